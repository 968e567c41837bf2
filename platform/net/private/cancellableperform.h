// SPDX-License-Identifier: MIT
// The cancel mechanism: runs one libcurl easy handle to its end so that a cancel stops it at once.
//
// Does:    without a control, curl_easy_perform(); with one, runs the handle in a multi handle of
//          its own and looks at the cancel request whenever a cancel wakes it (through
//          TransferControl::setWake) and at least every 50 ms, so that a silent server cannot
//          hold a cancel up; a cancel also calls `alsoWake`.
// Needs:   the easy handle is set up and in no multi handle; `alsoWake` outlives the call.
// Threads: the calling thread runs the transfer; the control's cancel may come from any thread.
// Cost:    one multi handle per transfer; a wake-up at most every 50 ms while the network is quiet.
#pragma once

#include "platform/net/transfercontrol.h"

#include <curl/curl.h>

#include <functional>

namespace linkgrab::net {

/// Runs `easy` to its end; a cancel ends it with CURLE_ABORTED_BY_CALLBACK.
CURLcode performCancellable(CURL *easy, TransferControl *control, const std::function<void()> &alsoWake);

} // namespace linkgrab::net

// SPDX-License-Identifier: MIT
// The libcurl transfer: one address into a download's temporary file, with its result decided.
//
// Does:    sets up an easy handle (protocols, redirects, timeouts, the receive buffer, our own
//          content decoding), runs it cancellably, hands the body through the decoder and the
//          size limit to the body writer and to DownloadOptions::bodyWritten, and turns what
//          happened into one DownloadResult: the first cause wins (a failed write, the size
//          limit, a body that does not decode, a cancel, then libcurl's own result), and a
//          redirect left standing or a compressed body cut short is a failure too.
// Needs:   prepareTransfer() was Ok for the address; the file is open.
// Threads: the calling thread runs the transfer; the body writer may add one thread.
// Cost:    the body is copied once into the file's ring past its first 256 KiB.
#pragma once

#include "platform/net/downloadservice.h"

namespace linkgrab::net {

class TemporaryFile;

/// Ok when libcurl can be asked for `address`: it holds no zero byte (which
/// would cut it short) and libcurl is initialised; else the failure.
DownloadResult prepareTransfer(const Text &address);

/// Transfers `address` into `file`. Ok when the file holds the whole decoded body.
DownloadResult transfer(const CurlDownloadOptions &curlOptions, const Text &address, TemporaryFile &file,
                        const DownloadOptions &options);

} // namespace linkgrab::net

// SPDX-License-Identifier: MIT
// Why a download failed, in the words the window shows the user.
#pragma once

#include "platform/net/downloadservice.h"

#include <string>

namespace linkgrab {

/// The reason of `result` in short Japanese words (UTF-8), for the user beside
/// the program's fixed failure texts: the HTTP status with its phrase
/// ("404 Not Found"), "ホストが見つかりません", "接続できません",
/// "証明書を確認できません", and so on; a cancel reads "中止しました", which is
/// no fault. A libcurl failure without words of its own names libcurl's text.
/// Empty for a result that is Ok.
std::string failureReason(const DownloadResult &result);

/// The standard phrase of an HTTP status ("Not Found" for 404), or empty for a
/// status without one.
std::string httpStatusPhrase(long status);

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The check of links before downloading: status, type and size of each, without its body.
//
// Does:    asks each link's server with HEAD; where the server answers HEAD with 405, 501 or
//          another error, or fails it, asks again with GET and "Range: bytes=0-0", stopped after
//          the headers. Redirects are followed (at most 10, http, https and ftp only).
// Threads: checkLinks() blocks; run it on a thread of its own. `cancel` may be set from any thread.
// Cost:    one libcurl multi handle; at most totalLimit requests at once, perHostLimit to one host.
#pragma once

#include "platform/net/sessioncookies.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace linkgrab {

/// What a check says of a link. The numbers are for sorting; never renumber.
enum class LinkVerdict : int {
    Ok = 0,            ///< OK: 2xx without a redirect
    Redirect = 1,      ///< リダイレクト: 2xx after one or more redirects
    NotFound = 2,      ///< 見つからない: 404, 410
    Refused = 3,       ///< 拒否: 401, 403, 407, 451
    Timeout = 4,       ///< タイムアウト
    CannotConnect = 5, ///< 接続できない: refused, unreachable, no such host
    ServerError = 6,   ///< サーバーエラー: 5xx
    OtherError = 7,    ///< エラー: any other status or failure
};

/// "OK", "リダイレクト", "見つからない", "拒否", "タイムアウト", "接続できない", "サーバーエラー", "エラー".
QString linkVerdictText(LinkVerdict verdict);

/// True for the verdicts "select the broken ones" selects: all but OK and redirect.
bool isBroken(LinkVerdict verdict);

struct LinkCheckRequest {
    QByteArray url;     ///< absolute, ASCII
    QByteArray referer; ///< empty: none
};

struct LinkCheckResult {
    int httpStatus = 0;  ///< the last response's status; 0 when none came
    QByteArray finalUrl; ///< the address after redirects
    QByteArray contentType;
    std::int64_t size = -1; ///< Content-Length, or a range answer's total; -1 unknown
    LinkVerdict verdict = LinkVerdict::OtherError;
    QString reason;            ///< the failure in words; empty for OK and redirect
    bool askedWithGet = false; ///< HEAD did not do, the ranged GET answered
};

struct LinkCheckOptions {
    int totalLimit = 6;
    int perHostLimit = 2;
    long connectTimeoutSeconds = 10;
    /// The whole of one request (each of HEAD and GET).
    long timeoutSeconds = 30;
    /// Empty: "linkgrab/VERSION".
    std::string userAgent;
    /// The browser session's cookies, sent by the cookie rules; null: none.
    std::shared_ptr<SessionCookies> cookies;
};

/// Checks every request and returns one result per request, in their order.
/// `progress`, when given, is called on this thread with the number done so
/// far. Once `cancel` is set, what is not done ends OtherError "中止しました".
std::vector<LinkCheckResult> checkLinks(const std::vector<LinkCheckRequest> &requests, const LinkCheckOptions &options,
                                        const std::function<void(std::size_t done)> &progress = {},
                                        const std::atomic<bool> *cancel = nullptr);

/// The results as CSV (RFC 4180: CRLF lines, fields with a comma, quote or
/// line break quoted, quotes doubled), UTF-8 with a header line:
/// "URL,HTTP ステータス,最終 URL,Content-Type,サイズ,判定,理由".
QByteArray linkCheckCsv(const std::vector<LinkCheckRequest> &requests, const std::vector<LinkCheckResult> &results);

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "failurereason.h"

#include <curl/curl.h>

namespace linkgrab {

namespace {

// Puts a failed download into words for the user. failureReason() goes by the result's status
// first: TransferFailed leads to curlReason(), which groups libcurl codes under shared messages,
// and HttpError is worded from the HTTP status with the help of httpStatusPhrase(). The other
// statuses have a fixed text, to which a file error adds the system's reason. The functions keep
// no state and read only the result or number they are given.
std::string curlReason(const DownloadResult &result)
{
    switch (static_cast<CURLcode>(result.curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "ホストが見つかりません";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "プロキシが見つかりません";
    case CURLE_COULDNT_CONNECT:
        return "接続できません";
    case CURLE_OPERATION_TIMEDOUT:
        return "応答がないため打ち切りました";
    // Problems with the certificate itself share one message; a TLS handshake that fails otherwise
    // is the separate case below.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return "証明書を確認できません";
    case CURLE_SSL_CONNECT_ERROR:
        return "暗号化した接続ができません";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "扱えないプロトコルです";
    case CURLE_URL_MALFORMAT:
        return "アドレスの形が正しくありません";
    case CURLE_TOO_MANY_REDIRECTS:
        return "転送先の指示が多すぎます";
    case CURLE_GOT_NOTHING:
        return "サーバーから応答がありません";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return "通信が途中で切れました";
    case CURLE_REMOTE_ACCESS_DENIED:
        return "アクセスが拒否されました";
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return "ファイルが見つかりません";
    case CURLE_LOGIN_DENIED:
        return "ログインできません";
    case CURLE_ABORTED_BY_CALLBACK:
        return "中止しました";
    default:
        break;
    }
    // Codes without a case of their own keep libcurl's message in parentheses, so the detail is
    // not lost. Without a message the parentheses are left out.
    return result.error.empty() ? std::string("転送に失敗しました") : "転送に失敗しました (" + result.error + ")";
}

// One row of the table below. The lookup goes through the rows one by one, so their order does not
// matter, but a status listed twice would only ever give its first phrase.
struct StatusPhrase {
    long status;
    const char *phrase;
};

// The phrases of RFC 9110 and the statuses of other RFCs that servers send.
constexpr StatusPhrase kPhrases[] = {
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

} // namespace

// Only exact matches count: 404 gives "Not Found", while 499 or 200 gives an empty string, which
// the caller has to handle.
std::string httpStatusPhrase(long status)
{
    for (const StatusPhrase &entry : kPhrases) {
        if (entry.status == status)
            return entry.phrase;
    }
    return {};
}

std::string failureReason(const DownloadResult &result)
{
    switch (result.status) {
    case DownloadStatus::Ok:
        return {};
    case DownloadStatus::Cancelled:
        return "中止しました";
    case DownloadStatus::HttpError: {
        // A redirect ends as HttpError when it names no place to go, so the text says that instead
        // of a phrase: 302 gives "302 転送先が示されていません".
        if (result.httpStatus >= 300 && result.httpStatus < 400)
            return std::to_string(result.httpStatus) + " 転送先が示されていません";
        // Tested before the lookup so that a missing status is not shown as "HTTP 0".
        if (result.httpStatus <= 0)
            return "サーバーがエラーを返しました";
        const std::string phrase = httpStatusPhrase(result.httpStatus);
        // 404 becomes "404 Not Found"; 499, which has no phrase, becomes "HTTP 499".
        return phrase.empty() ? "HTTP " + std::to_string(result.httpStatus)
                              : std::to_string(result.httpStatus) + " " + phrase;
    }
    case DownloadStatus::TransferFailed:
        return curlReason(result);
    case DownloadStatus::BadFileName:
        return "ファイル名にできない名前です";
    case DownloadStatus::FileError:
        return result.error.empty() ? std::string("ファイルを書き込めません")
                                    : "ファイルを書き込めません (" + result.error + ")";
    case DownloadStatus::TooLarge:
        return "大きすぎて扱えません";
    case DownloadStatus::BadEncoding:
        return "圧縮された本文を展開できません";
    }
    // Every enumerator returns above, so only a value outside the enum gets here.
    return "転送に失敗しました";
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The check of links: HEAD, or a ranged GET stopped after the headers, side by side.
#include "platform/net/check/linkchecker.h"

#include "platform/net/queue/queuenames.h"
#include "platform/net/queue/transferengine.h"

#include <curl/curl.h>

#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <strings.h>

namespace linkgrab {

namespace {

// Asks servers about many links at once over one libcurl multi handle, on the calling thread, and
// turns the outcomes into verdicts and CSV. In checkLinks() a Check waits in `waiting`, begin()
// moves it into `running` under its easy handle, and finish() either writes its result or puts it
// back in front for a second ask with GET. The header callback fills the Check's Content-Range
// meanwhile, from which finish() takes the size. The loop ends when both containers are empty or
// the cancel flag is seen.
constexpr const char *kProtocols = "http,https,ftp";
constexpr long kMaxRedirects = 10;

// One link's state from the queue to its result; a retry reuses the same object. It lives behind a
// unique_ptr because libcurl holds raw pointers to it and to its `error` buffer, so its address
// must stay the same while the easy handle exists.
struct Check {
    std::size_t index = 0;
    std::string host;
    bool get = false; ///< the second ask, a ranged GET
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    std::string contentRange;
    char error[CURL_ERROR_SIZE] = {};
};

// The length is compared first because libcurl's header data has no terminating zero. Case is
// ignored since HTTP header names may come in any case.
bool startsWithNoCase(const char *data, std::size_t size, const char *prefix)
{
    const std::size_t length = std::strlen(prefix);
    return size >= length && strncasecmp(data, prefix, length) == 0;
}

// Called by libcurl once for each header line, redirects' responses included. A status line starts
// a new response, so it drops a Content-Range left by the one before. Returning anything but the
// full byte count would make libcurl abort the transfer.
std::size_t readHeader(char *data, std::size_t size, std::size_t count, void *userData)
{
    auto &check = *static_cast<Check *>(userData);
    const std::size_t bytes = size * count;
    if (startsWithNoCase(data, bytes, "HTTP/"))
        check.contentRange.clear();
    else if (startsWithNoCase(data, bytes, "content-range:"))
        check.contentRange.assign(data + 14, bytes - 14);
    return bytes;
}

/// The body is not wanted: the first byte of it stops the GET.
std::size_t refuseBody(char *, std::size_t, std::size_t, void *)
{
    // Taking fewer bytes than offered ends the transfer with CURLE_WRITE_ERROR, which finish()
    // accepts as an answer to a GET.
    return 0;
}

/// "bytes 0-0/TOTAL": TOTAL, or -1.
std::int64_t rangeTotal(const std::string &contentRange)
{
    // "bytes 0-0/5120" gives 5120. No slash, nothing after it, or "*" for a total the server does
    // not know gives -1.
    const std::size_t slash = contentRange.find('/');
    if (slash == std::string::npos || slash + 1 >= contentRange.size() || contentRange[slash + 1] == '*')
        return -1;
    return std::atoll(contentRange.c_str() + slash + 1);
}

// `status` is that of the last response, so a redirect that ends in 404 is NotFound, not Redirect.
// Codes outside the groups, such as 429 or a 304, fall through to OtherError.
LinkVerdict verdictOfStatus(long status, bool redirected)
{
    if (status >= 200 && status < 300)
        return redirected ? LinkVerdict::Redirect : LinkVerdict::Ok;
    if (status == 404 || status == 410)
        return LinkVerdict::NotFound;
    if (status == 401 || status == 403 || status == 407 || status == 451)
        return LinkVerdict::Refused;
    if (status >= 500 && status < 600)
        return LinkVerdict::ServerError;
    return LinkVerdict::OtherError;
}

} // namespace

QString linkVerdictText(LinkVerdict verdict)
{
    switch (verdict) {
    case LinkVerdict::Ok:
        return QStringLiteral("OK");
    case LinkVerdict::Redirect:
        return QStringLiteral("リダイレクト");
    case LinkVerdict::NotFound:
        return QStringLiteral("見つからない");
    case LinkVerdict::Refused:
        return QStringLiteral("拒否");
    case LinkVerdict::Timeout:
        return QStringLiteral("タイムアウト");
    case LinkVerdict::CannotConnect:
        return QStringLiteral("接続できない");
    case LinkVerdict::ServerError:
        return QStringLiteral("サーバーエラー");
    case LinkVerdict::OtherError:
        // Leaves the switch for the shared text below, which a value outside the enum would get
        // too.
        break;
    }
    return QStringLiteral("エラー");
}

bool isBroken(LinkVerdict verdict)
{
    return verdict != LinkVerdict::Ok && verdict != LinkVerdict::Redirect;
}

std::vector<LinkCheckResult> checkLinks(const std::vector<LinkCheckRequest> &requests, const LinkCheckOptions &options,
                                        const std::function<void(std::size_t done)> &progress,
                                        const std::atomic<bool> *cancel)
{
    // Sized up front so that each check can write to its own index, in whatever order the
    // transfers end.
    std::vector<LinkCheckResult> results(requests.size());
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM *multi = curl_multi_init();
    // A limit of 0 or less would let no check start, and the loop below would never end, so both
    // limits are at least 1.
    const int totalLimit = std::max(1, options.totalLimit);
    const int perHostLimit = std::max(1, options.perHostLimit);
    const std::string agent = options.userAgent.empty() ? std::string("linkgrab/" LINKGRAB_VERSION) : options.userAgent;
    // Read once for the whole run: every request gets the same cookies, even if the session's
    // change meanwhile.
    const std::vector<std::string> cookieLines =
        options.cookies ? options.cookies->cookieLines(QDateTime::currentSecsSinceEpoch()) : std::vector<std::string>();

    // Checks in the order given, a host's own in its order; a GET after a HEAD goes first.
    std::deque<std::unique_ptr<Check>> waiting;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto check = std::make_unique<Check>();
        check->index = i;
        check->host = urlHost(requests[i].url);
        waiting.push_back(std::move(check));
    }
    std::map<std::string, int> perHost;
    std::map<CURL *, std::unique_ptr<Check>> running;
    std::size_t done = 0;

    // Starts one check: sets up an easy handle, counts it against its host and hands ownership to
    // `running`. The caller must have tested both limits already.
    const auto begin = [&](std::unique_ptr<Check> check) {
        CURL *easy = curl_easy_init();
        check->easy = easy;
        const LinkCheckRequest &request = requests[check->index];
        const std::string url = request.url.toStdString();
        // libcurl copies string options, so the local `url` may go out of scope. The error buffer
        // and header data below are not copied and must outlive the transfer.
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program
        // with several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, options.timeoutSeconds);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, check->error);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &readHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void *>(check.get()));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &refuseBody);
        if (!request.referer.isEmpty())
            curl_easy_setopt(easy, CURLOPT_REFERER, request.referer.constData());
        // Each easy handle has a cookie store of its own, so the lines are loaded into every one;
        // libcurl then picks those that fit the address, also after a redirect.
        if (options.cookies) {
            curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
            for (const std::string &line : cookieLines)
                curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
        }
        // The range asks for a single byte. A server that ignores it starts sending the whole
        // body, which refuseBody() cuts off.
        if (check->get)
            curl_easy_setopt(easy, CURLOPT_RANGE, "0-0");
        else
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        // Counted under the host of the requested address; a redirect to another host does not
        // change the count.
        ++perHost[check->host];
        curl_multi_add_handle(multi, easy);
        // Must come last, as `check` is null afterwards. The move changes only the owner, not the
        // object's address, so libcurl's pointers stay good.
        running.emplace(easy, std::move(check));
    };

    // Takes a finished transfer out of `running`, which frees its place under both limits, then
    // either queues a GET or records the result. The strings from curl_easy_getinfo belong to the
    // easy handle, so they are copied before its cleanup.
    const auto finish = [&](CURL *easy, CURLcode code) {
        auto found = running.find(easy);
        std::unique_ptr<Check> check = std::move(found->second);
        running.erase(found);
        curl_multi_remove_handle(multi, easy);
        --perHost[check->host];
        LinkCheckResult &result = results[check->index];
        long status = 0;
        long redirects = 0;
        char *effective = nullptr;
        char *type = nullptr;
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // A GET stopped at its first body byte ended as it should.
        const bool answered = code == CURLE_OK || (check->get && code == CURLE_WRITE_ERROR && status > 0);
        const bool http = urlScheme(requests[check->index].url) != "ftp";
        // A HEAD that failed or got 400 or more, even a 404, is not believed until a GET agrees.
        // Timeouts and failures to connect or resolve are final, since a GET would likely meet the
        // same. `check->get` limits this to one retry.
        if (!check->get && http && (!answered || status >= 400) && code != CURLE_OPERATION_TIMEDOUT
            && code != CURLE_COULDNT_CONNECT && code != CURLE_COULDNT_RESOLVE_HOST && !(cancel && cancel->load())) {
            // The server may not do HEAD: ask once more, with a ranged GET.
            curl_easy_cleanup(easy);
            curl_slist_free_all(check->headers);
            check->get = true;
            check->contentRange.clear();
            check->error[0] = '\0';
            // `done` is not raised here, so progress counts links and not requests.
            waiting.push_front(std::move(check));
            return;
        }
        result.askedWithGet = check->get;
        result.httpStatus = static_cast<int>(status);
        result.finalUrl = effective ? QByteArray(effective) : requests[check->index].url;
        result.contentType = type ? QByteArray(type) : QByteArray();
        // A 206 answer's Content-Length covers only the range: for "bytes 0-0/5120" it is 1, while
        // the resource has 5120 bytes. Any other status uses Content-Length.
        if (check->get && status == 206)
            result.size = rangeTotal(check->contentRange);
        else
            result.size = length >= 0 ? static_cast<std::int64_t>(length) : -1;
        // An HTTP transfer without a status is a failure even when libcurl reports none. FTP
        // replies are not HTTP statuses, so an FTP transfer that ended well is simply Ok.
        if (answered && (status > 0 || !http)) {
            result.verdict = http ? verdictOfStatus(status, redirects > 0) : LinkVerdict::Ok;
            if (isBroken(result.verdict))
                result.reason = QString::fromStdString(httpReason(static_cast<int>(status), {}));
        } else {
            if (code == CURLE_OPERATION_TIMEDOUT)
                result.verdict = LinkVerdict::Timeout;
            else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST
                     || code == CURLE_COULDNT_RESOLVE_PROXY)
                result.verdict = LinkVerdict::CannotConnect;
            else
                result.verdict = LinkVerdict::OtherError;
            result.reason = QString::fromStdString(curlReason(code, redirects > 0, 0));
        }
        curl_easy_cleanup(easy);
        curl_slist_free_all(check->headers);
        ++done;
        // Runs inside the transfer loop, so a slow callback holds up the other transfers.
        if (progress)
            progress(done);
    };

    // Each turn looks at the cancel flag, fills free places, lets libcurl work, collects what
    // ended and then waits.
    while (!waiting.empty() || !running.empty()) {
        // Results already recorded stay as they are; only waiting and running checks are marked.
        // Progress is not called for these.
        if (cancel && cancel->load()) {
            for (const std::unique_ptr<Check> &check : waiting) {
                results[check->index].verdict = LinkVerdict::OtherError;
                results[check->index].reason = QStringLiteral("中止しました");
            }
            waiting.clear();
            for (auto &[easy, check] : running) {
                // libcurl wants an easy handle taken out of the multi handle before its cleanup.
                curl_multi_remove_handle(multi, easy);
                curl_easy_cleanup(easy);
                results[check->index].verdict = LinkVerdict::OtherError;
                results[check->index].reason = QStringLiteral("中止しました");
            }
            running.clear();
            break;
        }
        // A check whose host is full is stepped over, not waited for. With limits of 6 and 2 and a
        // queue A, A, A, B, the first two A and B start, and the third A stays for a later turn.
        for (auto it = waiting.begin(); it != waiting.end() && static_cast<int>(running.size()) < totalLimit;) {
            if (perHost[(*it)->host] >= perHostLimit) {
                ++it;
                continue;
            }
            std::unique_ptr<Check> check = std::move(*it);
            it = waiting.erase(it);
            begin(std::move(check));
        }
        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
            // finish() removes the handle, after which `message` is no longer valid; both values
            // are therefore passed by value.
            if (message->msg == CURLMSG_DONE)
                finish(message->easy_handle, message->data.result);
        }
        // Sleeps until a socket is ready, 100 ms at most, which also bounds how long a cancel goes
        // unseen here. With nothing running the loop goes straight on to start waiting checks.
        if (!running.empty())
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_cleanup(multi);
    return results;
}

namespace {

void appendCsvField(QByteArray &out, const QByteArray &field)
{
    if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r')) {
        QByteArray quoted = field;
        // Inner quotes are doubled before the outer ones are added, or those would be doubled too:
        // a"b becomes "a""b".
        quoted.replace('"', "\"\"");
        out += '"' + quoted + '"';
    } else {
        out += field;
    }
}

} // namespace

// Pairs requests and results by index and stops at the shorter list. A status of 0 and a size of
// -1 become empty fields, while a size of 0 is written as 0.
QByteArray linkCheckCsv(const std::vector<LinkCheckRequest> &requests, const std::vector<LinkCheckResult> &results)
{
    QByteArray out = QStringLiteral("URL,HTTP ステータス,最終 URL,Content-Type,サイズ,判定,理由\r\n").toUtf8();
    for (std::size_t i = 0; i < requests.size() && i < results.size(); ++i) {
        const LinkCheckResult &result = results[i];
        // The order must match the header line's columns.
        const QList<QByteArray> fields = {
            requests[i].url,
            result.httpStatus > 0 ? QByteArray::number(result.httpStatus) : QByteArray(),
            result.finalUrl,
            result.contentType,
            result.size >= 0 ? QByteArray::number(static_cast<qint64>(result.size)) : QByteArray(),
            linkVerdictText(result.verdict).toUtf8(),
            result.reason.toUtf8(),
        };
        for (qsizetype f = 0; f < fields.size(); ++f) {
            if (f > 0)
                out += ',';
            appendCsvField(out, fields[f]);
        }
        out += "\r\n";
    }
    return out;
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "curltransfer.h"

#include "bodydecoder.h"
#include "bodywriter.h"
#include "cancellableperform.h"
#include "temporaryfile.h"

#include "core/links/address.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

#ifndef LINKGRAB_VERSION
#define LINKGRAB_VERSION "0"
#endif

namespace linkgrab::net {

namespace {

constexpr const char *kProtocols = "http,https,ftp,ftps";
constexpr const char *kUserAgent = "linkgrab/" LINKGRAB_VERSION;
/// libcurl's receive buffer (its default is 16 KiB): the body comes in fewer,
/// larger pieces.
constexpr long kReceiveBufferBytes = 1L << 20;

CURLcode ensureCurlInitialised()
{
    // Thread-safe once; never cleaned up, as other users of libcurl may share it.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

std::string systemError(int error)
{
    return std::strerror(error);
}

DownloadResult transferFailed(CURLcode code, const char *detail)
{
    DownloadResult result =
        DownloadResult::failure(DownloadStatus::TransferFailed, detail && *detail ? detail : curl_easy_strerror(code));
    result.curlCode = code;
    return result;
}

DownloadResult httpFailure(long status)
{
    DownloadResult result = DownloadResult::failure(DownloadStatus::HttpError, "HTTP status " + std::to_string(status));
    result.httpStatus = status;
    return result;
}

/// Where the body goes: decoded, checked against the limit, into the file and
/// to DownloadOptions::bodyWritten.
struct BodySink {
    BodySink(BodyWriter &writer, const DownloadOptions &downloadOptions)
        : file(writer)
        , options(downloadOptions)
    {
    }

    BodyWriter &file;
    const DownloadOptions &options;
    BodyDecoder decoder;
    std::uint64_t written = 0;
    std::string head;
    /// Why the write callback stopped the transfer; Ok when it did not.
    DownloadStatus stopped = DownloadStatus::Ok;

    bool writeDecoded(const char *data, std::size_t size)
    {
        if (head.size() < 3)
            head.append(data, std::min(size, 3 - head.size()));
        written += size;
        if (options.tooLarge && options.tooLarge(written, head)) {
            stopped = DownloadStatus::TooLarge;
            return false;
        }
        if (!file.write(data, size)) {
            stopped = file.failed() ? DownloadStatus::FileError : DownloadStatus::Cancelled;
            return false;
        }
        if (options.bodyWritten)
            options.bodyWritten(std::string_view(data, size));
        return true;
    }
};

std::size_t writeBody(char *data, std::size_t size, std::size_t count, void *userData)
{
    auto &sink = *static_cast<BodySink *>(userData);
    const std::size_t bytes = size * count;
    if (sink.options.control && sink.options.control->isCancelled()) {
        sink.stopped = DownloadStatus::Cancelled;
        return 0;
    }
    const bool fine = sink.decoder.feed(
        data, bytes, [&](const char *out, std::size_t length) { return sink.writeDecoded(out, length); });
    if (!fine && sink.stopped == DownloadStatus::Ok)
        sink.stopped = DownloadStatus::BadEncoding;
    // Anything but `bytes` makes libcurl stop with CURLE_WRITE_ERROR.
    return fine ? bytes : 0;
}

std::size_t readHeader(char *data, std::size_t size, std::size_t count, void *userData)
{
    auto &sink = *static_cast<BodySink *>(userData);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    // Each response (a redirect, say) brings its own headers; only the last
    // one's body is written, and trailers after a body change nothing.
    if (!sink.decoder.hasStarted()) {
        constexpr std::string_view kName = "content-encoding:";
        if (line.size() >= 5 && strncasecmp(line.data(), "HTTP/", 5) == 0)
            sink.decoder.reset();
        else if (line.size() >= kName.size() && strncasecmp(line.data(), kName.data(), kName.size()) == 0)
            sink.decoder.setCoding(line.substr(kName.size()));
    }
    return bytes;
}

int reportProgress(void *userData, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto *control = static_cast<TransferControl *>(userData);
    control->setProgress(static_cast<std::uint64_t>(std::max<curl_off_t>(now, 0)),
                         static_cast<std::uint64_t>(std::max<curl_off_t>(total, 0)));
    // Non-zero makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
    return control->isCancelled() ? 1 : 0;
}

struct EasyHandle {
    CURL *handle = curl_easy_init();
    EasyHandle() = default;
    ~EasyHandle()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
    EasyHandle(const EasyHandle &) = delete;
    EasyHandle &operator=(const EasyHandle &) = delete;
};

/// Step 1: the handle's options; the first that libcurl refuses is returned.
CURLcode setOptions(CURL *curl, const CurlDownloadOptions &curlOptions, const DownloadOptions &options,
                    const std::string &url, BodySink &sink, char *errorBuffer)
{
    CURLcode rc = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, kProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, curlOptions.maxRedirects);
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT, curlOptions.connectTimeoutSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, curlOptions.lowSpeedBytes);
    set(CURLOPT_LOW_SPEED_TIME, curlOptions.lowSpeedSeconds);
    // The body is decoded here, not by libcurl, which takes a compressed
    // stream that stops short of its end for a whole one.
    set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_USERAGENT, kUserAgent);
    set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    if (!curlOptions.caFile.empty())
        set(CURLOPT_CAINFO, curlOptions.caFile.c_str());
    set(CURLOPT_WRITEFUNCTION, &writeBody);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&sink));
    set(CURLOPT_HEADERFUNCTION, &readHeader);
    set(CURLOPT_HEADERDATA, static_cast<void *>(&sink));
    if (options.control) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &reportProgress);
        set(CURLOPT_XFERINFODATA, static_cast<void *>(options.control));
    }
    return rc;
}

/// Step 3: before anything is decided the file holds every byte taken, or a
/// write has failed; a write that failed comes first, as it would have
/// stopped the transfer had it been seen.
void settleBody(BodyWriter &body, BodySink &sink, CURLcode rc)
{
    if (sink.stopped == DownloadStatus::Ok && rc == CURLE_OK)
        body.finish();
    else
        body.abandon();
    if (body.failed() && sink.stopped == DownloadStatus::Ok)
        sink.stopped = DownloadStatus::FileError;
}

/// Step 4: what ended the transfer. Our own reasons (the write callback's)
/// come before libcurl's, which only says that the callback stopped it.
DownloadResult endOfTransfer(const BodySink &sink, const TemporaryFile &file, CURLcode rc, long status,
                             const char *errorBuffer)
{
    switch (sink.stopped) {
    case DownloadStatus::Ok:
        break;
    case DownloadStatus::FileError:
        return DownloadResult::failure(DownloadStatus::FileError, systemError(file.error()));
    case DownloadStatus::TooLarge:
        return DownloadResult::failure(DownloadStatus::TooLarge, "the body is larger than allowed");
    case DownloadStatus::BadEncoding:
        return DownloadResult::failure(DownloadStatus::BadEncoding,
                                       sink.decoder.coding() == BodyDecoder::Coding::Unsupported
                                           ? "unsupported content encoding"
                                           : "the compressed body does not decode");
    default:
        return DownloadResult::failure(sink.stopped, "cancelled");
    }
    const TransferControl *control = sink.options.control;
    if (rc == CURLE_ABORTED_BY_CALLBACK && control && control->isCancelled())
        return DownloadResult::failure(DownloadStatus::Cancelled, "cancelled");
    if (rc == CURLE_HTTP_RETURNED_ERROR)
        return DownloadResult::failure(DownloadStatus::HttpError, "HTTP status " + std::to_string(status));
    if (rc != CURLE_OK)
        return transferFailed(rc, errorBuffer);
    return {};
}

/// Step 5: a transfer that ended well, judged by its last response.
DownloadResult judgeResponse(CURL *curl, const BodyDecoder &decoder, long status)
{
    DownloadResult result;
    result.httpStatus = status;
    const char *contentType = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        result.contentType = contentType;
    // FAILONERROR lets some statuses through (401 and 407 with authentication).
    // A redirect still standing after the redirects were followed had no
    // usable Location: its body is not the resource.
    const char *scheme = nullptr;
    curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
    if (scheme && strncasecmp(scheme, "http", 4) == 0 && status >= 300)
        return httpFailure(status);
    if (!decoder.isComplete()) {
        result = DownloadResult::failure(DownloadStatus::BadEncoding, "the compressed body ends before its end");
        result.httpStatus = status;
    }
    return result;
}

} // namespace

DownloadResult prepareTransfer(const Text &address)
{
    // libcurl takes the address as a C string: a zero byte would silently cut it short.
    if (address.find('\0') != Text::npos)
        return transferFailed(CURLE_URL_MALFORMAT, "the address holds a zero byte");
    if (const CURLcode init = ensureCurlInitialised(); init != CURLE_OK)
        return transferFailed(init, nullptr);
    return {};
}

DownloadResult transfer(const CurlDownloadOptions &curlOptions, const Text &address, TemporaryFile &file,
                        const DownloadOptions &options)
{
    EasyHandle easy;
    if (!easy.handle)
        return transferFailed(CURLE_FAILED_INIT, nullptr);
    const std::string url = percentEncodeAddress(address);
    BodyWriter body(file, options.control);
    BodySink sink(body, options);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    if (const CURLcode rc = setOptions(easy.handle, curlOptions, options, url, sink, errorBuffer); rc != CURLE_OK)
        return transferFailed(rc, nullptr);
    // Step 2: the transfer itself; a cancel also wakes the body writer's wait for room.
    const CURLcode rc = performCancellable(easy.handle, options.control, [&body] { body.wake(); });
    settleBody(body, sink, rc);
    long status = 0;
    curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &status);
    DownloadResult result = endOfTransfer(sink, file, rc, status, errorBuffer);
    result.httpStatus = status;
    if (!result.ok())
        return result;
    return judgeResponse(easy.handle, sink.decoder, status);
}

} // namespace linkgrab::net

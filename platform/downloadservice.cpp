// SPDX-License-Identifier: MIT
#include "downloadservice.h"

#include "busywait.h"
#include "core/address.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef LINKGRAB_VERSION
#define LINKGRAB_VERSION "0"
#endif

namespace linkgrab {

namespace {

constexpr const char *kProtocols = "http,https,ftp,ftps";
constexpr std::size_t kMaxFileNameBytes = 255;

CURLcode ensureCurlInitialised()
{
    // Thread-safe once; never cleaned up, as other users of libcurl may share it.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

/// The on-disk (UTF-8) name of a plain file in the working directory, or nothing
/// when `fileName` could name anything else or is no usable name at all. A name
/// beginning with "." (".", "..", a hidden file such as ".bashrc") is refused.
std::optional<std::string> diskFileName(const Text &fileName)
{
    if (fileName.empty() || fileName.front() == '.' || fileName.find('\0') != Text::npos
        || fileName.find('/') != Text::npos)
        return std::nullopt;
    std::string name = cp932ToUtf8(fileName);
    if (name.size() > kMaxFileNameBytes
        || name.find('\0') != std::string::npos || name.find('/') != std::string::npos)
        return std::nullopt;
    return name;
}

/// False when `target` exists and the process may not write it: by the kernel's
/// own rule, and for root, which that rule lets write anything, when no write
/// bit is set at all. A target that does not exist (a symbolic link leading
/// nowhere too) may be written.
bool mayReplace(const std::string &target)
{
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0)
        return errno == ENOENT;
    if (::geteuid() == 0)
        return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

/// A temporary file beside the target; removed unless it has been put in place.
/// Its name has a fixed length, so even a target of the longest name has one.
class TemporaryFile {
public:
    TemporaryFile()
    {
        static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        thread_local std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = ".linkgrab-";
            for (int i = 0; i < 8; ++i)
                name += kChars[pick(random)];
            // Mode 0666 under the umask, as any new file of the user.
            m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0) {
                m_name = std::move(name);
                return;
            }
            if (errno != EEXIST)
                return;
        }
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.empty())
            ::unlink(m_name.c_str());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    /// Writes all of `data`; false (with the error kept) on any failure.
    bool write(const char *data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, size);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                m_error = errno;
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    bool hasWriteError() const { return m_error != 0; }

    /// Syncs, closes and renames the file onto `target`, unless `target` is a
    /// file the process may not write. On failure the temporary file is still
    /// removed by the destructor.
    bool commit(const std::string &target)
    {
        const bool synced = ::fsync(m_fd) == 0;
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        if (!synced || !closed || !mayReplace(target))
            return false;
        if (::rename(m_name.c_str(), target.c_str()) != 0)
            return false;
        m_name.clear();
        return true;
    }

private:
    int m_fd = -1;
    std::string m_name;
    int m_error = 0;
};

std::size_t writeToFile(char *data, std::size_t size, std::size_t count, void *file)
{
    const std::size_t bytes = size * count;
    // Anything but `bytes` makes libcurl stop with CURLE_WRITE_ERROR.
    return static_cast<TemporaryFile *>(file)->write(data, bytes) ? bytes : 0;
}

struct EasyHandle {
    CURL *handle = curl_easy_init();
    ~EasyHandle()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
};

int transfer(const CurlDownloadOptions &options, const Text &address, TemporaryFile &file)
{
    EasyHandle easy;
    if (!easy.handle)
        return CURLE_FAILED_INIT;
    CURL *curl = easy.handle;
    const std::string url = percentEncodeAddress(address);
    const std::string userAgent = "linkgrab/" LINKGRAB_VERSION;

    CURLcode rc = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, kProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, options.maxRedirects);
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytes);
    set(CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    set(CURLOPT_ACCEPT_ENCODING, ""); // every encoding libcurl can decode
    set(CURLOPT_USERAGENT, userAgent.c_str());
    if (!options.caFile.empty())
        set(CURLOPT_CAINFO, options.caFile.c_str());
    set(CURLOPT_WRITEFUNCTION, &writeToFile);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&file));
    if (rc != CURLE_OK)
        return rc;

    rc = curl_easy_perform(curl);
    if (file.hasWriteError())
        return kDownloadFileError;
    if (rc != CURLE_OK)
        return rc;

    // FAILONERROR lets some statuses through (401 and 407 with authentication).
    // A redirect still standing after the redirects were followed had no
    // usable Location: its body is not the resource.
    const char *scheme = nullptr;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (scheme && strncasecmp(scheme, "http", 4) == 0 && status >= 300)
        return CURLE_HTTP_RETURNED_ERROR;
    return CURLE_OK;
}

int downloadNow(const CurlDownloadOptions &options, const Text &address, const std::string &target)
{
    // libcurl takes the address as a C string: a zero byte would silently cut it short.
    if (address.find('\0') != Text::npos)
        return CURLE_URL_MALFORMAT;
    if (const CURLcode init = ensureCurlInitialised(); init != CURLE_OK)
        return init;
    TemporaryFile file;
    if (!file.isOpen())
        return kDownloadFileError;
    const int result = transfer(options, address, file);
    if (result != kDownloadOk)
        return result;
    return file.commit(target) ? kDownloadOk : kDownloadFileError;
}

} // namespace

CurlDownloadService::CurlDownloadService(CurlDownloadOptions options)
    : m_options(std::move(options))
{
}

int CurlDownloadService::download(const Text &address, const Text &fileName)
{
    const std::optional<std::string> target = diskFileName(fileName);
    if (!target)
        return kDownloadBadFileName;
    int result = kDownloadFileError;
    runWhileRepainting([&] { result = downloadNow(m_options, address, *target); });
    return result;
}

} // namespace linkgrab

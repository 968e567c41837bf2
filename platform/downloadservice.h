// SPDX-License-Identifier: MIT
// The download service: one address into one file of the working directory.
#pragma once

#include "core/text.h"

#include <string>

namespace linkgrab {

/// Result codes of a download besides libcurl's own (which are all below 100).
enum DownloadResult : int {
    kDownloadOk = 0,
    kDownloadBadFileName = 1001, ///< the name is empty, begins with ".", holds "/" or a zero byte, or is too long
    kDownloadFileError = 1002,   ///< the file could not be written (a full disk, say) or put in place, or the
                                 ///< target exists and its permission bits deny writing it
};

/// Downloads a resource by its address into a file. The call blocks until the
/// transfer has ended; the window keeps repainting meanwhile but takes no input.
class DownloadService {
public:
    virtual ~DownloadService() = default;

    /// Downloads `address` (code page 932 bytes, as given) into `fileName`, a
    /// plain file name in the working directory (code page 932; it is written as
    /// UTF-8). Returns kDownloadOk when the file holds the whole resource. Any
    /// other result is a failure, and the file is then exactly as it was before.
    virtual int download(const Text &address, const Text &fileName) = 0;
};

struct CurlDownloadOptions {
    long connectTimeoutSeconds = 30;
    /// A transfer slower than lowSpeedBytes per second for lowSpeedSeconds is abandoned.
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 60;
    long maxRedirects = 20;
    /// Certificate authorities to trust instead of the system's (tests only).
    std::string caFile;
};

/// The real service, on libcurl: http, https, ftp and ftps, redirects among them,
/// TLS certificates verified, an HTTP status of 400 or more is a failure, and so
/// is a redirect that names no place to go (3xx without Location); a 204 or an
/// empty body is a success with an empty file. Spaces
/// and bytes 0x80 and above in the address are sent percent-encoded; an address
/// with a zero byte is malformed. Results other than the ones above are libcurl's
/// CURLcode values.
class CurlDownloadService final : public DownloadService {
public:
    explicit CurlDownloadService(CurlDownloadOptions options = {});
    int download(const Text &address, const Text &fileName) override;

private:
    CurlDownloadOptions m_options;
};

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The download service: one address into one file of the working directory.
//
// Does:    downloads a resource into a temporary file beside the target and puts it in place
//          only when the whole resource came; any failure leaves the target as it was.
// Needs:   a plain file name of the working directory.
// Threads: download() blocks the calling thread until the transfer has ended; a window that
//          must keep painting runs it inside its modal transfer loop (platform/gui). Cancel and
//          progress go through a TransferControl from any thread.
// Cost:    the body is written to the disk as it comes, past its first 256 KiB by a thread of
//          its own; memory stays a few MiB whatever the body's size.
// Parts:   private/temporaryfile (the locked temporary file and its stale sweep),
//          private/bodywriter (the writer thread and its ring), private/bodydecoder (zlib),
//          private/curltransfer (the libcurl transfer), private/cancellableperform (the cancel).
#pragma once

#include "core/text/encoding.h"
#include "core/text/text.h"
#include "platform/net/transfercontrol.h"
#include "platform/os/files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace linkgrab {

/// How a download ended.
enum class DownloadStatus {
    Ok,
    BadFileName,    ///< the name is empty, begins with ".", holds "/" or a zero byte, or is too long
    FileError,      ///< the file could not be written (a full disk, say) or put in place, or the
                    ///< target exists and its permission bits deny writing it
    Cancelled,      ///< the transfer was cancelled through its TransferControl
    TooLarge,       ///< the body passed DownloadOptions::tooLarge
    TransferFailed, ///< libcurl failed (no connection, a body cut short, a bad address, ...)
    HttpError,      ///< an HTTP status of 400 or more, or a redirect that names no place to go
    BadEncoding,    ///< a compressed body that does not decode or does not reach its end
};

/// What a download did. On any status but Ok the target file is exactly as it was.
struct DownloadResult {
    DownloadStatus status = DownloadStatus::Ok;
    /// What failed, in words (libcurl's message, the system's reason, the HTTP
    /// status); empty on success.
    std::string error;
    /// libcurl's CURLcode when the status is TransferFailed, else 0.
    int curlCode = 0;
    /// The last HTTP status received; 0 when there was none.
    long httpStatus = 0;
    /// The Content-Type header of the last response, as sent; empty when there was none.
    std::string contentType;
    /// With DownloadOptions::keepFileOpen and status Ok: the file just put in
    /// place, open for reading, so that what it holds is what was downloaded even
    /// if its name is taken by another file meanwhile.
    FileHandle file;

    bool ok() const { return status == DownloadStatus::Ok; }

    static DownloadResult failure(DownloadStatus status, std::string error)
    {
        DownloadResult result;
        result.status = status;
        result.error = std::move(error);
        return result;
    }
};

struct DownloadOptions {
    /// Shared with whoever waits for the transfer: cancel and progress. None:
    /// not cancellable.
    TransferControl *control = nullptr;
    /// Asked as the body is written, with the bytes written so far (after any
    /// content decoding) and the body's first bytes (up to 3 of them); true stops
    /// the transfer with TooLarge before the file is put in place. None: no limit.
    std::function<bool(std::uint64_t size, std::string_view head)> tooLarge;
    bool keepFileOpen = false;
    /// Handed each piece of the body, in order, right after it is taken for
    /// the file (after any content decoding), on the thread that runs the
    /// transfer; the file may not hold it yet. A transfer that fails may have
    /// handed part of its body. None: nothing is handed.
    std::function<void(std::string_view bytes)> bodyWritten;
    /// False: the file is put in place without waiting for its bytes to reach
    /// the disk, for a file that only mirrors what a fetch shows.
    bool syncBeforeReplace = true;
    /// The encoding the file name is in; it is written as UTF-8.
    PageEncoding fileNameEncoding = PageEncoding::ShiftJis;
};

/// Downloads a resource by its address into a file. The call blocks until the
/// transfer has ended.
class DownloadService {
public:
    virtual ~DownloadService() = default;

    /// Downloads `address` (its bytes as given) into `fileName`, a plain file
    /// name in the working directory (in DownloadOptions::fileNameEncoding; it
    /// is written as UTF-8). Ok when the file holds the whole resource; on any other status the
    /// file is exactly as it was before.
    virtual DownloadResult download(const Text &address, const Text &fileName, const DownloadOptions &options) = 0;
    DownloadResult download(const Text &address, const Text &fileName) { return download(address, fileName, {}); }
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
/// empty body is a success with an empty file. Bodies come gzip or deflate
/// encoded when the server likes; one that does not reach the end of its
/// compressed stream is a failure. Spaces and bytes 0x80 and above in the
/// address are sent percent-encoded; an address with a zero byte is malformed.
/// The body is written into a temporary file ".linkgrab-XXXXXXXX" beside the
/// target, held locked (flock) while it is written, and renamed onto the target
/// on success; past its first 256 KiB a thread of its own writes it, while the
/// transfer goes on. A cancel stops the transfer at once, also while the server is silent.
class CurlDownloadService final : public DownloadService {
public:
    explicit CurlDownloadService(CurlDownloadOptions options = {});
    using DownloadService::download;
    DownloadResult download(const Text &address, const Text &fileName, const DownloadOptions &options) override;

private:
    CurlDownloadOptions m_options;
};

/// Removes the temporary files ".linkgrab-XXXXXXXX" that no process holds
/// locked from `directory` (they were left by a program that was killed); a
/// file another running instance is writing stays. Returns how many it removed.
int removeStaleTemporaryFiles(const std::string &directory = ".");

/// Text for a status, for messages and test output.
const char *downloadStatusName(DownloadStatus status);

} // namespace linkgrab

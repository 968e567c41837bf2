// SPDX-License-Identifier: MIT
#include "downloadservice.h"

#include "private/curltransfer.h"
#include "private/temporaryfile.h"

#include <cstring>
#include <optional>

namespace linkgrab {

namespace {

constexpr std::size_t kMaxFileNameBytes = 255;

/// The on-disk (UTF-8) name of a plain file in the working directory, or nothing
/// when `fileName` could name anything else or is no usable name at all. A name
/// beginning with "." (".", "..", a hidden file such as ".bashrc") is refused.
std::optional<std::string> diskFileName(const Text &fileName, PageEncoding encoding)
{
    if (fileName.empty() || fileName.front() == '.' || fileName.find('\0') != Text::npos
        || fileName.find('/') != Text::npos)
        return std::nullopt;
    std::string name = toUtf8(encoding, fileName);
    if (name.size() > kMaxFileNameBytes || name.find('\0') != std::string::npos || name.find('/') != std::string::npos)
        return std::nullopt;
    return name;
}

DownloadResult fileError(int error, long httpStatus = 0)
{
    DownloadResult result = DownloadResult::failure(DownloadStatus::FileError, std::strerror(error));
    result.httpStatus = httpStatus;
    return result;
}

} // namespace

CurlDownloadService::CurlDownloadService(CurlDownloadOptions options)
    : m_options(std::move(options))
{
}

DownloadResult CurlDownloadService::download(const Text &address, const Text &fileName, const DownloadOptions &options)
{
    const std::optional<std::string> target = diskFileName(fileName, options.fileNameEncoding);
    if (!target)
        return DownloadResult::failure(DownloadStatus::BadFileName, "not a plain file name");
    if (DownloadResult refused = net::prepareTransfer(address); !refused.ok())
        return refused;
    net::TemporaryFile file;
    if (!file.isOpen())
        return fileError(file.error());
    DownloadResult result = net::transfer(m_options, address, file, options);
    if (!result.ok())
        return result;
    // A cancel that came after the last byte still cancels: nothing is replaced.
    if (options.control && options.control->isCancelled())
        return DownloadResult::failure(DownloadStatus::Cancelled, "cancelled");
    if (!file.commit(*target, options.syncBeforeReplace))
        return fileError(file.error(), result.httpStatus);
    if (options.keepFileOpen)
        result.file = file.takeHandle();
    return result;
}

int removeStaleTemporaryFiles(const std::string &directory)
{
    return net::TemporaryFile::removeStale(directory);
}

const char *downloadStatusName(DownloadStatus status)
{
    switch (status) {
    case DownloadStatus::Ok:
        return "ok";
    case DownloadStatus::BadFileName:
        return "bad file name";
    case DownloadStatus::FileError:
        return "file error";
    case DownloadStatus::Cancelled:
        return "cancelled";
    case DownloadStatus::TooLarge:
        return "too large";
    case DownloadStatus::TransferFailed:
        return "transfer failed";
    case DownloadStatus::HttpError:
        return "HTTP error";
    case DownloadStatus::BadEncoding:
        return "bad content encoding";
    }
    return "unknown";
}

} // namespace linkgrab

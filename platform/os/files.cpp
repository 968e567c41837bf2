// SPDX-License-Identifier: MIT
#include "files.h"

#include "core/page/pagetext.h"
#include "core/page/panetextbuilder.h"
#include "core/support/scratch.h"
#include "platform/gui/handlerguard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace linkgrab {

namespace {

// Reads files whole or as pane text, and turns a failed open, size query or read into a
// UserFacingError that names the file. The overloads that take a file name open it and hand the
// descriptor to the overload that takes one, which does the work; the handle closes it on return
// or throw. Sizes come from fstat and bytes from pread at explicit offsets, so the descriptor's
// own position is neither used nor moved.
[[noreturn]] void fail(const Text &fileName, const char *what, int error)
{
    throw UserFacingError("ファイル \"" + cp932ToUtf8(fileName) + "\" " + what + ": " + std::strerror(error));
}

FileHandle openForReading(const Text &fileName)
{
    const std::string path = cp932ToUtf8(fileName);
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        fail(fileName, "を開けません", errno);
    // A shared lock keeps cooperating writers out while the file is read.
    ::flock(file.get(), LOCK_SH | LOCK_NB);
    return file;
}

std::size_t fileSize(int fd, const Text &fileName)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        fail(fileName, "を読めません", errno);
    return static_cast<std::size_t>(info.st_size);
}

/// Reads exactly `size` bytes at `offset` into `data`; a file that ends sooner is a read error.
void readAt(int fd, const Text &fileName, std::size_t offset, char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        // pread may return fewer bytes than asked, so each round continues at offset + done until
        // `size` bytes are in.
        const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(fileName, "を読めません", errno);
        // End of file before `size` bytes means the file shrank after its size was taken; errno is
        // not set then, so EIO stands in as the reason.
        if (n == 0)
            fail(fileName, "を読めません", EIO);
        done += static_cast<std::size_t>(n);
    }
}

/// Read buffers of this size stay near the core while their bytes are converted.
constexpr std::size_t kReadPiece = std::size_t(256) << 10;

} // namespace

void FileHandle::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a second reset(), or the destructor after one, do nothing; closing the old number
    // again could hit a descriptor opened since.
    m_fd = -1;
}

std::size_t openFileSize(int fd, const Text &fileName)
{
    return fileSize(fd, fileName);
}

std::string readWholeFile(int fd, const Text &fileName)
{
    std::string bytes;
    const std::size_t size = fileSize(fd, fileName);
    bytes.reserve(size);
    adviseHugePages(bytes.data(), bytes.capacity()); // before the first touch: a large file faults in 2 MiB at a time
    bytes.resize(size);
    readAt(fd, fileName, 0, bytes.data(), size);
    return bytes;
}

std::string readWholeFile(const Text &fileName)
{
    const FileHandle file = openForReading(fileName);
    return readWholeFile(file.get(), fileName);
}

// The first piece decides the way: a marked file is read whole and converted by
// paneTextFromFile(), any other goes piece by piece through the builder. An empty file reads
// nothing and goes straight to finish() unless it counts as marked.
std::optional<PaneText> readPaneText(int fd, const Text &fileName, std::size_t limit, PageEncoding encoding)
{
    const std::size_t size = fileSize(fd, fileName);
    const std::size_t first = std::min(size, kReadPiece);
    std::unique_ptr<char[]> piece(new char[first]);
    readAt(fd, fileName, 0, piece.get(), first);
    if (isMarkedPageFile(TextView(piece.get(), first), size)) {
        std::string bytes(size, '\0');
        // The first piece is already in memory, so only the bytes after it are read from the file.
        std::memcpy(bytes.data(), piece.get(), first);
        readAt(fd, fileName, first, bytes.data() + first, size - first);
        return paneTextFromFile(std::move(bytes), limit, encoding);
    }
    // Tested only after the marked case, where `limit` is left to paneTextFromFile() instead of
    // being held against the raw file size.
    if (size > limit)
        return std::nullopt;
    PaneTextBuilder builder(size, limit, encoding);
    for (std::size_t offset = 0; offset < size;) {
        const std::size_t length = std::min(kReadPiece, size - offset);
        // The piece at offset 0 is still in the buffer from the check above. A file of 600 KiB is
        // appended as 256, 256 and 88 KiB, with two reads in this loop.
        if (offset > 0)
            readAt(fd, fileName, offset, piece.get(), length);
        if (!builder.append(TextView(piece.get(), length)))
            return std::nullopt;
        offset += length;
    }
    return builder.finish();
}

std::optional<PaneText> readPaneText(const Text &fileName, std::size_t limit, PageEncoding encoding)
{
    const FileHandle file = openForReading(fileName);
    return readPaneText(file.get(), fileName, limit, encoding);
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "files.h"

#include "core/scratch.h"
#include "platform/handlerguard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace linkgrab {

namespace {

[[noreturn]] void fail(const Text &fileName, const char *what, int error)
{
    throw HandlerError("ファイル \"" + cp932ToUtf8(fileName) + "\" " + what + ": " + std::strerror(error));
}

} // namespace

void FileHandle::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::string readWholeFile(const Text &fileName)
{
    const std::string path = cp932ToUtf8(fileName);
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        fail(fileName, "を開けません", errno);
    return readWholeFile(file.get(), fileName);
}

std::string readWholeFile(int fd, const Text &fileName)
{
    // A shared lock keeps cooperating writers out while the file is read.
    ::flock(fd, LOCK_SH | LOCK_NB);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        fail(fileName, "を読めません", errno);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    adviseHugePages(bytes.data(), bytes.capacity()); // before the first touch: a large file faults in 2 MiB at a time
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(fileName, "を読めません", errno);
        if (n == 0)
            fail(fileName, "を読めません", EIO);
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

} // namespace linkgrab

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

// Callers pass errno as an argument, so it is read before the string building here, or the close()
// during unwinding, can change it.
[[noreturn]] void fail(const Text &fileName, const char *what, int error)
{
    throw UserFacingError("ファイル \"" + cp932ToUtf8(fileName) + "\" " + what + ": " + std::strerror(error));
}

// Closes the descriptor on every way out of readWholeFile(), the throws of fail() included; a copy
// would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::string readWholeFile(const Text &fileName)
{
    const std::string path = cp932ToUtf8(fileName);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        fail(fileName, "を開けません", errno);
    // A shared lock keeps cooperating writers out while the file is read.
    ::flock(file.get(), LOCK_SH | LOCK_NB);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        fail(fileName, "を読めません", errno);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    adviseHugePages(bytes.data(), bytes.capacity()); // before the first touch: a large file faults in 2 MiB at a time
    // Stays within the reserved capacity, so the advised buffer does not move while the zero fill
    // touches it.
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // read() may give less than asked: for 10 bytes arriving as 6 and 4, `done` goes 0, 6, 10. An
    // empty file skips the loop.
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(fileName, "を読めません", errno);
        // The file ended before the size fstat() gave; end of file sets no errno, so EIO stands
        // in.
        if (n == 0)
            fail(fileName, "を読めません", EIO);
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

} // namespace linkgrab

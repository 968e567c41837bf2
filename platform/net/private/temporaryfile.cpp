// SPDX-License-Identifier: MIT
#include "temporaryfile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace linkgrab::net {

namespace {

constexpr const char kTemporaryPrefix[] = ".linkgrab-";
// A fixed length, so that even a target of the longest name has a temporary name.
constexpr std::size_t kTemporaryRandomChars = 8;
constexpr char kTemporaryChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string randomName()
{
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof kTemporaryChars - 2);
    std::string name = kTemporaryPrefix;
    for (std::size_t i = 0; i < kTemporaryRandomChars; ++i)
        name += kTemporaryChars[pick(random)];
    return name;
}

bool isTemporaryName(const char *name)
{
    const std::size_t prefix = sizeof kTemporaryPrefix - 1;
    if (std::strncmp(name, kTemporaryPrefix, prefix) != 0 || std::strlen(name) != prefix + kTemporaryRandomChars)
        return false;
    for (const char *c = name + prefix; *c; ++c) {
        if (!std::strchr(kTemporaryChars, *c))
            return false;
    }
    return true;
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

/// `target`, open, when it is a regular file: a file renamed onto it then
/// takes only its name, and its storage is freed when the handle goes.
FileHandle holdReplacedFile(const std::string &target)
{
    FileHandle file(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return file;
}

/// Lets go of a replaced file on a thread of its own: freeing the blocks of a
/// large file takes tens of milliseconds that nobody need wait for.
void releaseInBackground(FileHandle replaced)
{
    if (!replaced.isOpen())
        return;
    try {
        std::thread([held = std::move(replaced)]() mutable { held.reset(); }).detach();
    } catch (const std::system_error &) {
        // No thread: the handle, moved into the task, was closed with it here.
    }
}

} // namespace

TemporaryFile::TemporaryFile()
{
    // Mode 0666 under the umask, as any new file of the user. An unnamed
    // file is locked first and then given its name; where the file system
    // has no unnamed files, the lock follows the creation at once.
    const int unnamed = ::open(".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        ::flock(unnamed, LOCK_EX);
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = randomName();
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_fd = unnamed;
                m_name = std::move(name);
                return;
            }
            if (errno != EEXIST)
                break;
        }
        ::close(unnamed);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = randomName();
        m_fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_EX);
            m_name = std::move(name);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    m_error = errno;
}

TemporaryFile::~TemporaryFile()
{
    if (!m_name.empty())
        ::unlink(m_name.c_str());
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TemporaryFile::write(const char *data, std::size_t size)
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

bool TemporaryFile::commit(const std::string &target, bool sync)
{
    if (!mayReplace(target)) {
        m_error = EACCES;
        return false;
    }
    if (sync && ::fsync(m_fd) != 0) {
        m_error = errno;
        return false;
    }
    // A rename onto a file makes ext4 write out the new file's blocks
    // first, and freeing the old one's takes as long again. The two swap
    // names instead where the file system can, atomically as a rename
    // replaces, and the old file, held open, loses its name at once and
    // its storage in the background.
    FileHandle replaced = holdReplacedFile(target);
    if (replaced.isOpen() && ::renameat2(AT_FDCWD, m_name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(m_name.c_str());
    } else if (::rename(m_name.c_str(), target.c_str()) != 0) {
        m_error = errno;
        return false;
    }
    m_name.clear();
    releaseInBackground(std::move(replaced));
    return true;
}

FileHandle TemporaryFile::takeHandle()
{
    return FileHandle(std::exchange(m_fd, -1));
}

int TemporaryFile::removeStale(const std::string &directory)
{
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        FileHandle file(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (!file.isOpen() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
            continue;
        // A writer holds its lock until the file is put in place or removed.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat named {};
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev
            || named.st_ino != opened.st_ino)
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace linkgrab::net

// SPDX-License-Identifier: MIT
// A small tmpfs mounted over a folder for a test, to make a full disk.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace linkgrab::test {

/// A tmpfs of `bytes` over `directory` while it lives; needs the right to
/// mount (root, outside a locked-down container). isMounted() says whether
/// it got it, error() why not.
class SmallFileSystem {
public:
    SmallFileSystem(std::string directory, std::size_t bytes)
        : m_directory(std::move(directory))
    {
        const std::string size = "size=" + std::to_string(bytes);
        if (::mount("linkgrab-test", m_directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0)
            m_error = std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        if (m_error.empty())
            ::umount2(m_directory.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return m_error.empty(); }
    const std::string &error() const { return m_error; }

private:
    std::string m_directory;
    std::string m_error;
};

} // namespace linkgrab::test

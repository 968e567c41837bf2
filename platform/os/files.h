// SPDX-License-Identifier: MIT
// Files of the working directory: an owning descriptor, a file read whole, a page file read as pane text.
#pragma once

#include "core/page/panetext.h"
#include "core/text/text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace linkgrab {

/// An open file descriptor, closed when the handle goes; -1 when there is none.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd)
        : m_fd(fd)
    {
    }
    ~FileHandle() { reset(); }
    FileHandle(FileHandle &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    FileHandle &operator=(FileHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    /// Closes the descriptor, if any.
    void reset();

private:
    int m_fd = -1;
};

/// The whole content of a file of the working directory, its name in code page
/// 932. Throws UserFacingError naming the file and the system's reason when it
/// cannot be opened or read whole. Other processes may read but not write it meanwhile.
std::string readWholeFile(const Text &fileName);

/// The whole content of the open file `fd`, from its first byte whatever the
/// descriptor's position; `fileName` only names it in an error, which is thrown
/// as by readWholeFile(fileName).
std::string readWholeFile(int fd, const Text &fileName);

/// The size of the open file `fd`; `fileName` only names it in an error, which
/// is thrown as by readWholeFile(fileName).
std::size_t openFileSize(int fd, const Text &fileName);

/// The source pane's text of a page file of the working directory and its
/// lines, read in one pass and made straight into the text's own buffer (see
/// PaneTextBuilder). None when the page text or the pane text would be longer
/// than `limit`; then no more is read. Throws UserFacingError as readWholeFile().
/// The file is in `encoding`, or UTF-16LE made into it.
std::optional<PaneText> readPaneText(const Text &fileName, std::size_t limit,
                                     PageEncoding encoding = PageEncoding::ShiftJis);

/// readPaneText() of the open file `fd`, read from its first byte whatever the
/// descriptor's position.
std::optional<PaneText> readPaneText(int fd, const Text &fileName, std::size_t limit,
                                     PageEncoding encoding = PageEncoding::ShiftJis);

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// Lines and character boundaries of the source pane's text, without a window.
#pragma once

#include "core/encoding.h"
#include "core/scratch.h"
#include "core/text.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace linkgrab {

/// True when a character starts at `pos` under the double-byte rule. The end of
/// the text (pos == text.size()) counts as a start; pos must not be past it.
bool isCharStart(TextView text, std::size_t pos);

/// Start of the character after the one that starts at `pos` (pos < text.size()).
std::size_t nextCharStart(TextView text, std::size_t pos);

/// Start of the character before `pos`, a character start greater than 0.
std::size_t previousCharStart(TextView text, std::size_t pos);

/// Start of the character that holds the byte at `pos` (pos <= text.size()).
std::size_t charStartAtOrBefore(TextView text, std::size_t pos);

/// The lines of a text whose line breaks are CR LF pairs, each CR a character
/// of its own (the text as the source pane holds it). A CR or LF that is the
/// second byte of a double-byte character breaks no line. There is always at
/// least one line; a text ending in CR LF ends with an empty line.
///
/// Four bytes per line: the low 32 bits of each line start, and for a text of
/// 4 GiB or more the first line past each 4 GiB boundary.
class LineTable {
public:
    LineTable() = default;
    explicit LineTable(TextView text, PageEncoding encoding = PageEncoding::ShiftJis) { reset(text, encoding); }

    /// Indexes `text`, a text in `encoding`, anew.
    void reset(TextView text, PageEncoding encoding = PageEncoding::ShiftJis);

    /// Starts a table for a text that is being written: one line, at 0, in a
    /// text of no bytes, with room for about `lines` lines.
    void startBuilding(std::size_t lines);
    /// Adds a line starting at `start`, past the last line's start, as a text
    /// being written reaches it.
    void addLineStart(std::size_t start)
    {
        if (start >> 32 != m_highStarts.size()) [[unlikely]]
            markHighLines(start);
        m_lowStarts.push_back(static_cast<std::uint32_t>(start));
    }
    /// Ends building: the text written is `size` bytes long.
    void finishBuilding(std::size_t size) { m_size = size; }

    std::size_t lineCount() const { return m_lowStarts.size(); }
    /// Byte offset of the first character of `line` (< lineCount()).
    std::size_t lineStart(std::size_t line) const
    {
        return m_highStarts.empty() ? m_lowStarts[line] : highPart(line) | m_lowStarts[line];
    }
    /// Byte offset just past the last character of `line`, before its CR LF.
    std::size_t lineEnd(std::size_t line) const
    {
        return line + 1 < lineCount() ? lineStart(line + 1) - 2 : m_size;
    }
    /// Byte length of the text indexed.
    std::size_t textSize() const { return m_size; }
    /// The line that holds `pos` (<= textSize()); a position inside a CR LF
    /// belongs to the line the break ends.
    std::size_t lineOf(std::size_t pos) const;
    /// Byte length of the longest line, line break not counted.
    std::size_t longestLineBytes() const;

    /// Brings the index in step with an edit of the text indexed: the `removed`
    /// bytes at `pos` were replaced by `inserted` bytes, and `text` is the text
    /// after the edit. `pos` and `pos + removed` were character starts outside any
    /// CR LF, and the inserted bytes are whole characters with CR LF line breaks.
    void replaced(TextView text, std::size_t pos, std::size_t removed, std::size_t inserted,
                  PageEncoding encoding = PageEncoding::ShiftJis);

private:
    std::size_t highPart(std::size_t line) const;
    void markHighLines(std::size_t start);
    std::vector<std::size_t> allStarts() const;
    void assignStarts(const std::vector<std::size_t> &starts);

    // Mapped in 2 MiB pages where large: reserved room that is never written costs nothing.
    ScratchVector<std::uint32_t> m_lowStarts{0};
    /// m_highStarts[k]: the first line whose start is (k + 1) << 32 or more.
    std::vector<std::size_t> m_highStarts;
    std::size_t m_size = 0;
};

} // namespace linkgrab

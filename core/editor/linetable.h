// SPDX-License-Identifier: MIT
// Lines and character boundaries of the source pane's text, without a window.
#pragma once

#include "core/support/scratch.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

#include <bit>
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
/// second byte of a double-byte character of code page 932 breaks no line.
/// There is always at least one line; a text ending in CR LF ends with an
/// empty line.
///
/// The table does not keep the text: every query is given the text indexed.
///
/// Cost: one entry (16 bytes) per block of lines, a block being at most
/// kBlockLines lines whose starts lie within kBlockBytes of the block's first
/// line start: about N / 4 bytes or less for a text of N lines. A query scans
/// at most kBlockBytes of the text.
class LineTable {
public:
    static constexpr std::size_t kBlockLines = 64;
    static constexpr std::size_t kBlockBytes = 4096;

    LineTable() = default;
    explicit LineTable(TextView text, PageEncoding encoding = PageEncoding::ShiftJis) { reset(text, encoding); }

    /// Indexes `text`, a text in `encoding`, anew.
    void reset(TextView text, PageEncoding encoding = PageEncoding::ShiftJis);

    /// Starts a table for a text in `encoding` that is being written: one
    /// line, at 0, with room for about `lines` lines.
    void startBuilding(std::size_t lines, PageEncoding encoding = PageEncoding::ShiftJis);
    /// Adds a line starting at `start`, past the last line's start, as a text
    /// being written reaches it.
    void addLineStart(std::size_t start)
    {
        const Block &last = m_blocks.back();
        if (m_lineCount - last.firstLine >= kBlockLines || start - last.start >= kBlockBytes) [[unlikely]]
            m_blocks.push_back({m_lineCount, start});
        ++m_lineCount;
    }

    /// addLineStart() for a line just past each LF marked in `lfs`, bit i
    /// for the byte at `at` + i, in the order of their bits.
    void addLineStarts(std::size_t at, std::uint32_t lfs)
    {
        // Kept in locals: the text's bytes, written between calls, may alias the members.
        std::size_t lines = m_lineCount;
        std::size_t firstLine = m_blocks.back().firstLine;
        std::size_t blockStart = m_blocks.back().start;
        if (lfs == 0)
            return;
        // When the last of them still fits the last block, they all do.
        const std::size_t lastStart = at + static_cast<std::size_t>(31 - std::countl_zero(lfs)) + 1;
        const auto count = static_cast<std::size_t>(std::popcount(lfs));
        if (lines + count - 1 - firstLine < kBlockLines && lastStart - blockStart < kBlockBytes) {
            m_lineCount = lines + count;
            return;
        }
        for (; lfs != 0; lfs &= lfs - 1, ++lines) {
            const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(lfs)) + 1;
            if (lines - firstLine >= kBlockLines || start - blockStart >= kBlockBytes) [[unlikely]] {
                m_blocks.push_back({lines, start});
                firstLine = lines;
                blockStart = start;
            }
        }
        m_lineCount = lines;
    }

    std::size_t lineCount() const { return m_lineCount; }
    /// Byte offset of the first character of `line` (< lineCount()) in `text`.
    std::size_t lineStart(TextView text, std::size_t line) const;
    /// Byte offset just past the last character of `line`, before its CR LF.
    std::size_t lineEnd(TextView text, std::size_t line) const
    {
        return line + 1 < m_lineCount ? lineStart(text, line + 1) - 2 : text.size();
    }
    /// The line that holds `pos` (<= text.size()); a position inside a CR LF
    /// belongs to the line the break ends.
    std::size_t lineOf(TextView text, std::size_t pos) const;
    /// The end of the line that starts at `start`: the CR of the next line
    /// break, or the end of the text. Walks the line, so a walk over lines one
    /// after the other costs one pass over the text.
    std::size_t endOfLineAt(TextView text, std::size_t start) const;

    /// Brings the index in step with an edit of the text indexed: the `removed`
    /// bytes at `pos` were replaced by `inserted` bytes, and `text` is the text
    /// after the edit. `pos` and `pos + removed` were character starts outside any
    /// CR LF, and the inserted bytes are whole characters with CR LF line breaks.
    void replaced(TextView text, std::size_t pos, std::size_t removed, std::size_t inserted);

private:
    struct Block {
        std::size_t firstLine;
        std::size_t start; // of its first line
    };

    std::size_t blockOfLine(std::size_t line) const;
    std::size_t blockAt(std::size_t pos) const;
    void addStartsIn(TextView text, std::size_t from, std::size_t to, std::vector<std::size_t> &starts) const;

    // Mapped in 2 MiB pages where large: reserved room that is never written costs nothing.
    ScratchVector<Block> m_blocks{Block{0, 0}};
    std::size_t m_lineCount = 1;
    PageEncoding m_encoding = PageEncoding::ShiftJis;
};

} // namespace linkgrab

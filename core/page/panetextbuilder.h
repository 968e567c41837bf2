// SPDX-License-Identifier: MIT
// The pane text of an unmarked page file, made in one pass as its bytes are read.
#pragma once

#include "core/page/panetext.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

#include <cstddef>
#include <memory>

namespace linkgrab {

/// The source pane's text of an unmarked page file, made in one pass over the
/// file's bytes as they are read, straight into the text's own buffer: the
/// same text as paneText(pageTextFromFile(file)), with its lines.
class PaneTextBuilder {
public:
    /// `fileSize`: the bytes to come, so that the text is allocated once;
    /// `limit`: the longest text wanted; `encoding`: the file's.
    PaneTextBuilder(std::size_t fileSize, std::size_t limit, PageEncoding encoding = PageEncoding::ShiftJis);
    ~PaneTextBuilder();

    /// Takes the next bytes of the file. Returns false, and takes nothing
    /// more, once the text would be longer than the limit.
    bool append(TextView bytes);
    /// The text and its lines, once every byte is appended.
    PaneText finish();

    /// The text made so far.
    TextView textSoFar() const { return m_pane.text; }
    /// True when `bytes` more bytes of the file, whatever they are, are made
    /// into text without moving what is made.
    bool hasRoomFor(std::size_t bytes) const { return bytes <= (m_pane.text.capacity() - m_pane.text.size()) / 2; }

private:
    /// Makes [from, end) of the file into pane text at `out`; returns the end of what it made.
    char *convert(const char *from, const char *end, char *out);
    /// Copies 16-byte blocks from `in` to `out` while they need no change, or
    /// are empty lines or short lines ending in CR LF; stops before a block
    /// that needs a byte at a time, at its first special byte.
    void copyBlocks(const char *&in, const char *end, char *&out, std::size_t base);
    /// The block at `in` whose zero bytes, CRs and LFs are `special`, when it
    /// is empty lines or short lines already in CR LF: taken whole, true.
    bool takeLineBlock(const char *&in, char *&out, unsigned special, std::size_t base);
    /// Takes the byte at `in`: a zero byte as a blank, a line break as CR LF.
    void takeByte(const char *&in, const char *end, char *&out, std::size_t base);
    bool startsCharacter(const char *out) const;

    PaneText m_pane;
    std::size_t m_limit;
    std::unique_ptr<char[]> m_staging;
    bool m_afterCr = false; // the last byte taken was a CR that ended a line
    bool m_tooLong = false;
    PageEncoding m_encoding;
};

} // namespace linkgrab

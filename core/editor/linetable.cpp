// SPDX-License-Identifier: MIT
#include "linetable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace linkgrab {

namespace {

bool isLead(TextView text, std::size_t pos)
{
    return isLeadByte(static_cast<unsigned char>(text[pos]));
}

} // namespace

bool isCharStart(TextView text, std::size_t pos)
{
    // A non-lead byte always ends a character, so only the run of lead bytes
    // right before `pos` matters: they pair up, and an odd run takes `pos`.
    // A lead byte at the very end is a character by itself.
    if (pos == text.size())
        return true;
    std::size_t run = 0;
    while (run < pos && isLead(text, pos - 1 - run))
        ++run;
    return run % 2 == 0;
}

std::size_t nextCharStart(TextView text, std::size_t pos)
{
    return pos + charLength(text, pos);
}

std::size_t previousCharStart(TextView text, std::size_t pos)
{
    return pos >= 2 && isCharStart(text, pos - 2) && charLength(text, pos - 2) == 2 ? pos - 2 : pos - 1;
}

std::size_t charStartAtOrBefore(TextView text, std::size_t pos)
{
    return pos == 0 || isCharStart(text, pos) ? pos : pos - 1;
}

namespace {

// True when the LF at `lf` ends a line break: a CR that is a character of its
// own stands before it. (The LF itself then starts a character, as a CR is
// no lead byte.) Outside code page 932 no byte of a longer character is a CR.
bool endsBreak(TextView text, std::size_t lf, PageEncoding encoding)
{
    return lf > 0 && text[lf - 1] == '\r' && (encoding != PageEncoding::ShiftJis || isCharStart(text, lf - 1));
}

// The LF of the first line break whose LF lies in [from, to); `to` when none does.
std::size_t nextBreak(TextView text, std::size_t from, std::size_t to, PageEncoding encoding)
{
    const char *const data = text.data();
    while (from < to) {
        const void *found = std::memchr(data + from, '\n', to - from);
        if (!found)
            return to;
        const auto lf = static_cast<std::size_t>(static_cast<const char *>(found) - data);
        if (endsBreak(text, lf, encoding))
            return lf;
        from = lf + 1;
    }
    return to;
}

} // namespace

void LineTable::startBuilding(std::size_t lines, PageEncoding encoding)
{
    m_encoding = encoding;
    m_blocks.clear();
    m_blocks.reserve(lines / kBlockLines + 1);
    m_blocks.push_back({0, 0});
    m_lineCount = 1;
}

void LineTable::reset(TextView text, PageEncoding encoding)
{
    startBuilding(1, encoding);
    for (std::size_t lf = nextBreak(text, 0, text.size(), encoding); lf < text.size();
         lf = nextBreak(text, lf + 1, text.size(), encoding))
        addLineStart(lf + 1);
}

std::size_t LineTable::endOfLineAt(TextView text, std::size_t start) const
{
    const std::size_t lf = nextBreak(text, start, text.size(), m_encoding);
    return lf < text.size() ? lf - 1 : text.size();
}

std::size_t LineTable::blockOfLine(std::size_t line) const
{
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), line,
                                        [](std::size_t value, const Block &block) { return value < block.firstLine; });
    return static_cast<std::size_t>(after - m_blocks.begin()) - 1;
}

std::size_t LineTable::blockAt(std::size_t pos) const
{
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), pos,
                                        [](std::size_t value, const Block &block) { return value < block.start; });
    return static_cast<std::size_t>(after - m_blocks.begin()) - 1;
}

std::size_t LineTable::lineStart(TextView text, std::size_t line) const
{
    const Block &block = m_blocks[blockOfLine(line)];
    std::size_t start = block.start;
    for (std::size_t n = line - block.firstLine; n > 0; --n)
        start = nextBreak(text, start, text.size(), m_encoding) + 1;
    return start;
}

std::size_t LineTable::lineOf(TextView text, std::size_t pos) const
{
    // The block's lines start within kBlockBytes of its first; a later start
    // at or before `pos` would be in a later block.
    const Block &block = m_blocks[blockAt(pos)];
    const std::size_t to = std::min({pos, block.start + kBlockBytes, text.size()});
    std::size_t line = block.firstLine;
    for (std::size_t lf = nextBreak(text, block.start, to, m_encoding); lf < to;
         lf = nextBreak(text, lf + 1, to, m_encoding))
        ++line;
    return line;
}

void LineTable::addStartsIn(TextView text, std::size_t from, std::size_t to, std::vector<std::size_t> &starts) const
{
    for (std::size_t lf = nextBreak(text, from, to, m_encoding); lf < to; lf = nextBreak(text, lf + 1, to, m_encoding))
        starts.push_back(lf + 1);
}

void LineTable::replaced(TextView text, std::size_t pos, std::size_t removed, std::size_t inserted)
{
    // The blocks that held a start in (pos, pos + removed] are made anew from
    // the starts they keep and those the inserted bytes bring; those after
    // them move. Only the bytes within kBlockBytes of those blocks' starts and
    // the inserted bytes are scanned, so an edit in a long line costs no walk
    // over the line.
    const std::size_t first = blockAt(pos);
    const auto afterIt = std::upper_bound(m_blocks.begin(), m_blocks.end(), pos + removed,
                                          [](std::size_t value, const Block &block) { return value < block.start; });
    const auto after = static_cast<std::size_t>(afterIt - m_blocks.begin());
    const std::size_t regionEnd = after < m_blocks.size() ? m_blocks[after].start - removed + inserted : text.size();
    const std::size_t oldLines =
        (after < m_blocks.size() ? m_blocks[after].firstLine : m_lineCount) - m_blocks[first].firstLine;
    const std::size_t firstStart = m_blocks[first].start;
    // Old starts after the removed bytes lie before the last such block's start + kBlockBytes.
    const std::size_t lastReach = m_blocks[after - 1].start + kBlockBytes;

    std::vector<std::size_t> starts{firstStart};
    addStartsIn(text, firstStart, std::min(pos, firstStart + kBlockBytes), starts); // before the edit
    addStartsIn(text, pos, pos + inserted, starts);                                 // in the inserted bytes
    if (lastReach > pos + removed) { // after the edit, before the next block
        // Starts before `limit`; with no block after, the end of the text may be one.
        const std::size_t reach = lastReach - removed + inserted;
        const std::size_t limit =
            after == m_blocks.size() && reach > regionEnd ? regionEnd + 1 : std::min(regionEnd, reach);
        if (limit > pos + inserted + 1)
            addStartsIn(text, pos + inserted, limit - 1, starts);
    }

    std::vector<Block> region{{m_blocks[first].firstLine, firstStart}};
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const std::size_t line = region.front().firstLine + i;
        if (line - region.back().firstLine >= kBlockLines || starts[i] - region.back().start >= kBlockBytes)
            region.push_back({line, starts[i]});
    }
    for (std::size_t k = after; k < m_blocks.size(); ++k) {
        m_blocks[k].firstLine = m_blocks[k].firstLine - oldLines + starts.size();
        m_blocks[k].start = m_blocks[k].start - removed + inserted;
    }
    const auto at = m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(first), afterIt);
    m_blocks.insert(at, region.begin(), region.end());
    m_lineCount = m_lineCount - oldLines + starts.size();
}

} // namespace linkgrab

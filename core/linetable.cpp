// SPDX-License-Identifier: MIT
#include "linetable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace linkgrab {

namespace {

// Finds character boundaries in double-byte text and keeps an ascending index of line starts,
// stored as low 32-bit halves plus a short list of the lines where the upper half grows. A full
// scan and a wholesale rebuild both go through startBuilding() and then addLineStart() in
// ascending order; an edit patches the index in place when offsets fit in 32 bits. An empty
// m_highStarts tells lookups and edits that the low halves are whole offsets.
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
    // With the Shift_JIS bytes 83 83 41, position 2 has a run of 2 before it and starts a
    // character; position 1 has a run of 1 and is a second byte.
    return run % 2 == 0;
}

std::size_t nextCharStart(TextView text, std::size_t pos)
{
    return pos + charLength(text, pos);
}

std::size_t previousCharStart(TextView text, std::size_t pos)
{
    // Both tests are needed: the byte two back may start a character of one byte, and then the
    // previous character is the single byte at pos - 1.
    return pos >= 2 && isCharStart(text, pos - 2) && charLength(text, pos - 2) == 2 ? pos - 2 : pos - 1;
}

std::size_t charStartAtOrBefore(TextView text, std::size_t pos)
{
    return pos == 0 || isCharStart(text, pos) ? pos : pos - 1;
}

void LineTable::startBuilding(std::size_t lines)
{
    m_lowStarts.clear();
    m_lowStarts.reserve(lines);
    m_lowStarts.push_back(0);
    m_highStarts.clear();
    m_size = 0;
}

void LineTable::reset(TextView text, PageEncoding encoding)
{
    startBuilding(1);
    const char *const data = text.data();
    std::size_t from = 0;
    while (from < text.size()) {
        const void *found = std::memchr(data + from, '\n', text.size() - from);
        if (!found)
            break;
        const auto lf = static_cast<std::size_t>(static_cast<const char *>(found) - data);
        // The LF follows a CR, a non-lead byte, so the LF starts a character;
        // the CR must start one too.
        if (lf > 0 && text[lf - 1] == '\r' && (encoding != PageEncoding::ShiftJis || isCharStart(text, lf - 1)))
            addLineStart(lf + 1);
        // Goes on past this LF whether or not it broke a line, so a lone LF stays inside its line.
        from = lf + 1;
    }
    finishBuilding(text.size());
}

void LineTable::markHighLines(std::size_t start)
{
    // Runs before the new start is pushed, so m_lowStarts.size() is the new line's number. A line
    // that spans several 4 GiB boundaries makes the next one be entered once for each.
    while (start >> 32 > m_highStarts.size())
        m_highStarts.push_back(m_lowStarts.size());
}

std::size_t LineTable::highPart(std::size_t line) const
{
    return static_cast<std::size_t>(std::upper_bound(m_highStarts.begin(), m_highStarts.end(), line) - m_highStarts.begin()) << 32;
}

std::vector<std::size_t> LineTable::allStarts() const
{
    std::vector<std::size_t> starts(lineCount());
    for (std::size_t line = 0; line < starts.size(); ++line)
        starts[line] = lineStart(line);
    return starts;
}

void LineTable::assignStarts(const std::vector<std::size_t> &starts)
{
    const std::size_t size = m_size;
    startBuilding(starts.size());
    for (std::size_t line = 1; line < starts.size(); ++line)
        addLineStart(starts[line]);
    m_size = size;
}

std::size_t LineTable::lineOf(std::size_t pos) const
{
    if (m_highStarts.empty() && pos <= UINT32_MAX) {
        const auto key = static_cast<std::uint32_t>(pos);
        return static_cast<std::size_t>(std::upper_bound(m_lowStarts.begin(), m_lowStarts.end(), key) - m_lowStarts.begin()) - 1;
    }
    // The last line that starts at or before pos.
    std::size_t low = 0;
    // The low halves alone are not ascending across a 4 GiB boundary, so whole starts are compared
    // here. `low` starts at or before pos throughout.
    std::size_t high = lineCount();
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        if (lineStart(middle) <= pos)
            low = middle;
        else
            high = middle;
    }
    return low;
}

std::size_t LineTable::longestLineBytes() const
{
    std::size_t longest = 0;
    for (std::size_t line = 0; line < lineCount(); ++line)
        longest = std::max(longest, lineEnd(line) - lineStart(line));
    return longest;
}

void LineTable::replaced(TextView text, std::size_t pos, std::size_t removed, std::size_t inserted,
                         PageEncoding encoding)
{
    std::vector<std::size_t> added;
    for (std::size_t at = pos; at < pos + inserted;) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            added.push_back(at + 2);
            at += 2;
        } else {
            // Steps by whole characters, so a second byte is not taken for a CR.
            at += charLength(encoding, text, at);
        }
    }
    // Starts inside the removed bytes go; those after them move.
    const std::size_t first = lineOf(pos) + 1;
    // m_size is still the old text's size here. Cutting the first break from "ab\r\ncd\r\nef" (pos
    // 2, removed 2) gives first 1 and last 2: start 4 goes, 8 becomes 6.
    const std::size_t last = pos + removed <= m_size ? lineOf(pos + removed) + 1 : lineCount();
    if (m_highStarts.empty() && text.size() <= UINT32_MAX) {
        for (auto it = m_lowStarts.begin() + static_cast<std::ptrdiff_t>(last); it != m_lowStarts.end(); ++it)
            *it = static_cast<std::uint32_t>(*it - removed + inserted);
        const auto at = m_lowStarts.erase(m_lowStarts.begin() + static_cast<std::ptrdiff_t>(first),
                                          m_lowStarts.begin() + static_cast<std::ptrdiff_t>(last));
        // The text fits in 32 bits, and so does every start in it.
        const auto place = m_lowStarts.insert(at, added.size(), 0);
        std::transform(added.begin(), added.end(), place,
                       [](std::size_t start) { return static_cast<std::uint32_t>(start); });
    } else {
        // Taken also when an edit brings the text across 4 GiB either way; the rebuild works out
        // m_highStarts afresh.
        std::vector<std::size_t> starts = allStarts();
        for (auto it = starts.begin() + static_cast<std::ptrdiff_t>(last); it != starts.end(); ++it)
            *it = *it - removed + inserted;
        const auto at = starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(first),
                                     starts.begin() + static_cast<std::ptrdiff_t>(last));
        starts.insert(at, added.begin(), added.end());
        assignStarts(starts);
    }
    m_size = text.size();
}

} // namespace linkgrab

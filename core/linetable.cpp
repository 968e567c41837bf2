// SPDX-License-Identifier: MIT
#include "linetable.h"

#include <algorithm>
#include <cstring>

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

void LineTable::reset(TextView text)
{
    m_size = text.size();
    m_starts.assign(1, 0);
    const char *const data = text.data();
    std::size_t from = 0;
    while (from < text.size()) {
        const void *found = std::memchr(data + from, '\n', text.size() - from);
        if (!found)
            break;
        const auto lf = static_cast<std::size_t>(static_cast<const char *>(found) - data);
        // The LF follows a CR, a non-lead byte, so the LF starts a character;
        // the CR must start one too.
        if (lf > 0 && text[lf - 1] == '\r' && isCharStart(text, lf - 1))
            m_starts.push_back(lf + 1);
        from = lf + 1;
    }
}

std::size_t LineTable::lineOf(std::size_t pos) const
{
    return static_cast<std::size_t>(std::upper_bound(m_starts.begin(), m_starts.end(), pos) - m_starts.begin()) - 1;
}

std::size_t LineTable::longestLineBytes() const
{
    std::size_t longest = 0;
    for (std::size_t line = 0; line < m_starts.size(); ++line)
        longest = std::max(longest, lineEnd(line) - lineStart(line));
    return longest;
}

void LineTable::replaced(TextView text, std::size_t pos, std::size_t removed, std::size_t inserted)
{
    // Starts inside the removed bytes go; those after them move.
    auto first = std::upper_bound(m_starts.begin(), m_starts.end(), pos);
    auto last = std::upper_bound(first, m_starts.end(), pos + removed);
    std::vector<std::size_t> added;
    for (std::size_t at = pos; at < pos + inserted;) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            added.push_back(at + 2);
            at += 2;
        } else {
            at = nextCharStart(text, at);
        }
    }
    for (auto it = last; it != m_starts.end(); ++it)
        *it = *it - removed + inserted;
    const auto at = m_starts.erase(first, last);
    m_starts.insert(at, added.begin(), added.end());
    m_size = text.size();
}

} // namespace linkgrab

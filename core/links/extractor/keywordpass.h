// SPDX-License-Identifier: MIT
// One pass of a run: from each keyword start to the normalised value the
// list may take, and where the remaining text then begins.
#pragma once

#include "core/support/machine.h"
#include "core/text/text.h"
#include "valuereader.h"

#include <cstddef>
#include <cstdint>

namespace linkgrab::extractor {

/// One pass of the run for one keyword, taken in slices of starts.
class alignas(kCacheLine) KeywordPass {
public:
    /// `doubleByte`: the source is code page 932, where a "/" may be the
    /// second byte of a character; in the other encodings it never is.
    KeywordPass(TextView source, char apostrophe, TextView keyword, bool doubleByte = true)
        : m_source(source)
        , m_keyword(keyword)
        , m_reader(source, apostrophe)
        , m_doubleByte(doubleByte)
    {
    }

    /// Where the remaining text begins.
    std::size_t position() const { return m_pos; }

    /// Goes on in `longer`, a text that begins with this one's bytes (which
    /// may lie elsewhere now).
    void extend(TextView longer)
    {
        m_source = longer;
        m_reader.extend(longer);
    }

    /// Takes the occurrences that begin at `from` + each of `starts` (in
    /// increasing order) and not in a stretch already taken, calling `found`
    /// with each value the list may take (one "/" off each end, not
    /// beginning with "#") and then `reached` with where the remaining text
    /// begins, once per occurrence. With `kGrowing` the text is only the
    /// first part of one still being written: the pass stops before the
    /// first occurrence its bytes so far do not decide, as if it had not
    /// been handed that one or any after it, and returns false.
    template<bool kGrowing = false, typename Range, typename Found, typename Reached>
    bool take(std::size_t from, const Range &starts, Found &&found, Reached &&reached)
    {
        for (const std::uint32_t start : starts) {
            const std::size_t match = from + start;
            if (match < m_pos)
                continue;
            if constexpr (kGrowing) {
                // The windows after the keyword and after the "=".
                if (match + m_keyword.size() + 2 * kWindow > m_source.size())
                    return false;
            }
            [[maybe_unused]] const std::size_t before = m_pos;
            m_pos = match + m_keyword.size();
            if (const unsigned eq = windowAt(m_source, m_pos).first('='); eq < kWindow) {
                std::size_t begin = 0;
                const std::size_t end = m_reader.read<kGrowing>(m_pos + eq, begin);
                if constexpr (kGrowing) {
                    if (end == ValueReader::kUndecided) {
                        m_pos = before;
                        return false;
                    }
                }
                m_pos = begin;
                if (end != TextView::npos) {
                    // One "/" goes at each end, a trailing one only when it is
                    // a character of its own rather than the second byte of one.
                    const char *data = m_source.data();
                    std::size_t first = begin;
                    std::size_t last = end;
                    if (first < last) {
                        first += data[first] == '/';
                        unsigned trailing = first < last && data[last - 1] == '/';
                        const bool afterLeadByte =
                            last - first >= 2 && isLeadByte(static_cast<unsigned char>(data[last - 2]));
                        if (trailing & afterLeadByte & m_doubleByte) [[unlikely]]
                            trailing = endsWithChar(TextView(data + first, last - first), '/');
                        hideFromOptimizer(trailing);
                        last -= trailing;
                    }
                    if (first == last || data[first] != '#')
                        found(TextView(data + first, last - first));
                    m_pos += last - first;
                }
            }
            reached(m_pos);
        }
        return true;
    }

private:
    TextView m_source;
    TextView m_keyword;
    ValueReader m_reader;
    std::size_t m_pos = 0; // where the remaining text begins
    bool m_doubleByte;
};

} // namespace linkgrab::extractor

// SPDX-License-Identifier: MIT
#include "wildcard.h"

#include <type_traits>

namespace linkgrab {

// Cuts a pattern at its stars once, at construction, then tests whole texts against the pieces.
// Unless case counts, pattern units are folded when stored and text units when compared, both by
// foldCase, so the two sides must keep the same folding. UTF-16 and ASCII texts share one
// template, which pins the first and last pieces to the ends and searches for those between.
char16_t foldCase(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= u'\xFF21' && c <= u'\xFF3A') // Latin, full-width Latin
        || (c >= u'\x0391' && c <= u'\x03A9' && c != u'\x03A2')        // Greek
        || (c >= u'\x0410' && c <= u'\x042F'))                         // Cyrillic А-Я
        return static_cast<char16_t>(c + 0x20);
    // These lie 0x50 below their small letters: U+0401 becomes U+0451.
    if (c >= u'\x0400' && c <= u'\x040F') // Cyrillic Ѐ-Џ (Ё among them)
        return static_cast<char16_t>(c + 0x50);
    if (c >= u'\x2160' && c <= u'\x216F') // Roman numerals Ⅰ-Ⅿ
        return static_cast<char16_t>(c + 0x10);
    return c;
}

WildcardPattern::WildcardPattern(std::u16string_view pattern, bool caseSensitive)
    : m_caseSensitive(caseSensitive)
{
    // One piece to start with and one more per star, so m_pieces is never empty: "*" gives two
    // empty pieces.
    m_pieces.emplace_back();
    for (const char16_t c : pattern) {
        if (c == u'*') {
            m_hasStar = true;
            m_pieces.emplace_back();
        } else {
            m_pieces.back().push_back(caseSensitive ? c : foldCase(c));
        }
    }
}

template<typename View>
bool WildcardPattern::pieceAt(const std::u16string &piece, View text, std::size_t pos) const
{
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char16_t want = piece[i];
        if (want == u'?')
            continue;
        // Plain char may be signed; widened directly, byte 0x80 would become 0xFF80.
        const auto unit =
            static_cast<char16_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(text[pos + i]));
        const char16_t have = m_caseSensitive ? unit : foldCase(unit);
        if (have != want)
            return false;
    }
    return true;
}

bool WildcardPattern::matches(std::u16string_view text) const
{
    return matchesText(text);
}

bool WildcardPattern::matchesAscii(std::string_view text) const
{
    return matchesText(text);
}

template<typename View>
bool WildcardPattern::matchesText(View text) const
{
    const std::u16string &first = m_pieces.front();
    if (!m_hasStar)
        return text.size() == first.size() && pieceAt(first, text, 0);
    const std::u16string &last = m_pieces.back();
    // The size test must come first: it gives both pieceAt calls room and keeps the subtraction
    // from wrapping. It also stops the ends from overlapping: "ab*ba" rejects "aba", as 3 < 4.
    if (text.size() < first.size() + last.size() || !pieceAt(first, text, 0)
        || !pieceAt(last, text, text.size() - last.size()))
        return false;
    // The pieces between the first and the last each take their leftmost place
    // after the one before: if any placement fits, this one does.
    std::size_t pos = first.size();
    const std::size_t end = text.size() - last.size();
    for (std::size_t i = 1; i + 1 < m_pieces.size(); ++i) {
        const std::u16string &piece = m_pieces[i];
        while (pos + piece.size() <= end && !pieceAt(piece, text, pos))
            ++pos;
        // The search ran out of room before `end`, where the last piece begins.
        if (pos + piece.size() > end)
            return false;
        pos += piece.size();
    }
    return true;
}

} // namespace linkgrab

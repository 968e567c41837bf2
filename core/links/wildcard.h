// SPDX-License-Identifier: MIT
// Wildcard patterns over the characters of a link as the list shows it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace linkgrab {

/// The letter `c` in lower case when it is an upper-case letter of code page 932's
/// repertoire (Latin A-Z, full-width Ａ-Ｚ, Greek, Cyrillic, Roman numerals);
/// every other UTF-16 code unit unchanged.
char16_t foldCase(char16_t c);

/// A wildcard pattern: "*" stands for any run of characters (none too), "?" for
/// exactly one, every other character for itself. A pattern matches a text only
/// as a whole: "*.jpg" matches "a/b.jpg" but not "b.jpg?x=1". The pieces between
/// the "*"s are placed leftmost first, never backtracking, so a match takes at
/// most the text's length times the pattern's.
class WildcardPattern {
public:
    explicit WildcardPattern(std::u16string_view pattern, bool caseSensitive = false);

    bool matches(std::u16string_view text) const;
    /// The same for a text of ASCII characters only, given as its bytes.
    bool matchesAscii(std::string_view text) const;

private:
    template<typename View>
    bool matchesText(View text) const;
    /// Whether `piece` matches `text` at `pos` (where there is room for it).
    template<typename View>
    bool pieceAt(const std::u16string &piece, View text, std::size_t pos) const;

    std::vector<std::u16string> m_pieces; ///< the parts between the "*"s, folded unless case-sensitive
    bool m_hasStar = false;
    bool m_caseSensitive;
};

} // namespace linkgrab

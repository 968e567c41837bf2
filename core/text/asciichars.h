// SPDX-License-Identifier: MIT
// The ASCII character classes that reading HTML markup asks for.
#pragma once

#include <cstddef>
#include <string_view>

namespace linkgrab {

/// HTML's ASCII whitespace: tab, LF, FF, CR and space.
constexpr bool isHtmlSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

/// `c` with A-Z made a-z; every other byte as it is.
constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// The value of an ASCII hex digit (0-9, a-f, A-F), or -1 for any other byte.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// True when the bytes of `text` from `pos` (at most its size) begin with
/// `lowerWord`, a word in lower case, read in any ASCII letter case.
constexpr bool startsWithLower(std::string_view text, std::size_t pos, std::string_view lowerWord)
{
    if (text.size() - pos < lowerWord.size())
        return false;
    for (std::size_t i = 0; i < lowerWord.size(); ++i) {
        if (asciiLower(text[pos + i]) != lowerWord[i])
            return false;
    }
    return true;
}

/// `text` without the HTML whitespace at its two ends.
constexpr std::string_view trimmedHtmlSpace(std::string_view text)
{
    while (!text.empty() && isHtmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isHtmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace linkgrab

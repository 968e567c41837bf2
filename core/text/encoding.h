// SPDX-License-Identifier: MIT
// The encodings a page may be read in, and what one character is in each.
//
// A text keeps the bytes it came with; the encoding only says how they group
// into characters and how they read as Unicode. In every encoding here a byte
// below 0x80 that is not part of a multi-byte character is that ASCII
// character, and in UTF-8 and EUC-JP no byte of a multi-byte character is
// below 0x80, so an ASCII delimiter is always a character of its own there.
#pragma once

#include "text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace linkgrab {

enum class PageEncoding : unsigned char {
    ShiftJis, ///< code page 932 under the double-byte rule of core/text/text.h
    Utf8,     ///< well-formed UTF-8 sequences; any other byte is a character by itself
    EucJp,    ///< pairs of 0xA1-0xFE, SS2 (0x8E) and one such byte, SS3 (0x8F) and two;
              ///< any other byte is a character by itself
};

/// The name the program shows for `encoding`: "Shift_JIS", "UTF-8" or "EUC-JP".
const char *encodingName(PageEncoding encoding);

namespace detail {
std::size_t utf8CharLength(TextView text, std::size_t pos);
std::size_t eucJpCharLength(TextView text, std::size_t pos);
} // namespace detail

/// Byte length (1 to 4) of the character that starts at `pos` (< text.size()).
inline std::size_t charLength(PageEncoding encoding, TextView text, std::size_t pos)
{
    if (encoding == PageEncoding::ShiftJis)
        return charLength(text, pos);
    if (static_cast<unsigned char>(text[pos]) < 0x80)
        return 1;
    return encoding == PageEncoding::Utf8 ? detail::utf8CharLength(text, pos) : detail::eucJpCharLength(text, pos);
}

/// Start of the character that holds the byte at `pos`; `pos` itself when it is text.size().
std::size_t charStartAtOrBefore(PageEncoding encoding, TextView text, std::size_t pos);

/// True when a character starts at `pos`; the end of the text counts as a start.
bool isCharStart(PageEncoding encoding, TextView text, std::size_t pos);

/// Start of the character before `pos`, a character start greater than 0.
std::size_t previousCharStart(PageEncoding encoding, TextView text, std::size_t pos);

/// Byte offset at which the last character begins; TextView::npos for an empty text.
std::size_t lastCharStart(PageEncoding encoding, TextView text);

/// Number of characters.
std::size_t charCount(PageEncoding encoding, TextView text);

/// True when the last character of `text` is the single byte `c`.
bool endsWithChar(PageEncoding encoding, TextView text, char c);

/// The text without its last character (empty stays empty).
TextView withoutLastChar(PageEncoding encoding, TextView text);

/// Byte offset of the last character that is "/", or TextView::npos.
std::size_t lastSlashChar(PageEncoding encoding, TextView text);

/// The Unicode character of the character of `length` bytes at `pos` (as
/// charLength() gives it), or U+FFFF when the encoding has no character there
/// (a byte that is a character by itself only because nothing pairs with it).
char32_t decodeChar(PageEncoding encoding, TextView text, std::size_t pos, std::size_t length);

/// Appends the UTF-8 bytes of `code` (at most U+10FFFF) to `out`.
void appendUtf8(char32_t code, std::string &out);

/// True when `text` is well-formed UTF-8: no stray or overlong sequence, no
/// surrogate, nothing past U+10FFFF.
bool isWellFormedUtf8(std::string_view text);

/// The text as UTF-8 for display: a character decodeChar() finds none for
/// shows as U+FFFD per byte. Never fails.
std::string toUtf8(PageEncoding encoding, TextView text);

/// UTF-8 (as typed or shown) in `encoding`: a character the encoding lacks,
/// and each byte of malformed UTF-8, becomes "?".
Text fromUtf8(PageEncoding encoding, std::string_view utf8);

/// UTF-16LE bytes in `encoding`, as utf16leToCp932() does for code page 932.
Text fromUtf16le(PageEncoding encoding, std::string_view bytes);

} // namespace linkgrab

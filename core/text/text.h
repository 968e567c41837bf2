// SPDX-License-Identifier: MIT
// The text model: every text of the program is a byte string of code page 932.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace linkgrab {

/// A text of the program: bytes of code page 932, kept exactly as they came.
/// Bytes that are not valid code page 932 are carried unchanged; only the
/// conversions at the edges (display, typing, file names) look at validity.
using Text = std::string;
using TextView = std::string_view;

/// A byte 0x81-0x9F or 0xE0-0xFC starts a double-byte character, which takes
/// the byte after it (whatever that byte is). Every other byte is a character
/// by itself, and so is a lead byte at the very end of a text.
constexpr bool isLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

/// Byte length (1 or 2) of the character that starts at `pos` (< text.size()).
constexpr std::size_t charLength(TextView text, std::size_t pos)
{
    return isLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
}

/// Byte offset at which the last character begins; TextView::npos for an empty text.
std::size_t lastCharStart(TextView text);

/// Number of characters under the double-byte rule.
std::size_t charCount(TextView text);

/// True when the last character of `text` is the single byte `c`.
bool endsWithChar(TextView text, char c);

/// The text without its last character (empty stays empty).
TextView withoutLastChar(TextView text);

/// True when `text` begins with `upperPrefix` ignoring ASCII letter case.
/// `upperPrefix` must be upper case already.
bool startsWithNoCase(TextView text, TextView upperPrefix);

/// True when `upperNeedle` occurs anywhere in `text`, ignoring ASCII letter case.
bool containsNoCase(TextView text, TextView upperNeedle);

/// Code page 932 to UTF-8 for display. A byte sequence that is not code page 932
/// shows as U+FFFD per byte; the conversion never fails.
std::string cp932ToUtf8(TextView text);

/// The Unicode character of one code page 932 character: `code` is a single
/// byte (0x00-0xFF) or a double-byte character as lead << 8 | second byte.
/// Returns 0xFFFF when the code page has no such character (a lone lead byte
/// among them). ASCII maps to itself. Every character of the code page is in the
/// Basic Multilingual Plane. The table behind it is built on first use.
char16_t cp932CharToUnicode(unsigned code);

/// UTF-8 (as typed or shown) to code page 932. A character the code page lacks,
/// and each byte of malformed UTF-8, becomes "?".
Text utf8ToCp932(std::string_view utf8);

/// UTF-16LE bytes to code page 932. A character the code page lacks (and a lone
/// surrogate) becomes "?", the code page's default character; a code unit 0 stays
/// a zero byte. An odd last byte belongs to no code unit and is ignored.
Text utf16leToCp932(std::string_view bytes);

} // namespace linkgrab

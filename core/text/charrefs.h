// SPDX-License-Identifier: MIT
// Character references in an attribute value, decoded as a browser's HTML parser decodes them.
#pragma once

#include "core/text/encoding.h"

#include <string>
#include <string_view>

namespace linkgrab {

/// Appends `value`, the bytes of an attribute value in `encoding`, to `out`
/// with its character references decoded the way the HTML tokenizer does in
/// an attribute value:
/// - a named reference is the longest name of the HTML table that follows
///   "&" ("&amp;", "&lt;", and the old ones without ";" such as "&amp");
///   one without ";" that is followed by "=" or an ASCII letter or digit stays
///   as it is ("?a=1&copy=2" keeps "&copy");
/// - "&#" decimal digits and "&#x" hex digits, ";" optional; 0, a surrogate
///   and anything above U+10FFFF give U+FFFD, 0x80-0x9F the Windows-1252
///   character the HTML Standard lists for it; "&#" or "&#x" without digits
///   stays as it is;
/// - any other "&" stays as it is.
/// The decoded character is written in `encoding` (UTF-8 bytes on a UTF-8
/// page); a character that Shift_JIS or EUC-JP lacks is written as its UTF-8
/// bytes, so that it still reaches an address (percent-encoded) rather than
/// turning into "?". Bytes that are not part of a reference are copied as
/// they are.
void appendDecodedCharacterReferences(std::string &out, std::string_view value, PageEncoding encoding);

/// appendDecodedCharacterReferences() into a new string; `value` itself when it has no "&".
std::string decodeCharacterReferences(std::string_view value, PageEncoding encoding);

} // namespace linkgrab

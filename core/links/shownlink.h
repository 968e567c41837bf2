// SPDX-License-Identifier: MIT
// A link as the list shows it: its decoded characters, and the short form of a
// long link.
#pragma once

#include "core/text/encoding.h"
#include "core/text/text.h"

#include <cstddef>
#include <string>

namespace linkgrab {

/// Items of more bytes than this are shown shortened in the link list.
inline constexpr std::size_t kLongLinkBytes = 256;
/// How many characters of a long item the list shows.
inline constexpr std::size_t kShownLinkChars = 120;

/// The first `maxChars` characters of `text` in `encoding` (all of it when it
/// has no more). A character is never cut, so the result may be shorter than a
/// plain byte cut.
TextView leadingChars(TextView text, std::size_t maxChars, PageEncoding encoding = PageEncoding::ShiftJis);

/// Appends the characters of `text` as UTF-16 code units to `out`, exactly as the
/// display conversion shows them: a byte sequence that is not code page 932
/// gives U+FFFD per byte. Needs no conversion library call per text, so it can
/// run over a whole list. In another encoding, as toUtf8() shows the text.
void appendShownUtf16(TextView text, std::u16string &out, PageEncoding encoding = PageEncoding::ShiftJis);

} // namespace linkgrab

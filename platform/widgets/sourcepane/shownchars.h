// SPDX-License-Identifier: MIT
// The characters the source pane shows for its bytes: for painting, for the
// clipboard and for screen readers alike.
#pragma once

#include "core/text/encoding.h"
#include "core/text/text.h"

#include <QString>

#include <cstddef>

namespace linkgrab {

/// The one place where the pane's bytes become the characters it shows: the
/// character of `len` bytes at `data`, a character of `encoding`, goes to `out`
/// (when given, room for `len` units) as the UTF-16 units it shows as, and
/// their count is returned. A character the encoding lacks shows as one
/// replacement character (U+FFFD) per byte, a lone lead byte as one.
/// `pictures` shows control characters as their visible symbols and a tab as
/// nothing (it is blank space of its own width), as painting wants them.
std::size_t shownChar(const unsigned char *data, std::size_t len, bool pictures, char16_t *out,
                      PageEncoding encoding = PageEncoding::ShiftJis);

/// UTF-16 units (1 to 4) the character at `pos` (< text.size()) shows as, without pictures.
int shownUnits(TextView text, std::size_t pos, PageEncoding encoding = PageEncoding::ShiftJis);

/// The characters in [from, to) (character starts) as shown, without pictures:
/// what Copy puts on the clipboard and what screen readers read. At most one
/// UTF-16 unit a byte. From kShownTextTwoPartsMinimum bytes on, where the
/// process may use two cores, it is made in two parts side by side.
QString shownText(TextView text, std::size_t from, std::size_t to, PageEncoding encoding = PageEncoding::ShiftJis);

/// Below this many bytes shownText() makes its text on one thread.
constexpr std::size_t kShownTextTwoPartsMinimum = std::size_t{1} << 20;

} // namespace linkgrab

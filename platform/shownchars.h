// SPDX-License-Identifier: MIT
// The characters the source pane shows for its bytes: for painting, for the
// clipboard and for screen readers alike.
#pragma once

#include "core/text.h"

#include <QString>

#include <cstddef>

namespace linkgrab {

/// The one place where the pane's bytes become the characters it shows: the
/// character of `len` bytes at `data` goes to `out` (when given) as the UTF-16
/// units it shows as, and their count is returned. A double-byte character the
/// code page lacks shows as two replacement characters (U+FFFD), a lone lead
/// byte or a single byte the code page lacks as one. `pictures` shows control
/// characters as their visible symbols and a tab as nothing (it is blank space
/// of its own width), as painting wants them.
std::size_t shownChar(const unsigned char *data, std::size_t len, bool pictures, char16_t *out);

/// UTF-16 units (1 or 2) the character at `pos` (< text.size()) shows as, without pictures.
int shownUnits(TextView text, std::size_t pos);

/// The characters in [from, to) (character starts) as shown, without pictures:
/// what Copy puts on the clipboard and what screen readers read. At most one
/// UTF-16 unit a byte.
QString shownText(TextView text, std::size_t from, std::size_t to);

} // namespace linkgrab

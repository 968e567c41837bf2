// SPDX-License-Identifier: MIT
// The page file as text, and the rules by which the source pane takes a text.
#pragma once

#include "core/text.h"

#include <string>

namespace linkgrab {

/// Turns the whole content of a page file into the page text.
///
/// A file of at least 3 bytes that begins with FF FE is UTF-16LE: the code units
/// after the mark are converted to code page 932 (an odd last byte is ignored, a
/// code unit 0 stays a zero byte). Every other file, whatever its first bytes,
/// is code page 932 already: its zero bytes become blanks, in place, so the
/// bytes are not copied.
Text pageTextFromFile(std::string fileBytes);

/// The text the source pane holds after being given `text`: it ends before the
/// first zero byte, and every line break is CR LF (a lone CR and a lone LF each
/// become CR LF; LF CR is two line breaks). A double-byte character is carried
/// whole, so its second byte never counts as a line break.
Text paneText(TextView text);

} // namespace linkgrab

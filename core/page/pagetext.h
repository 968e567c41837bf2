// SPDX-License-Identifier: MIT
// The page file as text: its bytes, UTF-16LE or in the page's encoding, made into the page text and the pane text.
#pragma once

#include "core/page/panetext.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

#include <cstddef>
#include <optional>
#include <string>

namespace linkgrab {

/// Turns the whole content of a page file into the page text.
///
/// A file of at least 3 bytes that begins with FF FE is UTF-16LE: the code units
/// after the mark are converted to `encoding` (an odd last byte is ignored, a
/// code unit 0 stays a zero byte). Every other file, whatever its first bytes,
/// is in `encoding` already: its zero bytes become blanks, in place, so the
/// bytes are not copied.
Text pageTextFromFile(std::string fileBytes, PageEncoding encoding = PageEncoding::ShiftJis);

/// True when a file that begins with `head` (its first bytes, at least 3 of
/// them when the file has that many) and is `fileSize` bytes long is UTF-16LE.
bool isMarkedPageFile(TextView head, std::size_t fileSize);

/// The pane text of a whole page file, marked or not, with its lines; none
/// when the page text or the pane text is longer than `limit`.
std::optional<PaneText> paneTextFromFile(std::string fileBytes, std::size_t limit,
                                         PageEncoding encoding = PageEncoding::ShiftJis);

} // namespace linkgrab

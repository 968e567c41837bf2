// SPDX-License-Identifier: MIT
// The encoding of a page file: the user's choice, or decided from the file.
#pragma once

#include "core/text/encodingdetect.h"
#include "core/text/text.h"

#include <optional>
#include <string_view>

namespace linkgrab {

/// The detector's guess at the encoding of `bytes` (uchardet): none when it
/// guesses none, or an encoding the program does not read (plain ASCII too).
std::optional<PageEncoding> detectEncoding(TextView bytes);

/// decideEncoding() for the page file open as `fd` (read from its start
/// whatever the descriptor's position), with the detector shown at most its
/// first MiB. `fileName` only names the file in an error, thrown as
/// readWholeFile() throws it.
EncodingDecision decidePageFileEncoding(int fd, const Text &fileName, EncodingChoice choice,
                                        std::string_view contentType);

/// decidePageFileEncoding() for the page file `fileName` of the working directory.
EncodingDecision decidePageFileEncoding(const Text &fileName, EncodingChoice choice, std::string_view contentType);

} // namespace linkgrab

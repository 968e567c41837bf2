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

/// What the page in the file open as `fd` says it is in, whatever the
/// user's choice: a UTF-8 mark, the charset of `contentType`, or a <meta> of
/// its first 1024 bytes, in this order (the order of "自動判別"); none when it
/// says nothing, names an encoding the program does not read, or is a page
/// file marked UTF-16 (read as such under every choice). No guessing.
std::optional<EncodingDecision> declaredPageFileEncoding(int fd, const Text &fileName, std::string_view contentType);

/// declaredPageFileEncoding() for the page file `fileName` of the working directory.
std::optional<EncodingDecision> declaredPageFileEncoding(const Text &fileName, std::string_view contentType);

} // namespace linkgrab

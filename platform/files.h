// SPDX-License-Identifier: MIT
#pragma once

#include "core/pagetext.h"
#include "core/text.h"

#include <cstddef>
#include <optional>
#include <string>

namespace linkgrab {

/// The whole content of a file of the working directory, its name in code page
/// 932. Throws HandlerError naming the file and the system's reason when it
/// cannot be opened or read whole. Other processes may read but not write it meanwhile.
std::string readWholeFile(const Text &fileName);

/// The whole content of the open file `fd`, read from its start; `fileName`
/// names it in errors. Throws HandlerError when it cannot be read whole.
std::string readWholeFile(int fd, const Text &fileName);

/// The source pane's text of a page file of the working directory and its
/// lines, read in one pass and made straight into the text's own buffer (see
/// PaneTextBuilder). None when the page text or the pane text would be longer
/// than `limit`; then no more is read. Throws HandlerError as readWholeFile().
std::optional<PaneText> readPaneText(const Text &fileName, std::size_t limit);

/// readPaneText() of the open file `fd`, read from its start.
std::optional<PaneText> readPaneText(int fd, const Text &fileName, std::size_t limit);

} // namespace linkgrab

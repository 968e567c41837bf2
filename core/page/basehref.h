// SPDX-License-Identifier: MIT
// The base address a page declares for its relative links.
#pragma once

#include "core/text/text.h"

#include <optional>

namespace linkgrab {

/// The value of the HREF attribute of the first BASE element of `source` that
/// has one (names in any letter case), with the blanks around it removed; as
/// browsers take it. Nothing when no BASE element has an HREF. Values are read
/// as the link extractor reads them: in double or single quotes, or bare up to
/// a blank or ">". Comments and scripts are not told apart from markup. One pass
/// over `source`.
std::optional<TextView> findBaseHref(TextView source);

} // namespace linkgrab

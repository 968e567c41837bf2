// SPDX-License-Identifier: MIT
// A literal, step-by-step extractor to check the fast one against. Quadratic
// on purpose: it upper-cases and searches the remaining text anew for every
// occurrence and walks the list for the duplicate test. Tests only.
#pragma once

#include "core/text/text.h"
#include "tests/support/textops.h"

#include <vector>

namespace linkgrab {

struct ReferenceRun {
    std::vector<Text> links;   ///< in the order they were added
    std::vector<int> progress; ///< every figure, in order
};

ReferenceRun referenceExtract(TextView source, char apostrophe);

} // namespace linkgrab

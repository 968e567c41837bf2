// SPDX-License-Identifier: MIT
// The link extractor's entry point for tests and fuzzers: the run with its thread choice and hash width set.
#pragma once

#include "core/links/linkextractor.h"

namespace linkgrab {

namespace detail {
/// findLinks() on one thread or on two, whatever the text's size, with the
/// hash of each value cut to its low `hashBits` bits: below 64, unequal values
/// share hashes, and the same links are found more slowly. Tests only.
LinkViews findLinksWith(TextView source, char apostrophe, const ProgressSink &progress, bool twoThreads,
                        int hashBits = 64);
} // namespace detail

} // namespace linkgrab

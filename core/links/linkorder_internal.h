// SPDX-License-Identifier: MIT
// The sort's internals that the link list's items share: links held as offsets into one block or one text.
#pragma once

#include "core/links/linkorder.h"

#include <cstdint>
#include <span>

namespace linkgrab {

/// A link whose bytes lie at `offset` in a block of less than 4 GiB that holds
/// the links in the order they were added, each one no earlier than the one
/// before. `chunk` is the sort's own.
struct BlockLink {
    std::uint64_t chunk;
    std::uint32_t offset;
    std::uint32_t size;

    const char *bytes(const char *block) const { return block + offset; }
    std::uint32_t order() const { return offset; }
};

/// sortLinks() for the links of one block, in 16 bytes a link where
/// sortLinks() takes 24: of equal links, the one that lies first goes first.
void sortBlockLinks(const char *block, std::span<BlockLink> links);

/// A link that lies in a text of less than 2 GiB, found by one of two runs
/// through it, each of which finds its links in the order they lie: the
/// first run's go before the second's, and within a run the one that lies
/// first goes first. `place` is the offset, with the top bit set for the
/// second run. `chunk` is the sort's own.
struct TextLink {
    static constexpr std::uint32_t kSecondRun = std::uint32_t(1) << 31;

    std::uint64_t chunk;
    std::uint32_t place;
    std::uint32_t size;

    std::uint32_t offset() const { return place & ~kSecondRun; }
    const char *bytes(const char *text) const { return text + offset(); }
    std::uint32_t order() const { return place; }
};

/// sortLinks() for `links`, views into `text` that two runs found in the
/// order they lie (the second run's from `secondRun` on), in place: each
/// view becomes its TextLink in its own place, so that the sort needs no
/// more room than the views'. Returns the links in list order: of equal
/// ones, the one found first goes first. `text` is shorter than 2 GiB.
std::span<TextLink> sortLinksInText(const char *text, std::span<TextView> links, std::size_t secondRun);

} // namespace linkgrab

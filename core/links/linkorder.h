// SPDX-License-Identifier: MIT
// The order of the link list.
#pragma once

#include "core/text/text.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace linkgrab {

/// Strict weak order of link list items: bytes compared as unsigned values,
/// with A-Z taken as a-z; a text goes before a longer one it begins. Items
/// equal under it ("x.html", "X.html") keep the order they were added in when
/// sorted with std::stable_sort.
inline bool linkLess(TextView a, TextView b)
{
    const auto fold = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return fold(x) < fold(y); });
}

/// The same as std::stable_sort(links, linkLess), faster on long lists: a
/// radix sort on the folded bytes, eight of them loaded at a time, so each
/// link's bytes are read once per eight bytes of common prefix rather than
/// once per comparison. Time is linear in the bytes the links share with
/// their neighbours in order, plus a small sort of each run of at most 48.
/// A long list, where the process may use two cores, is sorted on two threads.
/// The views' memory serves the sort while it runs: should it throw
/// (std::bad_alloc), `links` holds no views of the links any more.
void sortLinks(std::span<TextView> links);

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

// SPDX-License-Identifier: MIT
// The order of the link list.
#pragma once

#include "core/text/text.h"

#include <algorithm>
#include <span>

namespace linkgrab {

/// The order of the link list: lexicographic order of the bytes as unsigned
/// values, with ASCII letters case-folded (A-Z taken as a-z); a prefix sorts
/// first. A strict weak order: items equal under it ("x.html", "X.html") keep
/// the order they were added in under std::stable_sort.
inline bool linkLess(TextView a, TextView b)
{
    const auto fold = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return fold(x) < fold(y); });
}

/// Sorts `links` as std::stable_sort(links, linkLess) does.
///
/// Threads: a long list, where the process may use two cores, is sorted on two.
/// Cost: linear in the bytes each link shares with its neighbours in order,
/// plus a small sort of each run of at most 48 links.
/// Errors: the views' memory serves the sort while it runs; should it throw
/// (std::bad_alloc), `links` holds no views of the links any more.
void sortLinks(std::span<TextView> links);

} // namespace linkgrab

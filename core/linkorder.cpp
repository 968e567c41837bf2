// SPDX-License-Identifier: MIT
#include "linkorder.h"

#include "core/scratch.h"

#include <cstdint>

namespace linkgrab {

namespace {

struct SortItem {
    std::uint64_t chunk; // eight folded bytes from the current depth, big-endian, zero-padded
    std::uint32_t rest; // bytes from the current depth on, 9 standing for "more than 8"
    std::uint32_t index; // place in the list as added: the last tie-break
};

bool operator<(const SortItem &a, const SortItem &b)
{
    if (a.chunk != b.chunk)
        return a.chunk < b.chunk;
    if (a.rest != b.rest)
        return a.rest < b.rest; // equal so far: the one that ends first goes first
    return a.index < b.index;
}

void loadChunk(SortItem &item, TextView link, std::size_t depth)
{
    const std::size_t rest = link.size() - depth;
    const std::size_t take = std::min<std::size_t>(rest, 8);
    std::uint64_t chunk = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        unsigned char byte = 0;
        if (i < take) {
            byte = static_cast<unsigned char>(link[depth + i]);
            if (byte >= 'A' && byte <= 'Z')
                byte = static_cast<unsigned char>(byte - 'A' + 'a');
        }
        chunk = chunk << 8 | byte;
    }
    item.chunk = chunk;
    item.rest = static_cast<std::uint32_t>(std::min<std::size_t>(rest, 9));
}

} // namespace

void sortLinks(std::span<TextView> links)
{
    if (links.size() >= 0xFFFFFFFFu) {
        std::stable_sort(links.begin(), links.end(), linkLess);
        return;
    }
    ScratchVector<SortItem> items(links.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].index = static_cast<std::uint32_t>(i);
        loadChunk(items[i], links[i], 0);
    }

    // Ranges of items that agree on their first `depth` bytes, all longer than that.
    struct Range {
        std::size_t begin;
        std::size_t end;
        std::size_t depth;
    };
    std::vector<Range> pending{{0, items.size(), 0}};
    while (!pending.empty()) {
        const Range range = pending.back();
        pending.pop_back();
        if (range.depth > 0) {
            for (std::size_t i = range.begin; i < range.end; ++i)
                loadChunk(items[i], links[items[i].index], range.depth);
        }
        std::sort(items.begin() + range.begin, items.begin() + range.end);
        // Runs that still agree and go on past these eight bytes are ordered further.
        for (std::size_t i = range.begin; i < range.end;) {
            std::size_t j = i + 1;
            while (j < range.end && items[j].chunk == items[i].chunk && items[j].rest == items[i].rest)
                ++j;
            if (j - i > 1 && items[i].rest > 8)
                pending.push_back({i, j, range.depth + 8});
            i = j;
        }
    }

    ScratchVector<TextView> sorted(links.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        sorted[i] = links[items[i].index];
    std::copy(sorted.begin(), sorted.end(), links.begin());
}

} // namespace linkgrab

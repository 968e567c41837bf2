// SPDX-License-Identifier: MIT
#include "linkorder.h"

#include "core/scratch.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace linkgrab {

namespace {

// One link while it is sorted: eight of its folded bytes, from the depth its
// range has reached, and where its bytes are, so that loading the next eight
// reads nothing but them.
struct SortItem {
    std::uint64_t chunk; // eight folded bytes from the current depth, big-endian, zero-padded
    const char *data;
    std::uint32_t size;
    std::uint32_t index; // place in the list as added: the last tie-break

    const char *bytes(const char *) const { return data; }
    std::uint32_t order() const { return index; }
};

// Bytes of `item` from `depth` on, 9 standing for "more than 8".
template<typename Item>
std::uint32_t restOf(const Item &item, std::size_t depth)
{
    return static_cast<std::uint32_t>(std::min<std::size_t>(item.size - depth, 9));
}

constexpr std::array<unsigned char, 256> kFolded = [] {
    std::array<unsigned char, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        table[byte] = static_cast<unsigned char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    return table;
}();

std::uint64_t foldWord(std::uint64_t word)
{
    // Add 0x20 to the bytes in 'A'..'Z', eight at a time (no byte carries into another).
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const std::uint64_t low7 = word & ~kHigh;
    const std::uint64_t atLeastA = (low7 + (0x80 - 'A') * kOnes) & kHigh;
    const std::uint64_t aboveZ = (low7 + (0x80 - 'Z' - 1) * kOnes) & kHigh;
    const std::uint64_t upper = atLeastA & ~aboveZ & ~word;
    return word + (upper >> 2);
}

template<typename Item>
void loadChunk(Item &item, const char *block, std::size_t depth)
{
    const std::size_t rest = item.size - depth;
    const char *const bytes = item.bytes(block) + depth;
    std::uint64_t chunk = 0;
    if (rest >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        chunk = __builtin_bswap64(foldWord(word));
    } else {
        for (std::size_t i = 0; i < rest; ++i)
            chunk |= std::uint64_t{kFolded[static_cast<unsigned char>(bytes[i])]} << (56 - 8 * i);
    }
    item.chunk = chunk;
}

// Digits 0-7 are the bytes of the chunk, most significant first; digit 8 is
// the number of bytes left, so that of two links equal so far the one that
// ends first goes first.
template<typename Item>
unsigned digitOf(const Item &item, int digit, std::size_t depth)
{
    return digit < 8 ? static_cast<unsigned>(item.chunk >> (56 - 8 * digit)) & 0xFF : restOf(item, depth);
}

// Ranges this short are sorted by comparison rather than spread into buckets.
constexpr std::size_t kSmallRange = 48;

// Sorts `items`, each with its chunk at depth 0 loaded, whose bytes are
// found through `block`.
template<typename Item>
void sortItems(Item *const items, const std::size_t count, const char *const block)
{

    // A range of items that agree with each other on everything before
    // `digit` of the chunk loaded at `depth`. Items are spread into buckets in
    // place, which does not keep their order; equal links are put back in the
    // order they were added once they are known to be equal.
    struct Range {
        std::size_t begin;
        std::size_t end;
        std::size_t depth;
        int digit;
    };
    std::vector<Range> pending{{0, count, 0, 0}};
    const auto deeper = [&](std::size_t begin, std::size_t end, std::size_t depth) {
        // Equal on all eight bytes and longer than them: order by the next eight.
        for (std::size_t i = begin; i < end; ++i) {
            if (i + 24 < end)
                __builtin_prefetch(items[i + 24].bytes(block) + depth + 8);
            loadChunk(items[i], block, depth + 8);
        }
        pending.push_back({begin, end, depth + 8, 0});
    };

    const auto byIndex = [](const Item &a, const Item &b) { return a.order() < b.order(); };
    std::array<std::size_t, 256> counts;
    while (!pending.empty()) {
        Range range = pending.back();
        pending.pop_back();
        Item *const first = items + range.begin;
        const std::size_t size = range.end - range.begin;

        const std::size_t depth = range.depth;
        if (size <= kSmallRange) {
            std::sort(first, first + size, [depth](const Item &a, const Item &b) {
                if (a.chunk != b.chunk)
                    return a.chunk < b.chunk;
                if (restOf(a, depth) != restOf(b, depth))
                    return restOf(a, depth) < restOf(b, depth);
                return a.order() < b.order();
            });
            for (std::size_t i = 0; i < size;) {
                std::size_t j = i + 1;
                while (j < size && first[j].chunk == first[i].chunk
                       && restOf(first[j], depth) == restOf(first[i], depth))
                    ++j;
                if (j - i > 1 && restOf(first[i], depth) > 8)
                    deeper(range.begin + i, range.begin + j, range.depth);
                i = j;
            }
            continue;
        }

        // Skip the digits on which the whole range agrees.
        for (;;) {
            counts.fill(0);
            for (std::size_t i = 0; i < size; ++i)
                ++counts[digitOf(first[i], range.digit, depth)];
            if (counts[digitOf(first[0], range.digit, depth)] != size || range.digit == 8)
                break;
            ++range.digit;
        }
        if (range.digit == 8 && counts[digitOf(first[0], 8, depth)] == size) {
            // One length for all: equal links, or all longer than eight bytes.
            if (restOf(first[0], depth) > 8)
                deeper(range.begin, range.end, range.depth);
            else
                std::sort(first, first + size, byIndex);
            continue;
        }

        // Each item goes straight to its bucket, the one it displaces on to its own.
        std::array<std::size_t, 256> heads;
        std::array<std::size_t, 256> ends;
        std::size_t sum = 0;
        for (unsigned bucket = 0; bucket < 256; ++bucket) {
            heads[bucket] = sum;
            sum += counts[bucket];
            ends[bucket] = sum;
        }
        for (unsigned bucket = 0; bucket < 256; ++bucket) {
            while (heads[bucket] < ends[bucket]) {
                Item moving = first[heads[bucket]];
                unsigned target = digitOf(moving, range.digit, depth);
                while (target != bucket) {
                    std::swap(moving, first[heads[target]++]);
                    target = digitOf(moving, range.digit, depth);
                }
                first[heads[bucket]++] = moving;
            }
        }

        std::size_t begin = range.begin;
        for (unsigned bucket = 0; bucket < 256; ++bucket) {
            const std::size_t end = begin + counts[bucket];
            if (counts[bucket] > 1) {
                if (range.digit < 8)
                    pending.push_back({begin, end, range.depth, range.digit + 1});
                else if (bucket > 8)
                    deeper(begin, end, range.depth);
                else
                    std::sort(items + begin, items + end, byIndex);
            }
            begin = end;
        }
    }
}

} // namespace

void sortLinks(std::span<TextView> links)
{
    if (links.size() < 2)
        return;
    if (links.size() >= 0xFFFFFFFFu) {
        std::stable_sort(links.begin(), links.end(), linkLess);
        return;
    }
    const std::size_t count = links.size();
    ScratchVector<SortItem> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (links[i].size() >= 0xFFFFFFFFu) {
            std::stable_sort(links.begin(), links.end(), linkLess);
            return;
        }
        if (i + 16 < count)
            __builtin_prefetch(links[i + 16].data());
        items[i].data = links[i].data();
        items[i].size = static_cast<std::uint32_t>(links[i].size());
        items[i].index = static_cast<std::uint32_t>(i);
        loadChunk(items[i], nullptr, 0);
    }
    sortItems(items.data(), count, nullptr);
    for (std::size_t i = 0; i < count; ++i)
        links[i] = TextView(items[i].data, items[i].size);
}

void sortBlockLinks(const char *block, std::span<BlockLink> links)
{
    for (BlockLink &link : links)
        loadChunk(link, block, 0);
    if (links.size() >= 2)
        sortItems(links.data(), links.size(), block);
}

} // namespace linkgrab

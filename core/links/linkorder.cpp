// SPDX-License-Identifier: MIT
#include "core/links/linkorder.h"
#include "core/links/linkorder_internal.h"

#include "core/support/scratch.h"
#include "core/support/sidebyside.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace linkgrab {

namespace {

// One link while it is sorted, where the links lie too far apart for
// BlockLink's offsets: eight of its folded bytes, from the depth its range
// has reached, and where its bytes are, so that loading the next eight reads
// nothing but them.
struct SortItem {
    std::uint64_t chunk; // eight folded bytes from the current depth, big-endian, zero-padded
    const char *data;
    std::uint32_t size;
    std::uint32_t index; // place in the list as added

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
    } else if (depth >= 8) {
        // The eight bytes that end where the link does are its own: load
        // them and drop those before the depth.
        if (rest > 0) {
            std::uint64_t word;
            std::memcpy(&word, bytes + rest - 8, 8);
            chunk = __builtin_bswap64(foldWord(word)) << (64 - 8 * rest);
        }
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

// The first digit on which items differ, from the bits in which their
// chunks differ from one item's and those in which their lengths do: 9
// where they differ on none.
int differingDigit(std::uint64_t differ, std::uint32_t restDiffers)
{
    if (differ != 0)
        return __builtin_clzll(differ) / 8;
    return restDiffers != 0 ? 8 : 9;
}

// Where the chunks and lengths of items differ, gathered as they are loaded
// at `depth`, in parts that are then put together.
struct Differences {
    std::uint64_t firstChunk = 0;
    std::uint32_t firstRest = 0;
    std::uint64_t chunks = 0;
    std::uint32_t rests = 0;
    bool any = false;

    template<typename Item>
    void add(const Item &item, std::size_t depth)
    {
        const std::uint32_t rest = restOf(item, depth);
        if (!any) {
            firstChunk = item.chunk;
            firstRest = rest;
            any = true;
        }
        chunks |= item.chunk ^ firstChunk;
        rests |= rest ^ firstRest;
    }

    void add(const Differences &other)
    {
        if (!other.any)
            return;
        if (!any) {
            *this = other;
            return;
        }
        chunks |= other.chunks | (other.firstChunk ^ firstChunk);
        rests |= other.rests | (other.firstRest ^ firstRest);
    }

    int digit() const { return differingDigit(chunks, rests); }
};

// Turns the counts of buckets into where each starts: the sum of the counts
// before it.
template<typename Counts>
void countsToStarts(Counts &counts)
{
    typename Counts::value_type sum = 0;
    for (auto &head : counts) {
        const auto count = head;
        head = sum;
        sum += count;
    }
}

// Ranges this short are sorted by comparison rather than spread into buckets.
constexpr std::size_t kSmallRange = 48;

// Ranges of more than this many items, where the spread goes from one list
// into the other, are spread by two digits at once.
constexpr std::size_t kSpreadByTwoDigits = std::size_t(1) << 16;

// Ranges up to this many items, which the cache holds together with a spare
// buffer of their size, are sorted by their whole chunks at once, a digit at a
// time from the last, through the spare buffer (sortCached()); longer ones are
// spread into buckets by their first differing digit, in place.
constexpr std::size_t kSpreadThroughSpare = 8192;

// A range of items that agree with each other on everything before `digit`
// of the chunk loaded at `depth`. With `exact`, `digit` is the first on which
// they differ, 9 when they agree on all. With `inSpare`, the items lie at the
// range's place in the spare list rather than in the list itself.
struct Range {
    std::size_t begin;
    std::size_t end;
    std::size_t depth;
    int digit;
    bool exact;
    bool inSpare;

    std::size_t size() const { return end - begin; }
};

// Items counted by the digit a range is spread by; for each bucket also the
// bits in which its items' chunks and lengths differ, so that each part is
// known to differ first at the digit it is then spread by.
struct Buckets {
    std::array<std::size_t, 256> counts{};
    std::array<std::uint64_t, 256> firstChunk;
    std::array<std::uint64_t, 256> lastChunk;
    std::array<std::uint64_t, 256> differ{};
    std::array<std::uint32_t, 256> firstRest;
    std::array<std::uint32_t, 256> lastRest;
    std::array<std::uint32_t, 256> restDiffers{};

    // With `kFirsts`, also the first chunk and length of each bucket, for add().
    template<bool kFirsts, typename Item>
    void count(const Item *first, std::size_t size, int digit, std::size_t depth)
    {
        for (std::size_t i = 0; i < size; ++i) {
            const Item &item = first[i];
            const unsigned bucket = digitOf(item, digit, depth);
            const std::uint32_t rest = restOf(item, depth);
            // The first in a bucket has none before it to differ from.
            const bool seen = counts[bucket]++ != 0;
            differ[bucket] |= seen ? item.chunk ^ lastChunk[bucket] : 0;
            restDiffers[bucket] |= seen ? rest ^ lastRest[bucket] : 0;
            if constexpr (kFirsts) {
                firstChunk[bucket] = seen ? firstChunk[bucket] : item.chunk;
                firstRest[bucket] = seen ? firstRest[bucket] : rest;
            }
            lastChunk[bucket] = item.chunk;
            lastRest[bucket] = rest;
        }
    }

    // Adds the counts of the items that follow those counted here, both
    // counted with their firsts.
    void add(const Buckets &next)
    {
        for (unsigned bucket = 0; bucket < 256; ++bucket) {
            if (next.counts[bucket] == 0)
                continue;
            if (counts[bucket] != 0) {
                differ[bucket] |= next.differ[bucket] | (lastChunk[bucket] ^ next.firstChunk[bucket]);
                restDiffers[bucket] |= next.restDiffers[bucket] | (lastRest[bucket] ^ next.firstRest[bucket]);
            } else {
                firstChunk[bucket] = next.firstChunk[bucket];
                firstRest[bucket] = next.firstRest[bucket];
                differ[bucket] = next.differ[bucket];
                restDiffers[bucket] = next.restDiffers[bucket];
            }
            counts[bucket] += next.counts[bucket];
            lastChunk[bucket] = next.lastChunk[bucket];
            lastRest[bucket] = next.lastRest[bucket];
        }
    }

    int digit(unsigned bucket) const { return differingDigit(differ[bucket], restDiffers[bucket]); }
};

// Sorts ranges of the items, each item with its chunk at the range's depth
// loaded, whose bytes are found through `block`. Long ranges are spread into
// buckets: with a spare list as long as the list, from one into the other in
// the order they lie; without, in place, which does not keep their order.
// Equal links are put back in the order they were added once they are known
// to be equal. A range sorted in the spare list is copied back once it fits
// the cache, so that all end in the list. With a spare list every step keeps
// the order the items lie in, so equal links keep the order they had at the
// start without being put back, and the items' order() is not asked.
template<typename Item>
class Sorter {
public:
    Sorter(Item *items, const char *block, Item *spareList = nullptr)
        : m_items(items)
        , m_spareList(spareList)
        , m_block(block)
    {
    }

    // Sorts `range` and everything it splits into.
    void sort(Range range)
    {
        m_pending.push_back(range);
        while (!m_pending.empty()) {
            const Range next = m_pending.back();
            m_pending.pop_back();
            split(next);
        }
    }

    // Puts the items of `range` in order as far as its depth's chunk and their
    // lengths tell, and leaves the parts that need more in pending().
    void split(Range range)
    {
        const std::size_t size = range.size();
        const std::size_t depth = range.depth;
        if (range.inSpare && size <= kSpreadThroughSpare) {
            std::memcpy(static_cast<void *>(m_items + range.begin), m_spareList + range.begin, size * sizeof(Item));
            range.inSpare = false;
        }
        Item *const first = listOf(range) + range.begin;
        if (size <= kSmallRange) {
            sortSmall(range);
            return;
        }
        const int digit = range.exact ? range.digit : firstDifference(first, size, depth);
        if (digit == 9) {
            // One chunk and one length for all: equal links, or all longer than eight bytes.
            if (restOf(first[0], depth) > 8) {
                deeper(range.begin, range.end, depth, range.inSpare);
            } else {
                if (range.inSpare)
                    std::memcpy(static_cast<void *>(m_items + range.begin), first, size * sizeof(Item));
                if (!m_spareList)
                    std::sort(m_items + range.begin, m_items + range.end, byOrder);
            }
            return;
        }
        if (size <= kSpreadThroughSpare) {
            sortCached(range.begin, range.end, depth, digit);
            return;
        }
        if (m_spareList && size > kSpreadByTwoDigits && digit < 7) {
            spreadByTwoDigits(range, digit);
            return;
        }
        Buckets buckets;
        buckets.count<false>(first, size, digit, depth);
        if (m_spareList) {
            // Into the other list, each bucket in the order its items lie.
            const bool toSpare = !range.inSpare;
            Item *const target = (toSpare ? m_spareList : m_items) + range.begin;
            std::array<std::size_t, 256> heads = buckets.counts;
            countsToStarts(heads);
            for (std::size_t i = 0; i < size; ++i)
                target[heads[digitOf(first[i], digit, depth)]++] = first[i];
            addParts(range, buckets, toSpare);
            return;
        }
        const std::array<std::size_t, 256> &counts = buckets.counts;
        std::array<std::size_t, 256> heads;
        std::array<std::size_t, 256> ends;
        std::size_t sum = 0;
        for (unsigned bucket = 0; bucket < 256; ++bucket) {
            heads[bucket] = sum;
            sum += counts[bucket];
            ends[bucket] = sum;
        }
        // Each item goes straight to its bucket, the one it displaces on to its own.
        // Each bucket is filled front to back: ask for its items a little ahead.
        constexpr std::size_t kAhead = 16;
        for (unsigned bucket = 0; bucket < 256; ++bucket) {
            while (heads[bucket] < ends[bucket]) {
                Item moving = first[heads[bucket]];
                unsigned target = digitOf(moving, digit, depth);
                while (target != bucket) {
                    if (heads[target] + kAhead < size)
                        __builtin_prefetch(first + heads[target] + kAhead, 1);
                    std::swap(moving, first[heads[target]++]);
                    target = digitOf(moving, digit, depth);
                }
                first[heads[bucket]++] = moving;
            }
        }

        addParts(range, buckets, false);
    }

    // The parts of `range` once spread into `buckets`, in the spare list or
    // in the list, to be sorted further: each of more than one item goes to
    // pending(); one alone is in its place, once in the list.
    void addParts(const Range &range, const Buckets &buckets, bool inSpare)
    {
        std::size_t begin = range.begin;
        for (unsigned bucket = 0; bucket < 256; ++bucket) {
            const std::size_t end = begin + buckets.counts[bucket];
            if (buckets.counts[bucket] > 1)
                m_pending.push_back({begin, end, range.depth, buckets.digit(bucket), true, inSpare});
            else if (buckets.counts[bucket] == 1 && inSpare)
                m_items[begin] = m_spareList[begin];
            begin = end;
        }
    }

    std::vector<Range> &pending() { return m_pending; }

private:
    // Spreads a long range by `digit` and the next at once, 65536 buckets,
    // into the other list: one count and one move where a digit at a time
    // takes two of each. Where each part differs first is found when it is
    // taken, a pass that costs less than a spread.
    void spreadByTwoDigits(const Range &range, int digit)
    {
        const Item *const first = listOf(range) + range.begin;
        const std::size_t size = range.size();
        const bool toSpare = !range.inSpare;
        Item *const target = (toSpare ? m_spareList : m_items) + range.begin;
        const int shift = 48 - 8 * digit;
        m_heads.assign(std::size_t(1) << 16, 0);
        for (std::size_t i = 0; i < size; ++i)
            ++m_heads[(first[i].chunk >> shift) & 0xFFFF];
        countsToStarts(m_heads);
        for (std::size_t i = 0; i < size; ++i)
            target[m_heads[(first[i].chunk >> shift) & 0xFFFF]++] = first[i];
        // Each head is now where its bucket ends.
        std::size_t begin = range.begin;
        for (const std::uint32_t head : m_heads) {
            const std::size_t end = range.begin + head;
            if (end - begin > 1)
                m_pending.push_back({begin, end, range.depth, 0, false, toSpare});
            else if (end - begin == 1 && toSpare)
                m_items[begin] = m_spareList[begin];
            begin = end;
        }
    }

    static bool byOrder(const Item &a, const Item &b) { return a.order() < b.order(); }

    // The first digit on which the items differ, 9 if on none. One pass that
    // does no more than compare, where counting each digit in turn would take
    // a pass for every digit the items share.
    static int firstDifference(const Item *first, std::size_t size, std::size_t depth)
    {
        const std::uint64_t chunk = first[0].chunk;
        const std::uint32_t rest = restOf(first[0], depth);
        std::uint64_t differ = 0;
        std::uint32_t restDiffers = 0;
        for (std::size_t i = 1; i < size; ++i) {
            differ |= first[i].chunk ^ chunk;
            restDiffers |= restOf(first[i], depth) ^ rest;
        }
        return differingDigit(differ, restDiffers);
    }

    Item *listOf(const Range &range) const { return range.inSpare ? m_spareList : m_items; }

    // Equal on all eight bytes and longer than them: order by the next eight.
    void deeper(std::size_t begin, std::size_t end, std::size_t depth, bool inSpare = false)
    {
        Item *const first = (inSpare ? m_spareList : m_items) + begin;
        const std::size_t size = end - begin;
        constexpr std::size_t kAhead = 64;
        for (std::size_t i = 0; i < size; ++i) {
            if (i + kAhead < size)
                __builtin_prefetch(first[i + kAhead].bytes(m_block) + depth + 8);
            loadChunk(first[i], m_block, depth + 8);
        }
        if (size <= kSmallRange)
            m_pending.push_back({begin, end, depth + 8, 0, false, inSpare});
        else
            m_pending.push_back({begin, end, depth + 8, firstDifference(first, size, depth + 8), true, inSpare});
    }

    // Sorts a range that the cache holds, whose items agree on every digit
    // before `firstDigit`, by their chunks and lengths: one pass counts every
    // digit from there on, then one stable pass through the spare buffer for
    // each digit on which they differ, the last digit first. Items that are
    // then alike go deeper, or, as equal links, back in the order added.
    void sortCached(std::size_t begin, std::size_t end, std::size_t depth, int firstDigit)
    {
        Item *const first = m_items + begin;
        const std::size_t size = end - begin;
        const auto from = static_cast<std::size_t>(firstDigit);
        std::array<std::array<std::uint32_t, 256>, 9> counts;
        for (std::size_t digit = from; digit < 9; ++digit)
            counts[digit].fill(0);
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint64_t chunk = first[i].chunk;
            for (std::size_t digit = from; digit < 8; ++digit)
                ++counts[digit][(chunk >> (56 - 8 * digit)) & 0xFF];
            ++counts[8][restOf(first[i], depth)];
        }
        if (m_spare.size() < size)
            m_spare.resize(kSpreadThroughSpare);
        Item *source = first;
        Item *target = m_spare.data();
        for (std::size_t digit = 9; digit-- > from;) {
            const int shown = static_cast<int>(digit);
            std::array<std::uint32_t, 256> &heads = counts[digit];
            if (heads[digitOf(source[0], shown, depth)] == size)
                continue; // the same for all
            countsToStarts(heads);
            for (std::size_t i = 0; i < size; ++i)
                target[heads[digitOf(source[i], shown, depth)]++] = source[i];
            std::swap(source, target);
        }
        if (source != first)
            std::memcpy(static_cast<void *>(first), source, size * sizeof(Item));

        for (std::size_t i = 0; i < size;) {
            std::size_t j = i + 1;
            while (j < size && first[j].chunk == first[i].chunk && restOf(first[j], depth) == restOf(first[i], depth))
                ++j;
            if (j - i > 1) {
                if (restOf(first[i], depth) > 8)
                    deeper(begin + i, begin + j, depth);
                else if (!m_spareList)
                    std::sort(first + i, first + j, byOrder);
            }
            i = j;
        }
    }

    void sortSmall(Range range)
    {
        Item *const first = m_items + range.begin;
        const std::size_t size = range.size();
        const std::size_t depth = range.depth;
        if (m_spareList) {
            // By insertion, which keeps the order of equal items.
            for (std::size_t i = 1; i < size; ++i) {
                const Item item = first[i];
                const std::uint32_t rest = restOf(item, depth);
                std::size_t j = i;
                for (; j > 0; --j) {
                    const Item &before = first[j - 1];
                    if (before.chunk < item.chunk || (before.chunk == item.chunk && restOf(before, depth) <= rest))
                        break;
                    first[j] = before;
                }
                first[j] = item;
            }
        } else {
            std::sort(first, first + size, [depth](const Item &a, const Item &b) {
                if (a.chunk != b.chunk)
                    return a.chunk < b.chunk;
                if (restOf(a, depth) != restOf(b, depth))
                    return restOf(a, depth) < restOf(b, depth);
                return a.order() < b.order();
            });
        }
        for (std::size_t i = 0; i < size;) {
            std::size_t j = i + 1;
            while (j < size && first[j].chunk == first[i].chunk && restOf(first[j], depth) == restOf(first[i], depth))
                ++j;
            if (j - i > 1 && restOf(first[i], depth) > 8)
                deeper(range.begin + i, range.begin + j, depth);
            i = j;
        }
    }

    Item *m_items;
    Item *m_spareList;
    const char *m_block;
    std::vector<Range> m_pending;
    std::vector<Item> m_spare;
    std::vector<std::uint32_t> m_heads; // spreadByTwoDigits()'s
};

// Spreads the whole list by `digit` into the spare list on two threads: each
// counts its half, then moves its half, the first half's items going first
// in each bucket, so that the buckets keep the order of the list. Returns
// the parts to be sorted further.
template<typename Item>
std::vector<Range> splitInHalves(Item *const items, Item *const spareList, const std::size_t count,
                                 const char *const block, const std::size_t depth, int digit)
{
    const std::size_t half = count / 2;
    std::array<Buckets, 2> halves;
    extractor::inTwoParts(count, half, [&](std::size_t begin, std::size_t end) {
        // Counted apart from the other half's and stored once.
        Buckets buckets;
        buckets.count<true>(items + begin, end - begin, digit, depth);
        halves[begin == 0 ? 0 : 1] = buckets;
    });
    std::array<std::array<std::size_t, 256>, 2> heads;
    std::size_t sum = 0;
    for (unsigned bucket = 0; bucket < 256; ++bucket) {
        heads[0][bucket] = sum;
        heads[1][bucket] = sum + halves[0].counts[bucket];
        sum += halves[0].counts[bucket] + halves[1].counts[bucket];
    }
    extractor::inTwoParts(count, half, [&](std::size_t begin, std::size_t end) {
        std::array<std::size_t, 256> next = heads[begin == 0 ? 0 : 1];
        for (std::size_t i = begin; i < end; ++i)
            spareList[next[digitOf(items[i], digit, depth)]++] = items[i];
    });
    halves[0].add(halves[1]);
    Sorter<Item> sorter(items, block, spareList);
    sorter.addParts({0, count, depth, digit, true, false}, halves[0], true);
    return std::move(sorter.pending());
}

// Sorts `items`, each with its chunk at depth 0 loaded, whose bytes are
// found through `block`, and which differ first at `digit`. With
// `spareList`, room for as many items, long ranges are spread from one list
// into the other, and the first spread of a long list is shared by two
// threads.
template<typename Item>
void sortItems(Item *const items, const std::size_t count, const char *const block, int digit,
               Item *const spareList = nullptr)
{
    if (extractor::halfwayPoint(count) == count) { // a short list, or one core
        Sorter<Item>(items, block, spareList).sort({0, count, 0, digit, true, false});
        return;
    }
    // Links that all begin alike (one site's addresses) are loaded deeper in
    // two halves side by side until they differ, rather than by one thread.
    std::size_t depth = 0;
    while (digit == 9 && restOf(items[0], depth) > 8) {
        std::array<Differences, 2> differences;
        extractor::inTwoParts(count, count / 2, [&](std::size_t begin, std::size_t end) {
            constexpr std::size_t kAhead = 64;
            Differences found;
            for (std::size_t i = begin; i < end; ++i) {
                if (i + kAhead < end)
                    __builtin_prefetch(items[i + kAhead].bytes(block) + depth + 8);
                loadChunk(items[i], block, depth + 8);
                found.add(items[i], depth + 8);
            }
            differences[begin == 0 ? 0 : 1] = found;
        });
        differences[0].add(differences[1]);
        depth += 8;
        digit = differences[0].digit();
    }
    const Range all{0, count, depth, digit, true, false};
    // Two threads take ranges from one heap, the largest first. A range of
    // more than a share is split by the one that takes it, and its parts go
    // back on the heap; any other is sorted whole. A thread that finds the
    // heap empty waits while the other may still add to it.
    const std::size_t share = std::max<std::size_t>(count / 32, kSmallRange);
    const auto smaller = [](const Range &a, const Range &b) { return a.size() < b.size(); };
    std::vector<Range> shared{all};
    if (spareList && digit < 9) {
        shared = splitInHalves(items, spareList, count, block, depth, digit);
        std::make_heap(shared.begin(), shared.end(), smaller);
    }
    std::mutex lock;
    std::condition_variable added;
    int splitting = 0;
    const auto work = [&] {
        Sorter<Item> sorter(items, block, spareList);
        std::vector<Range> &pending = sorter.pending();
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            added.wait(held, [&] { return !shared.empty() || splitting == 0; });
            if (shared.empty())
                break;
            std::pop_heap(shared.begin(), shared.end(), smaller);
            const Range range = shared.back();
            shared.pop_back();
            if (range.size() <= share) {
                held.unlock();
                sorter.sort(range);
                held.lock();
                continue;
            }
            ++splitting;
            held.unlock();
            try {
                sorter.split(range);
            } catch (...) {
                held.lock();
                --splitting;
                added.notify_all();
                throw;
            }
            held.lock();
            --splitting;
            for (const Range &part : pending) {
                shared.push_back(part);
                std::push_heap(shared.begin(), shared.end(), smaller);
            }
            pending.clear();
            added.notify_all();
        }
    };
    extractor::sideBySide(extractor::Threads::two, work, work);
}

// Runs `work(begin, end)` over [0, count), on a long list in two halves side by side.
template<typename Work>
void inHalves(std::size_t count, const Work &work)
{
    extractor::inTwoParts(count, extractor::halfwayPoint(count), work);
}

// Makes the item of each of `links` with make(i), loads its chunk at depth 0
// and gives it to store(i, item), after which the view may be written over;
// a long list in two halves side by side. Returns the first digit on which
// the items differ.
template<typename Item, typename Make, typename Store>
int loadItems(std::span<const TextView> links, const char *block, const Make &make, const Store &store)
{
    std::array<Differences, 2> differences;
    inHalves(links.size(), [&](std::size_t begin, std::size_t end) {
        // Gathered here, apart from the other half's, and stored once.
        Differences found;
        for (std::size_t i = begin; i < end; ++i) {
            if (i + 16 < end)
                __builtin_prefetch(links[i + 16].data());
            Item item = make(i);
            loadChunk(item, block, 0);
            found.add(item, 0);
            store(i, item);
        }
        differences[begin == 0 ? 0 : 1] = found;
    });
    differences[0].add(differences[1]);
    return differences[0].digit();
}

// sortLinks() of `links` held as items that `make(i)` makes of each, whose
// bytes are found through `block`: sorted with a spare list, so that equal
// links keep their order. Items the size of a view take the views' own
// memory for the spare list, each in the place of the view it was made of,
// and the views are made again from them at the end: the sort then needs
// no more fresh memory than the items.
template<typename Item, typename Make>
void sortViews(std::span<TextView> links, const char *block, const Make &make)
{
    constexpr bool kSpareInViews = sizeof(Item) == sizeof(TextView) && alignof(Item) <= alignof(TextView);
    const std::size_t count = links.size();
    ScratchVector<Item> items(count);
    ScratchVector<Item> ownSpareList(kSpareInViews ? 0 : count);
    const int digit = loadItems<Item>(links, block, make, [&](std::size_t i, const Item &item) {
        items[i] = item;
        if constexpr (kSpareInViews)
            ::new (static_cast<void *>(links.data() + i)) Item; // the view is read: its place is the spare's
    });
    Item *const spareList = kSpareInViews ? std::launder(reinterpret_cast<Item *>(links.data())) : ownSpareList.data();
    sortItems(items.data(), count, block, digit, spareList);
    inHalves(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            ::new (static_cast<void *>(links.data() + i)) TextView(items[i].bytes(block), items[i].size);
    });
}

} // namespace

// A radix sort on the folded bytes, eight of them loaded at a time, so that each
// link's bytes are read once per eight bytes of common prefix rather than once
// per comparison, as std::stable_sort would.
void sortLinks(std::span<TextView> links)
{
    if (links.size() < 2)
        return;
    const std::size_t count = links.size();
    // Where the links lie: when all lie within 4 GiB, each is held as an
    // offset from the lowest, in 16 bytes rather than 24.
    struct Extent {
        std::uintptr_t low = UINTPTR_MAX;
        std::uintptr_t high = 0;
        bool tooLong = false;
    };
    std::array<Extent, 2> extents;
    inHalves(count, [&](std::size_t begin, std::size_t end) {
        Extent found;
        for (std::size_t i = begin; i < end; ++i) {
            const auto at = reinterpret_cast<std::uintptr_t>(links[i].data());
            found.low = std::min(found.low, at);
            found.high = std::max(found.high, at + links[i].size());
            found.tooLong = found.tooLong || links[i].size() >= 0xFFFFFFFFu;
        }
        extents[begin == 0 ? 0 : 1] = found;
    });
    if (count >= 0xFFFFFFFFu || extents[0].tooLong || extents[1].tooLong) {
        std::stable_sort(links.begin(), links.end(), linkLess);
        return;
    }
    const std::uintptr_t low = std::min(extents[0].low, extents[1].low);
    const std::uintptr_t high = std::max(extents[0].high, extents[1].high);
    if (high - low < 0xFFFFFFFFu) {
        const char *const block = links[0].data() - (reinterpret_cast<std::uintptr_t>(links[0].data()) - low);
        sortViews<BlockLink>(links, block, [&](std::size_t i) {
            return BlockLink{0, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(links[i].data()) - low),
                             static_cast<std::uint32_t>(links[i].size())};
        });
    } else {
        sortViews<SortItem>(links, nullptr, [&](std::size_t i) {
            return SortItem{0, links[i].data(), static_cast<std::uint32_t>(links[i].size()),
                            static_cast<std::uint32_t>(i)};
        });
    }
}

std::span<TextLink> sortLinksInText(const char *text, std::span<TextView> links, std::size_t secondRun)
{
    static_assert(sizeof(TextLink) == sizeof(TextView) && alignof(TextLink) <= alignof(TextView));
    const auto make = [&](std::size_t i) {
        const auto offset = static_cast<std::uint32_t>(links[i].data() - text);
        return TextLink{0, i < secondRun ? offset : offset | TextLink::kSecondRun,
                        static_cast<std::uint32_t>(links[i].size())};
    };
    const int digit = loadItems<TextLink>(links, text, make, [&](std::size_t i, const TextLink &link) {
        ::new (static_cast<void *>(links.data() + i)) TextLink(link); // the view is read: its place is the link's
    });
    TextLink *const items = std::launder(reinterpret_cast<TextLink *>(links.data()));
    if (links.size() >= 2)
        sortItems(items, links.size(), text, digit);
    return {items, links.size()};
}

void sortBlockLinks(const char *block, std::span<BlockLink> links)
{
    std::array<Differences, 2> differences;
    inHalves(links.size(), [&](std::size_t begin, std::size_t end) {
        Differences found;
        for (std::size_t i = begin; i < end; ++i) {
            loadChunk(links[i], block, 0);
            found.add(links[i], 0);
        }
        differences[begin == 0 ? 0 : 1] = found;
    });
    differences[0].add(differences[1]);
    if (links.size() >= 2)
        sortItems(links.data(), links.size(), block, differences[0].digit());
}

} // namespace linkgrab

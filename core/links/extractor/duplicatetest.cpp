// SPDX-License-Identifier: MIT
#include "duplicatetest.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_set>

namespace linkgrab::extractor {

namespace {

/// A value as the duplicate test groups it: its start and size stay in the
/// value lists, read by its index where its half hash matches another's.
struct BucketEntry {
    std::uint32_t hash;  // low half: independent of the bucket bits
    std::uint32_t index; // in the run
};

/// Slots of a bucket's table packed into words: 1 + an entry's place in the
/// bucket in the low half (0: free), the top bits of its half hash above. A
/// bucket of fewer than 65535 entries takes 32-bit words, which halves its
/// table (64 KiB for 4096 entries, within the second-level cache and mostly
/// the first); a larger one 64-bit words.
template<typename Word>
struct PackedSlots {
    static constexpr int kPlaceBits = 4 * sizeof(Word);
    static constexpr Word kPlaceMask = (Word(1) << kPlaceBits) - 1;
    static constexpr std::size_t kMaxEntries = kPlaceMask;

    static Word tag(std::uint32_t hash) { return (Word(hash) << (2 * kPlaceBits - 32)) & ~kPlaceMask; }
};

/// Sets matches[e] to 1 + the place of the first entry before e with the same
/// half hash for which `same` holds, or 0 when there is none, and
/// lists in `matched` the places e that have such an entry. The low bits of
/// the half hash choose the slot; the table has room for four times the
/// entries.
template<typename Word, typename Same>
void matchBucket(const BucketEntry *bucket, std::size_t size, std::vector<Word> &slots, std::uint32_t *matches,
                 std::vector<std::uint32_t> &matched, Same &&same)
{
    matched.clear();
    using Slots = PackedSlots<Word>;
    std::size_t capacity = 16;
    while (capacity < 4 * size)
        capacity *= 2;
    const std::size_t mask = capacity - 1;
    slots.assign(capacity, 0);
    for (std::size_t e = 0; e < size; ++e) {
        const BucketEntry entry = bucket[e];
        const Word tag = Slots::tag(entry.hash);
        for (std::size_t at = entry.hash & mask;; at = (at + 1) & mask) {
            Word &slot = slots[at];
            if (slot == 0) {
                slot = tag | static_cast<Word>(e + 1);
                matches[e] = 0;
                break;
            }
            if ((slot & ~Slots::kPlaceMask) == tag) {
                const auto place = static_cast<std::uint32_t>(slot & Slots::kPlaceMask);
                const BucketEntry &seen = bucket[place - 1];
                if (seen.hash == entry.hash && same(seen, entry)) {
                    matches[e] = place;
                    matched.push_back(static_cast<std::uint32_t>(e));
                    break;
                }
            }
        }
    }
}

/// Asks for the bytes of `value`, in `source`, that hashing or comparing it
/// reads first: 32 from its start, or up to its first 64.
inline void prefetchValue(const char *source, const Value &value)
{
    const char *data = source + value.start;
    __builtin_prefetch(data);
    __builtin_prefetch(data + std::clamp<std::uint32_t>(value.size, 32, 64) - 1);
}

/// The value hash under a key, for a set of views.
struct KeyedHash {
    const HashKey &key;
    std::size_t operator()(TextView value) const { return hashValue(value, value.data() + value.size(), key); }
};

// Buckets by the top `bits` bits of the values' hashes, about 4096 values
// each. A bucket holds its "SRC" values, then its "HREF" ones: `starts` says
// where each bucket begins in the entries (and, last, where they end),
// `srcNext` and `hrefNext` where its next value of each list goes.
struct BucketLayout {
    int bits = 0;
    std::size_t buckets = 1;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> srcNext;
    std::vector<std::size_t> hrefNext;

    std::size_t of(std::uint64_t hashed) const
    {
        return bits == 0 ? std::size_t(0) : static_cast<std::size_t>(hashed >> (64 - bits));
    }
};

BucketLayout layBuckets(const ValueList &src, const ValueList &href)
{
    const std::size_t count = src.size() + href.size();
    BucketLayout layout;
    while (layout.bits < kMaxBucketBits && (count >> layout.bits) > 4096)
        ++layout.bits;
    layout.buckets = std::size_t(1) << layout.bits;
    layout.starts.assign(layout.buckets + 1, 0);
    layout.srcNext.assign(layout.buckets, 0);
    layout.hrefNext.assign(layout.buckets, 0);
    for (std::size_t top = 0; top < (std::size_t(1) << kMaxBucketBits); ++top) {
        const std::size_t b = top >> (kMaxBucketBits - layout.bits);
        layout.srcNext[b] += src.count(top);
        layout.hrefNext[b] += href.count(top);
    }
    for (std::size_t b = 0; b < layout.buckets; ++b) {
        layout.starts[b + 1] = layout.starts[b] + layout.srcNext[b] + layout.hrefNext[b];
        layout.hrefNext[b] = layout.starts[b] + layout.srcNext[b];
        layout.srcNext[b] = layout.starts[b];
    }
    return layout;
}

// True when the bytes of every pair a bucket matched by half hashes are the
// same (`same`): entry `matched[k]` of `bucket` and the one before it that
// `matches` names. A pair's values are asked for some pairs ahead, and then
// their bytes, which lie anywhere in the text, half as far ahead.
template<typename ValueAt, typename Same>
inline bool sameMatchedPairs(const char *source, const BucketEntry *bucket, const std::uint32_t *matches,
                             const std::vector<std::uint32_t> &matched, const ValueAt &valueAt, const Same &same)
{
    constexpr std::size_t kAhead = 16;
    constexpr std::size_t kRing = 4 * kAhead; // a power of 2 beyond 2 * kAhead
    const Value *asked[kRing][2];
    Value read[kRing][2];
    const std::size_t n = matched.size();
    const auto ask = [&](std::size_t k) {
        const std::uint32_t e = matched[k];
        const Value *seen = &valueAt(bucket[matches[e] - 1].index);
        const Value *entry = &valueAt(bucket[e].index);
        __builtin_prefetch(seen);
        __builtin_prefetch(entry);
        asked[k % kRing][0] = seen;
        asked[k % kRing][1] = entry;
    };
    const auto askBytes = [&](std::size_t k) {
        for (int side = 0; side < 2; ++side) {
            const Value value = *asked[k % kRing][side];
            prefetchValue(source, value);
            read[k % kRing][side] = value;
        }
    };
    for (std::size_t k = 0; k < std::min(n, 2 * kAhead); ++k)
        ask(k);
    for (std::size_t k = 0; k < std::min(n, kAhead); ++k)
        askBytes(k);
    bool allSame = true;
    for (std::size_t k = 0; k < n && allSame; ++k) {
        if (k + 2 * kAhead < n)
            ask(k + 2 * kAhead);
        if (k + kAhead < n)
            askBytes(k + kAhead);
        allSame = same(read[k % kRing][0], read[k % kRing][1]);
    }
    return allSame;
}

} // namespace

// The values are first hashed again and spread over buckets by the top bits
// of their hashes, keeping their order, each as its half hash and its place
// in the run; each bucket then gets a table small enough for the cache. On a
// large page a single table would miss the cache at nearly every probe. What
// remains are the byte comparisons of likely duplicates, which lie anywhere in
// the source, as do their starts and sizes in the value lists. On two threads
// each thread spreads one pass's list, whichever it finds left, and the
// threads then share out the buckets; the calling thread may first have other
// work.
FirstMarks markFirsts(TextView source, const ValueList &src, const ValueList &href, const ValueHash &hash,
                      Threads threads, const std::function<void()> &meanwhile, std::size_t *byteCompares)
{
    const std::size_t count = src.size() + href.size();
    const char *const textEnd = source.data() + source.size();
    BucketLayout layout = layBuckets(src, href);
    const std::size_t buckets = layout.buckets;
    const std::vector<std::size_t> &starts = layout.starts;
    ScratchVector<BucketEntry> entries(count);
    const auto spread = [&](const ValueList &values, std::vector<std::size_t> &next, std::uint32_t index) {
        // The values' bytes are read again, in the order of the text: asked
        // for some values ahead, they are in the cache when they are hashed.
        constexpr std::size_t kAhead = 64;
        values.forEachBlock([&](std::span<const Value> block) {
            for (std::size_t i = 0; i < block.size(); ++i) {
                if (i + kAhead < block.size())
                    prefetchValue(source.data(), block[i + kAhead]);
                const Value value = block[i];
                const std::uint64_t hashed = hash(source, value);
                entries[next[layout.of(hashed)]++] = BucketEntry{static_cast<std::uint32_t>(hashed), index++};
            }
        });
    };
    // Spreads the lists no thread has taken, then waits until both are spread.
    std::atomic<int> nextList{0};
    std::atomic<int> listsSpread{0};
    const auto spreadLists = [&] {
        for (int list = nextList.fetch_add(1); list < 2; list = nextList.fetch_add(1)) {
            if (list == 0)
                spread(src, layout.srcNext, 0);
            else
                spread(href, layout.hrefNext, static_cast<std::uint32_t>(src.size()));
            listsSpread.fetch_add(1, std::memory_order_release);
            listsSpread.notify_all();
        }
        for (int done = listsSpread.load(std::memory_order_acquire); done < 2;
             done = listsSpread.load(std::memory_order_acquire))
            listsSpread.wait(done, std::memory_order_acquire);
    };

    const auto valueAt = [&src, &href, srcSize = src.size()](std::uint32_t index) -> const Value & {
        return index < srcSize ? src[index] : href[index - srcSize];
    };
    // The buckets go out a few at a time to whichever thread asks: the cores
    // here need not be equally fast.
    constexpr std::size_t kBucketsAtATime = 4;
    std::atomic<std::size_t> nextBucket{0};
    std::atomic<bool> abandoned{false}; // by the calling thread, whose `meanwhile` threw
    // Returns the byte comparisons it made.
    const auto matchBuckets = [&](FirstMarks &first) {
        std::size_t compares = 0;
        const auto sameValues = [&](const Value &a, const Value &b) {
            if (a.size != b.size)
                return false;
            ++compares;
            return sameBytes(source.data() + a.start, source.data() + b.start, b.size, textEnd);
        };
        const auto sameEntries = [&](const BucketEntry &seen, const BucketEntry &entry) {
            return sameValues(valueAt(seen.index), valueAt(entry.index));
        };
        std::vector<std::uint32_t> narrowSlots;
        std::vector<std::uint64_t> wideSlots;
        std::vector<std::uint32_t> matches; // per entry of a bucket: 1 + the place of the one it matched, or 0
        std::vector<std::uint32_t> matched; // the places of the entries that matched one before them
        const auto matchOne = [&](std::size_t b) {
            const BucketEntry *bucket = entries.data() + starts[b];
            const std::size_t size = starts[b + 1] - starts[b];
            const auto match = [&](bool compareBytes) {
                const auto same = [&](const BucketEntry &seen, const BucketEntry &entry) {
                    return !compareBytes || sameEntries(seen, entry);
                };
                if (size < PackedSlots<std::uint32_t>::kMaxEntries)
                    matchBucket(bucket, size, narrowSlots, matches.data(), matched, same);
                else
                    matchBucket(bucket, size, wideSlots, matches.data(), matched, same);
            };
            matches.resize(size);
            match(false);
            // Then the bytes of every match. Should a pair differ (their half
            // hashes collide), the bucket is matched again comparing bytes.
            if (!sameMatchedPairs(source.data(), bucket, matches.data(), matched, valueAt, sameValues))
                match(true);
            for (std::size_t e = 0; e < size; ++e)
                first.mark(bucket[e].index, matches[e] == 0);
        };
        for (std::size_t group = nextBucket.fetch_add(kBucketsAtATime); group < buckets && !abandoned;
             group = nextBucket.fetch_add(kBucketsAtATime)) {
            for (std::size_t b = group; b < std::min(group + kBucketsAtATime, buckets); ++b)
                matchOne(b);
        }
        return compares;
    };
    // Each thread marks in a set of marks of its own: words that two threads
    // write at random would keep moving their cache lines between them.
    FirstMarks first(count);
    FirstMarks secondFirst(threads == Threads::two ? count : 0);
    std::size_t compares[2] = {0, 0}; // each written once, at its thread's end
    // The calling thread does `meanwhile` first. Either thread spreads either
    // list, and once both are spread takes buckets.
    sideBySide(
        threads,
        [&] {
            if (meanwhile) {
                try {
                    meanwhile();
                } catch (...) {
                    abandoned = true;
                    throw;
                }
            }
            spreadLists();
            compares[0] = matchBuckets(first);
        },
        [&] {
            spreadLists();
            compares[1] = matchBuckets(threads == Threads::two ? secondFirst : first);
        });
    if (threads == Threads::two)
        first.add(secondFirst);
    if (byteCompares)
        *byteCompares = compares[0] + compares[1];
    return first;
}

LinkViews keepFirstOfEach(TextView source, ValueList &src, ValueList &href, const ValueHash &hash, Threads threads,
                          const std::function<void()> &meanwhile)
{
    const FirstMarks first = markFirsts(source, src, href, hash, threads, meanwhile);
    // Room for the firsts only: the list outlives the run's temporaries, and
    // of a page's values often half or more are repeats.
    LinkViews links;
    links.reserve(first.marked());
    std::size_t i = 0;
    const auto keepFirsts = [&](const Value &value) {
        if (first[i++])
            links.push_back(source.substr(value.start, value.size));
    };
    src.drain(keepFirsts);
    href.drain(keepFirsts);
    return links;
}

LinkViews keepFirstOfEach(LinkViews src, const LinkViews &href, const HashKey &key)
{
    LinkViews links = std::move(src);
    links.insert(links.end(), href.begin(), href.end());
    std::unordered_set<TextView, KeyedHash> seen(0, KeyedHash{key});
    std::erase_if(links, [&seen](TextView value) { return !seen.insert(value).second; });
    return links;
}

} // namespace linkgrab::extractor

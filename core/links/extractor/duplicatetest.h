// SPDX-License-Identifier: MIT
// The duplicate test: of each set of equal values of a run, the first. Values
// are grouped in buckets by their hashes, each bucket matched in a table that
// stays near the core, and every match is confirmed by comparing bytes.
#pragma once

#include "core/links/linkextractor.h"
#include "core/support/machine.h"
#include "core/support/scratch.h"
#include "core/support/sidebyside.h"
#include "core/text/text.h"
#include "valuehash.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace linkgrab::extractor {

/// A value of a run as an offset into the source (less than 4 GiB). Its hash
/// is not kept: it is taken again where it is needed, from the value's bytes.
struct Value {
    std::uint32_t start;
    std::uint32_t size;
};

/// How a run hashes its values: under `key`, and'ed with `mask` (all ones
/// but where tests make unequal values share hashes). Every hash of one run
/// must be taken with the same one.
struct ValueHash {
    const HashKey &key;
    std::uint64_t mask = ~std::uint64_t(0);

    /// The hash of `value`, a view into `source`.
    std::uint64_t operator()(TextView source, const Value &value) const
    {
        return hashValue(TextView(source.data() + value.start, value.size), source.data() + source.size(), key) & mask;
    }
};

/// The last few values of a pass, to drop a value the pass has just had: it
/// can never be the first of its set. A page that repeats one value millions
/// of times (`src="` over and over, each closing the one before) then costs
/// the duplicate test nothing for the repeats. Owned by one thread.
class alignas(kCacheLine) RecentValues {
public:
    /// Values are views into the text [source, textEnd), less than 4 GiB.
    RecentValues(const char *source, const char *textEnd)
        : m_source(source)
        , m_textEnd(textEnd)
    {
        m_recent.fill(Seen{0, Value{0, kNoValue}});
    }

    /// Goes on in [source, textEnd), a text that begins with this one's bytes.
    void extend(const char *source, const char *textEnd)
    {
        m_source = source;
        m_textEnd = textEnd;
    }

    /// True when a value of the same bytes as `value`, whose hash is `hash`,
    /// came before it (of the last few, chosen by the low bits of the hash:
    /// equal values may be missed, unequal ones never match). Remembers
    /// `value` otherwise.
    bool repeats(const Value &value, std::uint64_t hash)
    {
        Seen &recent = m_recent[hash & (kRecent - 1)];
        if (recent.hash == hash && recent.value.size == value.size
            && sameBytes(m_source + recent.value.start, m_source + value.start, value.size, m_textEnd))
            return true;
        recent = Seen{hash, value};
        return false;
    }

private:
    static constexpr std::size_t kRecent = 512;
    static constexpr std::uint32_t kNoValue = 0xFFFFFFFFu; // the size of no value: an empty place

    struct Seen {
        std::uint64_t hash;
        Value value;
    };

    const char *m_source;
    const char *m_textEnd;
    std::array<Seen, kRecent> m_recent;
};

/// Bits of a hash that choose its bucket when values are grouped for the
/// duplicate test (at most).
constexpr int kMaxBucketBits = 12;

/// The values of one pass, in blocks that are never moved: growing copies
/// nothing. Blocks grow from a few kilobytes to 2 MiB, so that a small text
/// takes little memory and a large one whole huge pages. Counts the values by
/// the top bits of their hashes as they come.
class alignas(kCacheLine) ValueList {
public:
    /// Adds `value`, whose hash is `hash`.
    void add(const Value &value, std::uint64_t hash)
    {
        if (m_room == 0)
            addBlock();
        m_blocks.back().push_back(value);
        --m_room;
        ++m_size;
        ++m_counts[hash >> (64 - kMaxBucketBits)];
    }

    std::size_t size() const { return m_size; }
    /// How many values have `topBits` as the top kMaxBucketBits of their hash.
    std::size_t count(std::size_t topBits) const { return m_counts[topBits]; }

    /// The value added `i`-th (from 0; `i` less than size()).
    const Value &operator[](std::size_t i) const
    {
        // Blocks 0 to kDoublings - 1 hold kFirst << b values; the later ones kLargest each.
        if (i < kDoubledValues) {
            const auto b = static_cast<std::size_t>(std::bit_width((i >> kFirstBits) + 1) - 1);
            return m_blocks[b][i - ((kFirst << b) - kFirst)];
        }
        const std::size_t past = i - kDoubledValues;
        return m_blocks[kDoublings + (past >> kLargestBits)][past & (kLargest - 1)];
    }

    /// Calls `f` with each value in order.
    template<typename F>
    void forEach(F &&f) const
    {
        for (const ScratchVector<Value> &block : m_blocks) {
            for (const Value &value : block)
                f(value);
        }
    }

    /// Calls `f` with each value in order, giving back each block once its
    /// values are done; leaves the list empty.
    template<typename F>
    void drain(F &&f)
    {
        for (ScratchVector<Value> &block : m_blocks) {
            for (const Value &value : block)
                f(value);
            ScratchVector<Value>().swap(block);
        }
        m_blocks.clear();
        m_room = 0;
        m_size = 0;
        m_counts.fill(0);
    }

    /// Calls `f` with each block of values in order, as a std::span<const Value>.
    template<typename F>
    void forEachBlock(F &&f) const
    {
        for (const ScratchVector<Value> &block : m_blocks)
            f(std::span<const Value>(block.data(), block.size()));
    }

private:
    static constexpr int kFirstBits = 8;
    static constexpr int kLargestBits = 18; // 2 MiB of values
    static constexpr std::size_t kFirst = std::size_t(1) << kFirstBits;
    static constexpr std::size_t kLargest = std::size_t(1) << kLargestBits;
    static constexpr std::size_t kDoublings = kLargestBits - kFirstBits;
    static constexpr std::size_t kDoubledValues = (kFirst << kDoublings) - kFirst; // in the blocks that double
    static_assert(kLargest * sizeof(Value) == std::size_t(2) << 20);

    void addBlock()
    {
        const std::size_t room = kFirst << std::min(m_blocks.size(), kDoublings);
        ScratchVector<Value> block;
        block.reserve(room);
        m_blocks.push_back(std::move(block));
        m_room = room;
    }

    std::vector<ScratchVector<Value>> m_blocks;
    std::size_t m_room = 0; // in the last block
    std::size_t m_size = 0;
    std::array<std::uint32_t, std::size_t(1) << kMaxBucketBits> m_counts{};
};

/// A mark for each value of a run, in the run's order: a bit each.
class FirstMarks {
public:
    /// `count` values, none marked.
    explicit FirstMarks(std::size_t count)
        : m_words((count + 63) / 64, 0)
        , m_count(count)
    {
    }

    std::size_t size() const { return m_count; }
    bool operator[](std::size_t i) const { return (m_words[i >> 6] >> (i & 63)) & 1; }
    /// Marks value `i` when `first`; a mark stays.
    void mark(std::size_t i, bool first) { m_words[i >> 6] |= std::uint64_t(first) << (i & 63); }
    /// Adds the marks of `other`, marks of as many values.
    void add(const FirstMarks &other)
    {
        for (std::size_t w = 0; w < m_words.size(); ++w)
            m_words[w] |= other.m_words[w];
    }
    /// How many values are marked.
    std::size_t marked() const
    {
        std::size_t n = 0;
        for (const std::uint64_t word : m_words)
            n += static_cast<std::size_t>(std::popcount(word));
        return n;
    }

private:
    ScratchVector<std::uint64_t> m_words;
    std::size_t m_count;
};

/// Marks the first of each set of equal values, all views into `source` (less
/// than 4 GiB), by their place in the run: `src`'s values, then `href`'s.
/// `hash` must be what the lists were given each value's hash by: the values
/// are hashed again with it. A value is first when no value before it has
/// the same bytes, whatever the hashes say. Time is linear in the values'
/// bytes while unequal values seldom share a hash. On two threads the work is
/// shared. `meanwhile` (may be empty) runs first on the calling thread, while
/// the second starts on the values; an exception from it ends the call once
/// the second has stopped (after the values it was spreading). When
/// `byteCompares` is given, it is set to the number of byte comparisons made:
/// one per duplicate, plus those hashes shared by unequal values cost.
FirstMarks markFirsts(TextView source, const ValueList &src, const ValueList &href, const ValueHash &hash,
                      Threads threads, const std::function<void()> &meanwhile = {},
                      std::size_t *byteCompares = nullptr);

/// The list of a run: the values of `src`, then those of `href`, each the
/// first time it comes; the arguments as markFirsts() takes them. The lists
/// are emptied as the list is made, which gives back their memory.
LinkViews keepFirstOfEach(TextView source, ValueList &src, ValueList &href, const ValueHash &hash, Threads threads,
                          const std::function<void()> &meanwhile = {});

/// keepFirstOfEach() for a source too large for 32-bit offsets, hashing with
/// `key`.
LinkViews keepFirstOfEach(LinkViews src, const LinkViews &href, const HashKey &key);

} // namespace linkgrab::extractor

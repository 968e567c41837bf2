// SPDX-License-Identifier: MIT
#include "core/links/extractor/duplicatetest.h"

#include "craftedvalues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <thread>
#include <unordered_set>

using namespace linkgrab;
using namespace linkgrab::extractor;

namespace {

struct Span {
    std::uint32_t start;
    std::uint32_t size;
};

/// The values at `spans` of `source`, counted by their hashes under `hash`.
ValueList valueList(TextView source, const std::vector<Span> &spans, const ValueHash &hash)
{
    ValueList values;
    for (const Span &span : spans) {
        const Value value{span.start, span.size};
        values.add(value, hash(source, value));
    }
    return values;
}

/// The first-of-each marking with a set.
std::vector<unsigned char> plainFirsts(TextView source, const std::vector<Span> &src, const std::vector<Span> &href)
{
    std::unordered_set<TextView> seen;
    std::vector<unsigned char> first;
    for (const std::vector<Span> *pass : {&src, &href}) {
        for (const Span &span : *pass)
            first.push_back(seen.insert(source.substr(span.start, span.size)).second);
    }
    return first;
}

/// A text of few letters and spans into it that are often equal, often
/// one byte apart, and of every length up to past 64; some end the text.
struct RandomValues {
    Text source;
    std::vector<Span> src;
    std::vector<Span> href;
};

RandomValues randomValues(std::mt19937 &random, std::size_t count)
{
    RandomValues values;
    std::uniform_int_distribution<int> letter(0, 2);
    for (int i = 0; i < 4000; ++i)
        values.source += static_cast<char>('a' + letter(random));
    const auto size = static_cast<std::uint32_t>(values.source.size());
    std::uniform_int_distribution<std::uint32_t> length(0, 70);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t n = length(random);
        if (n > 8 && i % 3 != 0)
            n %= 4; // short values meet often
        const std::uint32_t start = i % 50 == 0 ? size - n : static_cast<std::uint32_t>(random() % (size - n + 1));
        (i % 2 ? values.href : values.src).push_back(Span{start, n});
    }
    return values;
}

/// The marks as bytes, 1 for a first value, each checked against the count.
std::vector<unsigned char> bytesOf(const FirstMarks &marks)
{
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < marks.size(); ++i)
        bytes.push_back(marks[i]);
    EXPECT_EQ(marks.marked(), static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), 1)));
    return bytes;
}

std::vector<unsigned char> markedFirsts(const RandomValues &values, const ValueList &src, const ValueList &href,
                                        const ValueHash &hash, Threads threads)
{
    return bytesOf(markFirsts(values.source, src, href, hash, threads));
}

TEST(DuplicateTest, MarksTheFirstOfEachAsASetDoes)
{
    // Enough values for many buckets, then few values with hashes cut short
    // so that unequal ones share them all the time.
    std::mt19937 random(17);
    for (const int bits : {64, 0, 1, 5}) {
        const std::uint64_t mask = bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
        for (int round = 0; round < (bits == 64 ? 3 : 20); ++round) {
            const RandomValues values = randomValues(random, bits == 64 ? 40000 : 2000);
            const ValueHash hash{HashKey::ofProcess(), mask};
            const ValueList src = valueList(values.source, values.src, hash);
            const ValueList href = valueList(values.source, values.href, hash);
            const std::vector<unsigned char> expected = plainFirsts(values.source, values.src, values.href);
            for (const Threads threads : {Threads::one, Threads::two}) {
                ASSERT_EQ(markedFirsts(values, src, href, hash, threads), expected)
                    << bits << " bits, two threads: " << (threads == Threads::two);
            }
        }
    }
}

TEST(DuplicateTest, WorkGivenForMeanwhileRunsOnceOnTheCallingThread)
{
    // Its exception ends the call; its work changes nothing of the marks.
    std::mt19937 random(29);
    const RandomValues values = randomValues(random, 30000);
    const ValueHash hash{HashKey::ofProcess()};
    const ValueList src = valueList(values.source, values.src, hash);
    const ValueList href = valueList(values.source, values.href, hash);
    const std::vector<unsigned char> expected = plainFirsts(values.source, values.src, values.href);
    for (const Threads threads : {Threads::one, Threads::two}) {
        int calls = 0;
        const std::thread::id caller = std::this_thread::get_id();
        const FirstMarks first = markFirsts(values.source, src, href, hash, threads, [&] {
            ++calls;
            EXPECT_EQ(std::this_thread::get_id(), caller);
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(bytesOf(first), expected);
        EXPECT_THROW(markFirsts(values.source, src, href, hash, threads, [] { throw std::runtime_error("stopped"); }),
                     std::runtime_error);
    }
}

TEST(DuplicateTest, AValueListGivesEachValueByItsPlace)
{
    // Past the blocks that double and over several of the largest, and each
    // counted by the top bits of its hash.
    ValueList values;
    constexpr std::uint32_t kCount = 1100000;
    std::vector<std::size_t> counts(std::size_t(1) << kMaxBucketBits, 0);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        const std::uint64_t hash = std::uint64_t(i) * 0x9E3779B97F4A7C15u;
        values.add(Value{i, i ^ 0x5A5Au}, hash);
        ++counts[hash >> (64 - kMaxBucketBits)];
    }
    ASSERT_EQ(values.size(), kCount);
    std::uint32_t next = 0;
    values.forEach([&](const Value &value) {
        ASSERT_EQ(value.start, next) << "in order";
        ++next;
    });
    ASSERT_EQ(next, kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(values[i].start, i);
        ASSERT_EQ(values[i].size, i ^ 0x5A5Au);
    }
    for (std::size_t top = 0; top < counts.size(); ++top)
        ASSERT_EQ(values.count(top), counts[top]) << top;
}

TEST(DuplicateTest, RecentValuesDropOnlyValuesThatCameBefore)
{
    // Values often equal or one byte apart, with hashes cut short so that
    // unequal ones share them; each is given twice in a row now and then.
    std::mt19937 random(23);
    for (const int bits : {64, 0, 2, 9}) {
        const std::uint64_t mask = bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
        const RandomValues values = randomValues(random, 20000);
        const TextView source = values.source;
        const ValueHash hash{HashKey::ofProcess(), mask};
        RecentValues recent(source.data(), source.data() + source.size());
        std::unordered_set<TextView> seen;
        std::size_t dropped = 0;
        for (std::size_t i = 0; i < values.src.size(); ++i) {
            const Span span = values.src[i];
            const TextView value = source.substr(span.start, span.size);
            const Value given{span.start, span.size};
            for (int time = 0; time < (i % 4 == 0 ? 2 : 1); ++time) {
                const bool repeats = recent.repeats(given, hash(source, given));
                ASSERT_TRUE(!repeats || seen.contains(value)) << bits << " bits: dropped a first value";
                if (time == 1) {
                    ASSERT_TRUE(repeats) << bits << " bits: the value just given was not found";
                }
                dropped += repeats;
                seen.insert(value);
            }
        }
        EXPECT_GT(dropped, values.src.size() / 4) << bits << " bits";
    }
}

TEST(DuplicateTest, KeepsTheFirstOfEachInTheRunsOrder)
{
    std::mt19937 random(19);
    const RandomValues values = randomValues(random, 3000);
    const ValueHash hash{HashKey::ofProcess()};
    const ValueList src = valueList(values.source, values.src, hash);
    const ValueList href = valueList(values.source, values.href, hash);
    LinkViews expected;
    std::unordered_set<TextView> seen;
    LinkViews srcViews;
    LinkViews hrefViews;
    for (const Span &span : values.src)
        srcViews.push_back(TextView(values.source).substr(span.start, span.size));
    for (const Span &span : values.href)
        hrefViews.push_back(TextView(values.source).substr(span.start, span.size));
    for (const LinkViews *pass : {&srcViews, &hrefViews}) {
        for (const TextView value : *pass) {
            if (seen.insert(value).second)
                expected.push_back(value);
        }
    }
    ValueList srcLeft = src;
    ValueList hrefLeft = href;
    EXPECT_EQ(keepFirstOfEach(values.source, srcLeft, hrefLeft, hash, Threads::one), expected);
    EXPECT_EQ(srcLeft.size() + hrefLeft.size(), 0u) << "the lists are emptied";
    EXPECT_EQ(keepFirstOfEach(srcViews, hrefViews, HashKey::ofProcess()), expected) << "the form for huge texts";
}

TEST(DuplicateTest, ValuesBuiltOnTheFormerKeyCostOneComparisonEach)
{
    // Distinct values that all shared one hash while the key was fixed, each
    // twice. Under that key each value was compared with every one before
    // it; under the process key only each duplicate with its first.
    const std::vector<Text> crafted = valuesZeroingFirstWord(kFormerFixedKey, 2000);
    Text source;
    std::vector<Span> spans;
    for (int copy = 0; copy < 2; ++copy) {
        for (const Text &value : crafted) {
            spans.push_back(Span{static_cast<std::uint32_t>(source.size()), static_cast<std::uint32_t>(value.size())});
            source += value + '"';
        }
    }
    const std::size_t n = crafted.size();
    std::vector<unsigned char> expected(2 * n, 0);
    std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(n), 1);
    for (const HashKey *key : {&kFormerFixedKey, &HashKey::ofProcess()}) {
        const ValueHash hash{*key};
        const ValueList values = valueList(source, spans, hash);
        for (const Threads threads : {Threads::one, Threads::two}) {
            std::size_t compares = 0;
            EXPECT_EQ(bytesOf(markFirsts(source, values, ValueList(), hash, threads, {}, &compares)), expected);
            if (key == &kFormerFixedKey)
                EXPECT_GT(compares, n * n / 4) << "the values do not collide: the test shows nothing";
            else
                EXPECT_LE(compares, 2 * n);
        }
    }
}

} // namespace

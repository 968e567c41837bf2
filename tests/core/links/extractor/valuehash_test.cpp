// SPDX-License-Identifier: MIT
#include "core/links/extractor/valuehash.h"

#include "craftedvalues.h"

#include <gtest/gtest.h>

#include <set>

using namespace linkgrab;
using namespace linkgrab::extractor;

namespace {

// Checks that the value hash depends on the bytes, their number and the key, and on nothing else.
// The same bytes are hashed at several places in memory, near variants are counted for collisions,
// and crafted values show that a collision under one key does not carry over to the process key.
// This second key is there to compare with the process key.
constexpr HashKey kOtherKey{{1, 2, 3, 4}};

TEST(ValueHash, EqualBytesHashAlikeWhereverTheyLie)
{
    // In the middle of a text (read in one go), at its end (read from a
    // copy) and beyond 32 bytes (read in blocks): only the bytes count.
    for (std::size_t length = 0; length <= 100; ++length) {
        Text value;
        for (std::size_t i = 0; i < length; ++i)
            value += static_cast<char>(i * 37 + length);
        // Puts the value both after one byte and at the very end. The 40 bytes between leave more
        // than 32 readable bytes behind the first copy, even when the value is empty.
        const Text text = "x" + value + Text(40, 'y') + value;
        const TextView middle(text.data() + 1, length);
        const TextView atEnd(text.data() + text.size() - length, length);
        const char *end = text.data() + text.size();
        for (const HashKey &key : {HashKey::ofProcess(), kOtherKey}) {
            const std::uint64_t hash = hashValue(middle, end, key);
            EXPECT_EQ(hashValue(atEnd, end, key), hash) << length;
            // Here the value is hashed as a text of its own, with nothing behind it to read.
            EXPECT_EQ(hashValue(value, value.data() + value.size(), key), hash) << length;
        }
        // Holds for length 0 as well, so the key has to enter the hash of an empty value.
        EXPECT_NE(hashValue(middle, end, HashKey::ofProcess()), hashValue(middle, end, kOtherKey)) << length;
    }
}

TEST(ValueHash, ValuesOneByteOrOneLengthApartHashApart)
{
    const Text text = Text(200, 'a') + Text(40, '\0');
    const char *end = text.data() + text.size();
    std::set<std::uint64_t> hashes;
    std::size_t values = 0;
    for (std::size_t length = 0; length <= 100; ++length) {
        Text changed = text.substr(0, length);
        hashes.insert(hashValue(TextView(text.data(), length), end, HashKey::ofProcess()));
        ++values;
        for (std::size_t at = 0; at < length; ++at) {
            changed[at] = 'b';
            hashes.insert(hashValue(changed, changed.data() + changed.size(), HashKey::ofProcess()));
            // Puts the byte back, so that each variant differs from the run of 'a' in a single
            // place.
            changed[at] = 'a';
            ++values;
        }
    }
    // Each length gives the plain run and one variant per byte: 101 + 5050 = 5151 values, and the
    // set is smaller if two share a hash.
    EXPECT_EQ(hashes.size(), values);
}

TEST(ValueHash, ValuesBuiltOnAKeyCollideUnderItAloneAndTheProcessKeyIsNotTheFormerOne)
{
    // The values a page could build while the key was fixed in the program.
    const std::vector<Text> values = valuesZeroingFirstWord(kFormerFixedKey, 10000);
    std::set<std::uint64_t> underFormer;
    std::set<std::uint64_t> underProcess;
    for (const Text &value : values) {
        underFormer.insert(hashValue(value, value.data() + value.size(), kFormerFixedKey));
        underProcess.insert(hashValue(value, value.data() + value.size(), HashKey::ofProcess()));
    }
    // All the values must share one hash under the key they were built on; otherwise the next
    // check would prove nothing about the process key.
    EXPECT_EQ(underFormer.size(), 1u) << "the construction is wrong: it shows nothing";
    EXPECT_EQ(underProcess.size(), values.size());

    const HashKey &key = HashKey::ofProcess();
    // Comparing addresses shows that both calls give the same object.
    EXPECT_EQ(&key, &HashKey::ofProcess()) << "drawn once";
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(key.words[i], kFormerFixedKey.words[i]) << i;
    EXPECT_FALSE(key.words[0] == key.words[1] && key.words[1] == key.words[2] && key.words[2] == key.words[3]);
}

} // namespace

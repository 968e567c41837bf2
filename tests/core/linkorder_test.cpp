// SPDX-License-Identifier: MIT
#include "core/linkorder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace std::string_literals;

using namespace linkgrab;

namespace {

// Checks the comparison linkLess on a short list and on chosen pairs, then holds sortLinks to what
// std::stable_sort gives with that comparison. Texts that differ only in letter case count as
// equal, so the order they came in must survive, and both sorting tests look at that.
TEST(LinkOrder, SortsWithoutCaseAndKeepsEqualItemsInOrder)
{
    std::vector<Text> items = {"b", "X.html", "a", "_a", "x.html", "\x93\xfa", "B", "", "ab", "~", "Z"};
    std::stable_sort(items.begin(), items.end(), linkLess);
    const std::vector<Text> expected = {"", "_a", "a", "ab", "b", "B", "X.html", "x.html", "Z", "~", "\x93\xfa"};
    EXPECT_EQ(items, expected);
}

TEST(LinkOrder, IsAStrictWeakOrder)
{
    EXPECT_FALSE(linkLess("x.html", "X.html"));
    EXPECT_FALSE(linkLess("X.html", "x.html"));
    EXPECT_FALSE(linkLess("a", "a"));
    EXPECT_TRUE(linkLess("_a", "a")) << "'_' is 0x5F, below 'a' but above 'A'";
    // Bytes from 0x80 up compare as unsigned; as signed chars they would sort before the letters.
    EXPECT_TRUE(linkLess("z", "\x81"));
    // The s suffix keeps the zero byte. A plain literal would end there and compare "a" with
    // itself.
    EXPECT_TRUE(linkLess("a", "a\0"s));
}

} // namespace

namespace {

TEST(LinkOrder, SortLinksMatchesAStableSortByLinkLess)
{
    // Few letters and long shared prefixes, so ties and every depth occur.
    std::mt19937 random(11);
    const char letters[] = {'a', 'A', 'b', 'B', '\0', '_', '\x81', '\xff', 'z', 'Z'};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(letters) - 1);
    std::uniform_int_distribution<int> length(0, 20);
    const std::vector<Text> prefixes = {"", "http://example.com/", "http://EXAMPLE.com/dir/"};
    for (int round = 0; round < 200; ++round) {
        std::vector<Text> texts;
        // Lists of 0 to 49 items, each size four times over the 200 rounds.
        for (int n = round % 50; n > 0; --n) {
            Text text = prefixes[pick(random) % prefixes.size()];
            for (int i = length(random); i > 0; --i)
                text += letters[pick(random)];
            texts.push_back(text);
        }
        // The views point into `texts`, which must not change from here on. Equal texts still have
        // different addresses, so the pointers compared below show which of two equal items came
        // first.
        std::vector<TextView> expected(texts.begin(), texts.end());
        std::stable_sort(expected.begin(), expected.end(), linkLess);
        std::vector<TextView> actual(texts.begin(), texts.end());
        sortLinks(actual);
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i)
            ASSERT_EQ(actual[i].data(), expected[i].data()) << "round " << round << ", item " << i;
    }
}

} // namespace

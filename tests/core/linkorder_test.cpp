// SPDX-License-Identifier: MIT
#include "core/linkorder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::string_literals;

using namespace linkgrab;

namespace {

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
    EXPECT_TRUE(linkLess("z", "\x81"));
    EXPECT_TRUE(linkLess("a", "a\0"s));
}

} // namespace

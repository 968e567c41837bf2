// SPDX-License-Identifier: MIT
#include "core/linkitems.h"
#include "core/linkorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace linkgrab;

namespace {

// `count` links of a few shapes: empty ones, case variants of one another
// (equal in list order, so they must keep the order they were added in),
// shared prefixes and one long link whose size needs more than 16 bits.
std::vector<Text> linksOf(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    const std::string letters = "aAbBzZ_/.\x81\xff";
    std::vector<Text> links;
    links.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Text link;
        switch (random() % 6) {
        case 0:
            break; // empty
        case 1:
            link = i % 2 ? "x.html" : "X.html";
            break;
        case 2:
            link = "http://example.com/" + std::to_string(random() % 1000);
            break;
        default:
            for (std::size_t n = random() % 24; n > 0; --n)
                link += letters[random() % letters.size()];
        }
        links.push_back(std::move(link));
    }
    if (count >= 3)
        links[count / 2] = Text(300'000, 'q');
    return links;
}

// The list order as std::stable_sort(linkLess) makes it.
std::vector<Text> listOrderOf(std::vector<Text> links)
{
    std::stable_sort(links.begin(), links.end(), linkLess);
    return links;
}

// Whether `items` holds exactly `expected`, in order: the first difference, or "".
std::string differenceOf(const LinkItems &items, const std::vector<Text> &expected)
{
    if (items.size() != expected.size())
        return "size " + std::to_string(items.size()) + " for " + std::to_string(expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (items[i] != expected[i])
            return "item " + std::to_string(i);
    }
    return "";
}

// The items are sorted in 16 bytes each, then packed into 8 in the same room
// and the rest given back: the counts straddle the sizes at which their room
// changes kind (heap, small pages, huge pages) before or after packing.
TEST(LinkItems, PackedItemsAreTheLinksInListOrderAtEveryCount)
{
    const std::size_t counts[] = {0, 1, 2, 3, 47, 16'383, 16'384, 16'385, 131'071, 131'072, 131'073, 300'000};
    for (const std::size_t count : counts) {
        std::vector<Text> links = linksOf(count, static_cast<unsigned>(count));
        if (count == 1)
            links[0].clear(); // a list of one empty link
        const std::vector<Text> expected = listOrderOf(links);
        LinkViews added(links.begin(), links.end());
        const LinkItems fromSpan = LinkItems::sorted(std::span<const TextView>(added));
        EXPECT_EQ(differenceOf(fromSpan, expected), "") << count << " links";
        const LinkItems fromViews = LinkItems::sorted(std::move(added));
        EXPECT_EQ(differenceOf(fromViews, expected), "") << count << " links, from views given back";
        EXPECT_EQ(differenceOf(LinkItems(expected), expected), "") << count << " links in list order";
        std::size_t bytes = 0;
        for (const Text &link : links)
            bytes += link.size();
        EXPECT_EQ(fromViews.totalBytes(), bytes) << count;
    }
}

TEST(LinkItems, MovingHandsOverTheItemsAndLeavesAnEmptyList)
{
    const std::vector<Text> links = linksOf(200'000, 5);
    const std::vector<Text> expected = listOrderOf(links);
    LinkItems first = LinkItems::sorted(LinkViews(links.begin(), links.end()));
    LinkItems second(std::move(first));
    EXPECT_TRUE(first.empty()); // NOLINT(bugprone-use-after-move): a moved-from list is empty
    EXPECT_EQ(first.totalBytes(), 0u);
    EXPECT_EQ(differenceOf(second, expected), "");

    // Assigned over a list that holds items of its own, which it gives back.
    LinkItems third = LinkItems::sorted(LinkViews(expected.begin(), expected.begin() + 10));
    third = std::move(second);
    EXPECT_TRUE(second.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(differenceOf(third, expected), "");
    third = LinkItems();
    EXPECT_TRUE(third.empty());
    EXPECT_EQ(third.totalBytes(), 0u);
}

} // namespace

// SPDX-License-Identifier: MIT
#include "core/links/linkextractor.h"
#include "core/links/linkitems.h"
#include "core/links/linkorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

// A text made of `links` in two parts, each link once, and the views of a
// run through it that found the first part's links and then the second's:
// the first part holds the links at even places, the second those at odd
// places, in the order of `links`; the second part lies before the first in
// the text, so that a link the second pass found can lie before one the
// first found, which it still follows in list order when they are equal.
struct TwoPasses {
    std::shared_ptr<const Text> text;
    LinkViews found;
};

TwoPasses twoPassesOver(const std::vector<Text> &links)
{
    auto text = std::make_shared<Text>();
    std::vector<std::size_t> offsets(links.size());
    for (const std::size_t parity : {std::size_t{1}, std::size_t{0}}) {
        for (std::size_t i = parity; i < links.size(); i += 2) {
            text->append(" src=\"");
            offsets[i] = text->size();
            text->append(links[i]);
        }
    }
    TwoPasses passes{text, {}};
    for (const std::size_t parity : {std::size_t{0}, std::size_t{1}}) {
        for (std::size_t i = parity; i < links.size(); i += 2)
            passes.found.push_back(TextView(*text).substr(offsets[i], links[i].size()));
    }
    return passes;
}

// The links of twoPassesOver() in the order found.
std::vector<Text> foundOrderOf(const std::vector<Text> &links)
{
    std::vector<Text> found;
    for (const std::size_t parity : {std::size_t{0}, std::size_t{1}}) {
        for (std::size_t i = parity; i < links.size(); i += 2)
            found.push_back(links[i]);
    }
    return found;
}

// Items in a text they share are the same as items copied out of it, at the
// counts that sort on one thread and on two; and once they take their own
// bytes, they are still the same and let go of the text.
TEST(LinkItems, ItemsInTheTextTheyWereFoundInAreTheLinksInListOrder)
{
    const std::size_t counts[] = {0, 1, 2, 47, 16'385, 131'073, 300'000};
    for (const std::size_t count : counts) {
        const std::vector<Text> links = linksOf(count, static_cast<unsigned>(count + 7));
        const std::vector<Text> expected = listOrderOf(foundOrderOf(links));
        TwoPasses passes = twoPassesOver(links);
        const std::weak_ptr<const Text> text = passes.text;
        LinkItems items = LinkItems::sortedIn(std::move(passes.text), std::move(passes.found));
        EXPECT_EQ(differenceOf(items, expected), "") << count << " links";
        EXPECT_EQ(items.sharesText(), count > 0) << count;
        EXPECT_EQ(text.expired(), count == 0) << "the items keep the text alive: " << count;
        std::size_t bytes = 0;
        for (const Text &link : links)
            bytes += link.size();
        EXPECT_EQ(items.totalBytes(), bytes) << count;

        items.ownBytes();
        EXPECT_FALSE(items.sharesText());
        EXPECT_TRUE(text.expired()) << count;
        EXPECT_EQ(differenceOf(items, expected), "") << count << " links, with their own bytes";
        EXPECT_EQ(items.totalBytes(), bytes) << count;
    }
}

// Case variants are equal in list order and keep the order found, which here
// is not the order they lie in: "X.html" lies first in the text, found by the
// second pass, so the first pass's "x.html" goes first.
TEST(LinkItems, EqualLinksInATextKeepTheOrderFoundNotTheOrderTheyLie)
{
    const auto text = std::make_shared<Text>("X.html x.html b X.HTML");
    const TextView all(*text);
    LinkViews found = {all.substr(7, 6), all.substr(14, 1), all.substr(0, 6), all.substr(16, 6)};
    const LinkItems items = LinkItems::sortedIn(text, std::move(found));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_TRUE(items.sharesText());
    EXPECT_EQ(items[0], "b");
    EXPECT_EQ(items[1], "x.html");
    EXPECT_EQ(items[2], "X.html");
    EXPECT_EQ(items[3], "X.HTML");
}

// Views that lie outside the text, or not in the order of two passes through
// it, are copied as sorted() copies them: the items are the same, in a
// block of their own.
TEST(LinkItems, LinksNotAsTwoPassesFoundThemAreCopied)
{
    const auto text = std::make_shared<Text>("c a b");
    const TextView all(*text);
    const Text elsewhere = "A";
    struct Case {
        const char *what;
        LinkViews found;
        std::vector<Text> expected;
    };
    const Case cases[] = {
        {"three runs", {all.substr(4, 1), all.substr(2, 1), all.substr(0, 1)}, {"a", "b", "c"}},
        {"one lies elsewhere", {all.substr(0, 1), TextView(elsewhere), all.substr(4, 1)}, {"A", "b", "c"}},
    };
    for (const Case &c : cases) {
        LinkViews found = c.found;
        const LinkItems items = LinkItems::sortedIn(text, std::move(found));
        EXPECT_FALSE(items.sharesText()) << c.what;
        EXPECT_EQ(differenceOf(items, c.expected), "") << c.what;
    }
    LinkViews found = {all.substr(2, 1)};
    const LinkItems withoutText = LinkItems::sortedIn(nullptr, std::move(found));
    EXPECT_FALSE(withoutText.sharesText());
    EXPECT_EQ(differenceOf(withoutText, {"a"}), "");
}

} // namespace

namespace {

/// The value an item stood as in the page, from the ends its normalising trimmed.
Text foundValueOf(const LinkItems &items, std::size_t index)
{
    const LinkItems::TrimmedEnds ends = items.trimmedEnds(index);
    return (ends.leading ? "/" : "") + Text(items[index]) + (ends.trailing ? "/" : "");
}

} // namespace

// The "/" the extractor trims off a value is known from the text the items
// share, and still known once they own their bytes; the bytes after an
// unclosed quote or a plain value are never taken for one.
TEST(LinkItems, ItemsKnowTheValueTheyStoodAsInThePage)
{
    struct Case {
        const char *source;
        const char *item;
        const char *found;
    };
    const Case cases[] = {
        {R"(<a href="/css/site.css">)", "css/site.css", "/css/site.css"},
        {R"(<script src="//cdn.example.com/lib.js">)", "/cdn.example.com/lib.js", "//cdn.example.com/lib.js"},
        {R"(<a href="sub/">)", "sub", "sub/"},
        {R"(<a href=/dir/ title=x>)", "dir", "/dir/"},
        {R"(<a href='/'>)", "", "/"},
        {R"(<a href="//">)", "", "//"},
        {R"(<a href="">/x)", "", ""},
        {R"(<a href="x.html">/)", "x.html", "x.html"},
        {R"(<a href="/x)", "", ""}, // no closing quote: empty, though "/" follows
        {"<a href=\"\x93\xfa\x96\x7b/x/\">", "\x93\xfa\x96\x7b/x", "\x93\xfa\x96\x7b/x/"},
    };
    for (const Case &c : cases) {
        const auto text = std::make_shared<Text>(c.source);
        LinkItems items = LinkItems::sortedIn(text, findLinks(*text, '\''));
        ASSERT_EQ(items.size(), 1u) << c.source;
        ASSERT_TRUE(items.sharesText()) << c.source;
        EXPECT_EQ(items[0], c.item) << c.source;
        EXPECT_EQ(foundValueOf(items, 0), c.found) << c.source;
        items.ownBytes();
        ASSERT_FALSE(items.sharesText());
        EXPECT_EQ(foundValueOf(items, 0), c.found) << c.source << ", with its own bytes";
    }
}

// Many items in one text keep their own ends through ownBytes(), each its
// own two bits, at counts copied on one thread and in two halves (whose cut
// falls among the four items of a byte unless it is made not to); items
// made from texts report nothing trimmed.
TEST(LinkItems, TrimmedEndsStayWithTheirItemsInListOrder)
{
    for (const int count : {1000, 100'003, 150'001}) {
        Text source;
        std::vector<Text> expected;
        for (int i = 0; i < count; ++i) {
            const Text name = "n" + std::to_string(i);
            const Text value = (i % 3 == 0 ? "/" : "") + name + (i % 5 == 0 ? "/" : "");
            source += "<a href=\"" + value + "\">";
            expected.push_back(value);
        }
        const auto text = std::make_shared<Text>(source);
        LinkItems items = LinkItems::sortedIn(text, findLinks(*text, '\''));
        ASSERT_EQ(items.size(), expected.size());
        items.ownBytes();
        std::vector<Text> found;
        for (std::size_t i = 0; i < items.size(); ++i)
            found.push_back(foundValueOf(items, i));
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << count;
    }

    const LinkItems copied(std::vector<Text>{"a", "b"});
    EXPECT_FALSE(copied.trimmedEnds(0).leading);
    EXPECT_FALSE(copied.trimmedEnds(1).trailing);
}

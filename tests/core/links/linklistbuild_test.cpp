// SPDX-License-Identifier: MIT
#include "core/links/linklistbuild.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace linkgrab;

namespace {

// Copies each item into a Text of its own, since an item may be a view into the page's text, which
// is gone once listOf() returns.
std::vector<Text> itemsOf(const LinkItems &items)
{
    std::vector<Text> result;
    for (std::size_t i = 0; i < items.size(); ++i)
        result.emplace_back(items[i]);
    return result;
}

// Runs the two steps under test, findLinks() and then makeLinkList(), on a page of its own. The
// views in `found` point into `*text`, so the text is held by a shared pointer that is also handed
// to the list.
std::vector<Text> listOf(const Text &page, LinkListOptions options)
{
    auto text = std::make_shared<const Text>(page);
    LinkViews found = findLinks(*text, '\'');
    return itemsOf(makeLinkList(text, std::move(found), PageEncoding::ShiftJis, options));
}

struct Case {
    const char *what;
    Text page;
    // Written in the table as {extra links, page order}; {} leaves both off.
    LinkListOptions options;
    std::vector<Text> expected;
};

class LinkListBuild : public testing::TestWithParam<Case> {};

TEST_P(LinkListBuild, MakesTheList)
{
    const Case &c = GetParam();
    EXPECT_EQ(listOf(c.page, c.options), c.expected) << c.what;
}

// "/a.jpg" stands both in SRC and as the first SRCSET candidate; both normalise to "a.jpg", so the
// lists with extra links hold it once. "b.jpg/" becomes "b.jpg" and stays beside "B.jpg": links
// that differ in case are not duplicates.
const Text kGallery = R"~(<a href="z.html" style="background:url(/m.png/)"><img src="/a.jpg" )~"
                      R"~(srcset="/a.jpg 1x, b.jpg/ 2x, #x 3x, B.jpg 4x"></a>)~";

// clang-format off
const Case kCases[] = {
    {"off: the extractor's list", kGallery, {}, {"a.jpg", "a.jpg 1x, b.jpg/ 2x, #x 3x, B.jpg 4x", "z.html"}},
    {"extra: normalised, listed once, no #, sorted; B.jpg after b.jpg, which came first", kGallery, {true, false}, {"a.jpg", "a.jpg 1x, b.jpg/ 2x, #x 3x, B.jpg 4x", "b.jpg", "B.jpg", "m.png", "z.html"}},
    {"page order: where the extractor took them", kGallery, {false, true}, {"z.html", "a.jpg", "a.jpg 1x, b.jpg/ 2x, #x 3x, B.jpg 4x"}},
    {"both: a srcset's first candidate after the whole value, which stands at the same place", kGallery, {true, true}, {"z.html", "m.png", "a.jpg", "a.jpg 1x, b.jpg/ 2x, #x 3x, B.jpg 4x", "b.jpg", "B.jpg"}},
    {"an extra address equal to an HREF value is not listed again", R"~(<link href="s.css"><style>@import "s.css";</style>)~", {true, false}, {"s.css"}},
    {"empty page", "", {true, true}, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, LinkListBuild, testing::ValuesIn(kCases));

TEST(LinkListBuild, WithTheOptionsOffTheListIsTheExtractorsExactly)
{
    Text page;
    // The remainders make values repeat: "i0.png" comes from i = 0, 700 and 1400. Such duplicates
    // must survive while the options are off.
    for (int i = 0; i < 2000; ++i)
        page += "<img src=\"i" + std::to_string(i % 700) + ".png\" srcset=\"s" + std::to_string(i)
            + ".png 2x\"><a HREF=x" + std::to_string(i % 3) + ".html>" + (i % 5 ? "X.html" : "x.html") + "</a>\r\n";
    auto text = std::make_shared<const Text>(page);
    const std::vector<Text> expected = itemsOf(LinkItems::sortedIn(text, findLinks(*text, '\'')));
    EXPECT_EQ(listOf(page, {}), expected);
    // Page order turned off again gives the sorted list: each call starts from the run alone.
    EXPECT_NE(listOf(page, {false, true}), expected);
    EXPECT_EQ(listOf(page, {}), expected);
}

} // namespace

TEST(LinkListBuild, TheListKnowsWhatNormalisingTrimmedWithTheOptionsOn)
{
    const Text page = R"~(<img src="/a.png"><a href="c/">c</a><div style="background:url(/b/)">)~";
    for (const LinkListOptions options :
         {LinkListOptions{}, LinkListOptions{true, false}, LinkListOptions{true, true}, LinkListOptions{false, true}}) {
        auto text = std::make_shared<const Text>(page);
        const LinkItems items = makeLinkList(text, findLinks(*text, '\''), PageEncoding::ShiftJis, options);
        // Page order moves the items about, so each is recognised by its text and not by its
        // index.
        for (std::size_t i = 0; i < items.size(); ++i) {
            const LinkItems::TrimmedEnds ends = items.trimmedEnds(i);
            if (items[i] == "a.png") {
                EXPECT_TRUE(ends.leading && !ends.trailing);
            } else if (items[i] == "c") {
                EXPECT_TRUE(!ends.leading && ends.trailing);
            } else {
                // Only the address in the STYLE is left, which is listed with extra links alone;
                // any other item ends the test here.
                ASSERT_EQ(items[i], "b");
                EXPECT_TRUE(ends.leading && ends.trailing);
            }
        }
        // Without this count an empty or short list would pass, as the loop checks only the items
        // that are there.
        EXPECT_EQ(items.size(), options.extraLinks ? 3u : 2u);
    }
}

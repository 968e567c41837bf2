// SPDX-License-Identifier: MIT
#include "core/links/linkitems.h"
#include "core/links/linkorder.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <functional>
#include <memory>
#include <random>
#include <utility>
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
        for (int n = round % 50; n > 0; --n) {
            Text text = prefixes[pick(random) % prefixes.size()];
            for (int i = length(random); i > 0; --i)
                text += letters[pick(random)];
            texts.push_back(text);
        }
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

namespace {

// sortLinks() against std::stable_sort(linkLess), compared by where each view
// points, so that equal items must also keep the order they were added in.
void expectSortedLikeStableSort(const std::vector<Text> &texts, const char *what)
{
    std::vector<TextView> expected(texts.begin(), texts.end());
    std::stable_sort(expected.begin(), expected.end(), linkLess);
    std::vector<TextView> actual(texts.begin(), texts.end());
    sortLinks(actual);
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ(actual[i].data(), expected[i].data()) << what << ", item " << i << " of " << actual.size();
    // The list's own sort, in the block it copies the links to, whose
    // offsets stand for the order they were added in; once from views it
    // gives back before sorting.
    LinkViews added(texts.begin(), texts.end());
    const LinkItems fromSpan = LinkItems::sorted(std::span<const TextView>(added));
    const LinkItems fromViews = LinkItems::sorted(std::move(added));
    for (const LinkItems *items : {&fromSpan, &fromViews}) {
        ASSERT_EQ(items->size(), expected.size()) << what;
        for (std::size_t i = 0; i < items->size(); ++i)
            ASSERT_EQ((*items)[i], expected[i]) << what << ", list item " << i << " of " << items->size();
    }
}

TEST(LinkOrder, SortLinksMatchesAStableSortOnLargeAndAdversarialLists)
{
    std::mt19937 random(23);
    const auto below = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    // Bytes around every edge of the folding and of the chunking: both cases of
    // letters, the bytes next to 'A', 'Z', 'a' and 'z', 0x00, 0x7F-0x81, 0xFF.
    const std::string edges = "aAzZ@[`{_\x7f\x80\x81\xff"s + '\0';
    const auto randomText = [&](std::size_t length, const std::string &alphabet) {
        Text text;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[below(alphabet.size())];
        return text;
    };
    std::string allBytes;
    for (int byte = 0; byte < 256; ++byte)
        allBytes += static_cast<char>(byte);

    struct Shape {
        const char *what;
        std::function<Text()> make;
    };
    const std::vector<Text> prefixes = {"",
                                        "http://example.com/",
                                        "HTTP://EXAMPLE.COM/",
                                        "http://example.com/dir1/file",
                                        std::string(40, 'a'),
                                        std::string(40, 'A')};
    const std::vector<Shape> shapes = {
        {"any bytes, any length", [&] { return randomText(below(40), allBytes); }},
        {"edge bytes, lengths about one chunk", [&] { return randomText(below(20), edges); }},
        {"shared prefixes of 0-40 bytes in both cases",
         [&] { return prefixes[below(prefixes.size())] + randomText(below(12), edges); }},
        {"empty texts and one-letter case variants",
         [&] { return below(3) == 0 ? Text() : randomText(1 + below(2), "aA"); }},
        {"duplicates longer than several chunks",
         [&] { return std::string(8 * (1 + below(4)) + below(2), below(2) ? 'x' : 'X') + randomText(below(2), "yY"); }},
        {"addresses as pages hold them",
         [&] {
             return prefixes[below(3)] + "dir" + std::to_string(below(100)) + "/file" + std::to_string(below(3000))
                 + ".html";
         }},
    };
    for (const std::size_t count : {0u, 1u, 2u, 47u, 48u, 49u, 300u, 5000u, 40000u}) {
        for (const Shape &shape : shapes) {
            std::vector<Text> texts;
            for (std::size_t i = 0; i < count; ++i)
                texts.push_back(shape.make());
            expectSortedLikeStableSort(texts, shape.what);
        }
    }
    std::vector<Text> mixed;
    for (int i = 0; i < 30000; ++i)
        mixed.push_back(shapes[below(shapes.size())].make());
    expectSortedLikeStableSort(mixed, "all shapes in one list");
    // Long enough for the sort to share its ranges between two threads.
    std::vector<Text> large;
    for (int i = 0; i < 150000; ++i)
        large.push_back(shapes[below(shapes.size())].make());
    expectSortedLikeStableSort(large, "all shapes in a list sorted on two threads");
    // Already in order, in reverse order, and all equal.
    std::vector<Text> ordered = mixed;
    std::stable_sort(ordered.begin(), ordered.end(), linkLess);
    expectSortedLikeStableSort(ordered, "sorted input");
    std::reverse(ordered.begin(), ordered.end());
    expectSortedLikeStableSort(ordered, "reversed input");
    expectSortedLikeStableSort(std::vector<Text>(10000, "Same.html"), "all equal");
}

TEST(LinkOrder, SortLinksMatchesAStableSortWhereOnlyTheHalvesDiffer)
{
    // A list long enough to be loaded in two halves side by side, each half
    // one link over and over: only links of different halves differ, in a
    // byte (the first, or a later one), in length alone (in the first eight
    // bytes, where a NUL pads the shorter), or not at all once A-Z is read
    // as a-z. Once more with a last link unlike all in its first byte, so
    // that the list is spread by that byte first, the two halves' links in
    // one bucket.
    const std::vector<std::pair<Text, Text>> halves = {
        {"b.html", "a.html"}, {"/b.html", "/a.html"}, {"dir/page.html", "dir/page.htm"},
        {"x\0"s, "x"},        {"x/", "X/"},           {"", "x"}};
    for (const auto &[firstHalf, secondHalf] : halves) {
        for (const bool lastUnlike : {false, true}) {
            std::vector<Text> texts(60000, firstHalf);
            texts.resize(120000, secondHalf);
            if (lastUnlike)
                texts.back() = "~";
            expectSortedLikeStableSort(texts, (firstHalf + " then " + secondHalf).c_str());
        }
    }
}

TEST(LinkOrder, SortLinksMatchesAStableSortOnLongListsThatBeginAlike)
{
    // Lists long enough to be sorted on two threads whose links share their
    // first 8, 16 or more bytes, so that they are loaded deeper before the
    // first spread; letters in random case, so that equal links (as A-Z reads
    // as a-z) in both halves must keep their order; buckets of equal links
    // larger than a range the cache holds; a bucket of one link; a bucket
    // long enough to be spread by two bytes at once.
    std::mt19937 random(31);
    const auto below = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    const auto anyCase = [&](Text text) {
        for (char &c : text) {
            if (below(2) != 0 && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        return text;
    };
    struct Shape {
        const char *what;
        std::function<Text(std::size_t)> make; // the link at `index` of 130000
    };
    const std::vector<Shape> shapes = {
        {"one site's addresses",
         [&](std::size_t) {
             return anyCase("http://www.example.org/dir" + std::to_string(below(40)) + "/file"
                            + std::to_string(below(30000)) + (below(2) != 0 ? ".html" : ""));
         }},
        {"one long link, some with one more byte",
         [&](std::size_t) { return anyCase(std::string(37, 'q')) + (below(50) == 0 ? "z" : ""); }},
        {"halves unlike each other, each half a few links many times over",
         [&](std::size_t index) {
             return anyCase((index < 65000 ? "b/" : "a/") + std::string(20, 'm') + std::to_string(below(3)));
         }},
        {"most in one bucket of the first byte, then differing in the next two",
         [&](std::size_t) {
             const char second[] = {static_cast<char>('a' + below(26)), static_cast<char>('a' + below(26)), '\0'};
             return anyCase((below(5) == 0 ? "a" : "m") + Text(second) + std::to_string(below(100)));
         }},
        {"links equal but for the last of many bytes, one unlike all",
         [&](std::size_t index) {
             return index == 70000 ? Text("~") : anyCase(std::string(30, 'w') + static_cast<char>('a' + below(3)));
         }},
    };
    for (const Shape &shape : shapes) {
        std::vector<Text> texts;
        for (std::size_t i = 0; i < 130000; ++i)
            texts.push_back(shape.make(i));
        expectSortedLikeStableSort(texts, shape.what);
    }
}

TEST(LinkOrder, SortLinksMatchesAStableSortForLinksFarApart)
{
    // Links in two texts more than 4 GiB apart, which no 32-bit offset from
    // one place reaches: a short list and one sorted on two threads, with
    // many links equal as A-Z reads as a-z.
    constexpr std::size_t kText = 1 << 16;
    const std::size_t reserved = (std::size_t(1) << 32) + 2 * kText;
    void *const mapped =
        ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        GTEST_SKIP() << "no room for 4 GiB of address space";
    const std::unique_ptr<void, std::function<void(void *)>> unmap(mapped,
                                                                   [&](void *data) { ::munmap(data, reserved); });
    char *const texts[] = {static_cast<char *>(mapped), static_cast<char *>(mapped) + reserved - kText};
    std::mt19937 random(41);
    const auto below = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    for (char *text : texts) {
        for (std::size_t i = 0; i < kText; ++i)
            text[i] = "aAbB/x"[below(6)];
    }
    for (const std::size_t count : {5000u, 120000u}) {
        std::vector<TextView> links;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t length = below(20);
            links.emplace_back(texts[below(2)] + below(kText - length), length);
        }
        std::vector<TextView> expected = links;
        std::stable_sort(expected.begin(), expected.end(), linkLess);
        sortLinks(links);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(links[i].data(), expected[i].data()) << "item " << i << " of " << count;
    }
}

} // namespace

namespace {

TEST(LinkItems, HoldsTheLinksInListOrderAfterTheirTextIsGone)
{
    std::vector<TextView> expected;
    LinkItems items;
    {
        auto text = std::make_unique<Text>("x.html|X.html|b|\x93\xfa|_a||x.html|B|a");
        std::vector<TextView> added;
        for (std::size_t from = 0;;) {
            const std::size_t bar = text->find('|', from);
            added.push_back(TextView(*text).substr(from, bar == Text::npos ? Text::npos : bar - from));
            if (bar == Text::npos)
                break;
            from = bar + 1;
        }
        items = LinkItems::sorted(added);
        text->assign(text->size(), '?'); // the items keep their own bytes
    }
    const std::vector<Text> listOrder = {"", "_a", "a", "b", "B", "x.html", "X.html", "x.html", "\x93\xfa"};
    ASSERT_EQ(items.size(), listOrder.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i], listOrder[i]) << i;
    EXPECT_EQ(LinkItems(listOrder)[5], "x.html");
    EXPECT_TRUE(LinkItems().empty());
}

} // namespace

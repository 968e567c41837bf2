// SPDX-License-Identifier: MIT
#include "core/links/extralinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace linkgrab;

namespace {

// Checks the search for addresses in srcset attributes, style attributes and CSS blocks against
// fixed answers and against itself. A table of small pages goes through both the public search and
// its one-thread form, which must give the same values in the same order. Another test pins down
// the positions on a short page, and the last compares the two forms link by link on a text of
// about 9 MiB. The table looks at values alone, so a wrong position shows only in the other two
// tests.
std::vector<Text> valuesOf(const ExtraLinks &links)
{
    // Builds a Text from each value, in the order found, so the result compares with a row's
    // expected list by plain ==.
    std::vector<Text> values;
    for (std::size_t i = 0; i < links.size(); ++i)
        values.emplace_back(links[i].value);
    return values;
}

// One row of the table. The encoding comes last and has a default, so a row names it only when its
// bytes are not to be read as Shift_JIS.
struct Case {
    const char *what;
    Text source;
    // Order and repeats count in the comparison, and an empty list means that nothing may be
    // found.
    std::vector<Text> expected;
    // Decides which bytes an escape turns into: \65E5 gives 93 FA in Shift_JIS but E6 97 A5 in
    // UTF-8.
    PageEncoding encoding = PageEncoding::ShiftJis;
};

class ExtraLinksTable : public testing::TestWithParam<Case> {};

TEST_P(ExtraLinksTable, FindsTheAddressesAsABrowserReadsThem)
{
    const Case &c = GetParam();
    // Both checks are EXPECT, so a failure here still lets the one-thread form run and shows
    // whether one form or both are off.
    EXPECT_EQ(valuesOf(findExtraLinks(c.source, c.encoding)), c.expected) << c.what;
    EXPECT_EQ(valuesOf(detail::findExtraLinksOnOneThread(c.source, c.encoding)), c.expected) << c.what;
}

// clang-format off
const Case kCases[] = {
    // srcset, split by HTML's rules
    {"two candidates", R"~(<img srcset="a.jpg 1x, b.jpg 2x">)~", {"a.jpg", "b.jpg"}},
    {"a comma without a blank is part of the address", R"~(<img srcset="a.jpg,b.jpg 2x">)~", {"a.jpg,b.jpg"}},
    {"trailing commas end an address", R"~(<img srcset="a.jpg,, b.jpg">)~", {"a.jpg", "b.jpg"}},
    {"a comma inside parentheses does not end a candidate", R"~(<img srcset="x.jpg 100w (a, b), y.jpg 2x">)~", {"x.jpg", "y.jpg"}},
    {"a data address keeps its comma", "<img srcset='data:image/png;base64,AAA= 1x, z.png 2x'>", {"data:image/png;base64,AAA=", "z.png"}},
    {"imagesrcset and data-srcset", R"~(<link imagesrcset="p.webp 1x"><img data-srcset="lazy.jpg 2x">)~", {"p.webp", "lazy.jpg"}},
    {"blanks around =, upper case", "<IMG SRCSET = \"A.JPG 1X\"\r\n>", {"A.JPG"}},
    {"a bare value", "<img srcset=a.jpg>", {"a.jpg"}},
    {"references undone", R"~(<img srcset="a.jpg?x=1&amp;y=2 2x, b&#46;jpg">)~", {"a.jpg?x=1&y=2", "b.jpg"}},
    {"no = after the name", "img[srcset] {color: red}", {}},
    {"line breaks between candidates", "<img srcset=\"a.jpg 1x,\r\n  b.jpg 2x\">", {"a.jpg", "b.jpg"}},
    {"empty value", R"~(<img srcset="">)~", {}},
    // CSS in style attributes
    {"url() in a style attribute", R"~(<div style="background:url(bg.png)">)~", {"bg.png"}},
    {"quoted url() with a blank", R"~(<div style="background-image: url('a b.png')">)~", {"a b.png"}},
    {"apostrophe-quoted attribute", R"~(<div style='x:url("q.png")'>)~", {"q.png"}},
    {"&quot; around the address", R"~(<div style="background:url(&quot;e.png&quot;)">)~", {"e.png"}},
    {"upper-case names", R"~(<DIV STYLE="BACKGROUND:URL(U.PNG)">)~", {"U.PNG"}},
    {"font-style is not a style attribute", R"~(<x font-style="url(no.png)">)~", {}},
    {"several url()", R"~(<div style="a:url(1.png), url( '2.png' ) ; b:url(3.png)">)~", {"1.png", "2.png", "3.png"}},
    // <style> blocks
    {"blanks inside url()", "<style>body{background:url(  s.png  )}</style>", {"s.png"}},
    {"@import of strings and url()", R"~(<style>@import "i1.css"; @import url(i2.css) screen; @import 'i3.css';</style>)~", {"i1.css", "i2.css", "i3.css"}},
    {"hex escape and its blank", R"~(<style>a{b:url(esc\29 .png)}</style>)~", {"esc).png"}},
    {"escaped quote in a string", R"~(<style>a{b:url("q\"x.png")}</style>)~", {"q\"x.png"}},
    {"escape of a letter", R"~(<style>a{b:url(\61 .png)}</style>)~", {"a.png"}},
    {"a blank inside a bare url() makes it bad", "<style>a{b:url(a b.png) url(c.png)}</style>", {"c.png"}},
    {"a quote inside a bare url() makes it bad", "<style>a{b:url(a\"b) url(d.png)}</style>", {"d.png"}},
    {"a line break inside a quoted url() makes it bad", "<style>a{b:url(\"x\ny.png\") url(e.png)}</style>", {"e.png"}},
    {"comments are passed over", "<style>/* url(no.png) */ a{b:url(yes.png)}</style>", {"yes.png"}},
    {"other strings are passed over", R"~(<style>a::after{content:"url(no.png)"}</style>)~", {}},
    {"a function ending in url is not url()", "<style>a{b:myurl(no.png)}</style>", {}},
    {"empty url()", R"~(<style>a{b:url(); c:url("")}</style>)~", {}},
    {"the block ends at </style>", "<style>a{}</style><p>url(out.png)</p>", {}},
    {"<style> with attributes and upper case", R"~(<STYLE type="text/css">A{B:URL(up.png)}</STYLE>)~", {"up.png"}},
    {"a <style> never closed reads to the end", "<style>a{b:url(end.png)}", {"end.png"}},
    {"<style at the very end", "<style", {}},
    {"<styles is not a style block", "<styles>a{b:url(no.png)}</styles>", {}},
    {"url( in a script is not CSS", R"~(<script>new URL("x.js"); x.style = "url(s.png)"</script>)~", {}},
    // characters
    {"a Shift_JIS character whose second byte is a backslash", "<style>a{b:url(\x83\x5c.png)}</style>", {"\x83\x5c.png"}},
    {"a hex escape becomes the page's bytes", R"~(<style>a{b:url(\65E5.png)}</style>)~", {"\x93\xfa.png"}},
    {"in UTF-8", R"~(<style>a{b:url(\65E5.png)}</style>)~", {"\xe6\x97\xa5.png"}, PageEncoding::Utf8},
    {"a character the encoding lacks is percent-encoded", R"~(<style>a{b:url(\1F600.png)}</style>)~", {"%F0%9F%98%80.png"}},
    {"a reference to a character the encoding lacks", R"~(<img srcset="&#x1F600;.png">)~", {"%F0%9F%98%80.png"}},
    {"nothing to find", "<a href=\"x.html\">src set style</a>", {}},
    {"empty text", "", {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ExtraLinksTable, testing::ValuesIn(kCases));

TEST(ExtraLinks, PositionsAreWhereTheAddressesStand)
{
    // The reference before c.png tells source offsets from decoded ones: the addresses start at
    // bytes 13, 23 and 55, but c.png would be at 50 if the six bytes of the reference counted as
    // one quote.
    const Text source = R"~(<img srcset="a.jpg 1x, b.jpg 2x"><p style="x:url(&quot;c.png&quot;)">)~";
    const ExtraLinks links = findExtraLinks(source);
    // Must stop the test on a mismatch, since the lines below index three links.
    ASSERT_EQ(links.size(), 3u);
    // Each address occurs once in the source, so find gives its one true offset.
    EXPECT_EQ(links[0].position, source.find("a.jpg"));
    EXPECT_EQ(links[1].position, source.find("b.jpg"));
    EXPECT_EQ(links[2].position, source.find("c.png"));
}

TEST(ExtraLinks, TwoHalvesFindWhatOneThreadFinds)
{
    // Places on both sides of the halfway point, and one across it.
    const Text piece = "<img srcset=\"p.jpg 1x, q.jpg 2x\"><div style=\"b:url(r.png)\"><style>@import 'i.css';"
                       "a{b:url(s.png)}</style><a href=x>text</a>\r\n";
    Text source;
    // A piece is 125 bytes, so the loop ends after 75,498 of them, at 9,437,250 bytes.
    while (source.size() < (std::size_t(9) << 20))
        source += piece;
    // Leaves 37,749 whole pieces. The cut falls between two pieces, so no open tag or quote runs
    // into the block added next; changing the piece's length can change that.
    source.resize(source.size() / 2);
    source += "<style>a{b:url(across.png)} c{d:url(after.png)}</style>";
    // Doubling brings the text back above 9 MiB and repeats every address in the second half,
    // where only the position tells it from its twin.
    source += source;
    const ExtraLinks both = findExtraLinks(source);
    // The yardstick: the same text read on one thread.
    const ExtraLinks one = detail::findExtraLinksOnOneThread(source, PageEncoding::ShiftJis);
    // Equal sizes make it valid to index both results with one counter below.
    ASSERT_EQ(both.size(), one.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        // ASSERT ends the test at the first difference; one missed link would otherwise shift all
        // later ones and flood the output.
        ASSERT_EQ(both[i].value, one[i].value) << i;
        ASSERT_EQ(both[i].position, one[i].position) << i;
    }
    // Two empty results would also agree, so this proves there was something to compare. Each
    // piece holds five addresses and each added block two, which makes 2 * (37,749 * 5 + 2) =
    // 377,494.
    EXPECT_GT(one.size(), 100000u);
}

} // namespace

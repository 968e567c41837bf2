// SPDX-License-Identifier: MIT
#include "core/links/pageaddresses.h"

#include "core/links/linkextractor.h"
#include "core/links/linkitems.h"
#include "core/page/basehref.h"
#include "core/text/charrefs.h"

#include <gtest/gtest.h>

#include <iterator>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace linkgrab;

namespace {

std::string resolved(PageAddresses &addresses, TextView found)
{
    const std::optional<std::string_view> address = addresses.resolve(found);
    return address ? std::string(*address) : std::string("(failure)");
}

} // namespace

// Links as a browser resolves them on the page http://host/dir/page.html.
TEST(PageAddresses, ResolvesLinksAsFoundAgainstThePageAsABrowserDoes)
{
    PageAddresses addresses("http://host/dir/page.html", PageEncoding::ShiftJis, std::nullopt, PageEncoding::ShiftJis);
    struct Case {
        const char *found;
        const char *address;
    };
    const Case cases[] = {
        {"/css/site.css", "http://host/css/site.css"},
        {"//cdn.example.com/lib.js", "http://cdn.example.com/lib.js"},
        {"sub/", "http://host/dir/sub/"},
        {" foo.html ", "http://host/dir/foo.html"},
        {"a\r\nb.html", "http://host/dir/ab.html"},
        {"img\\photo.jpg", "http://host/dir/img/photo.jpg"},
        {"..\\index.html", "http://host/index.html"},
        {"dl.cgi?id=5&amp;name=x", "http://host/dir/dl.cgi?id=5&name=x"},
        {"a?x=&#38;&#x26;", "http://host/dir/a?x=&&"},
        {"HTTP://Example.COM:80/a/./b/../c", "http://example.com/a/c"},
        {"", "http://host/dir/page.html"},
        {"#top", "http://host/dir/page.html#top"},
        // 日本.html in Shift_JIS: its own bytes, percent-encoded.
        {"\x93\xfa\x96\x7b.html", "http://host/dir/%93%FA%96%7B.html"},
        // A host is read in the page's encoding, then goes to Punycode.
        {"http://\x93\xfa\x96\x7b.example/", "http://xn--wgv71a.example/"},
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"http://[::1", "(failure)"},
        {"http://ex ample.com/", "(failure)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolved(addresses, c.found), c.address) << c.found;
}

// The base: the first BASE's href resolved against the page (its character
// references decoded); the page when that fails; a page typed without a
// scheme was fetched as http.
TEST(PageAddresses, TheBaseIsTheBaseHrefResolvedAgainstThePage)
{
    struct Case {
        const char *page;
        std::optional<const char *> baseHref;
        const char *link;
        const char *address;
    };
    const Case cases[] = {
        {"http://host/dir/page.html", "/other/", "x.html", "http://host/other/x.html"},
        {"http://host/dir/page.html", "https://cdn.example.com/a/b", "x.html", "https://cdn.example.com/a/x.html"},
        {"http://host/dir/page.html", "/q?a=1&amp;b=2", "?c", "http://host/q?c"},
        {"http://host/dir/page.html", "http://[::1", "x.html", "http://host/dir/x.html"},
        {"host/dir/page.html", std::nullopt, "x.html", "http://host/dir/x.html"},
        {"host:8080/dir/page.html", std::nullopt, "/x", "http://host:8080/x"},
        {"", std::nullopt, "x.html", "(failure)"},
        {"", std::nullopt, "https://a.example/x", "https://a.example/x"},
        {"", "http://base.example/d/", "x.html", "http://base.example/d/x.html"},
    };
    for (const Case &c : cases) {
        PageAddresses addresses(c.page, PageEncoding::ShiftJis,
                                c.baseHref ? std::optional<TextView>(*c.baseHref) : std::nullopt,
                                PageEncoding::ShiftJis);
        EXPECT_EQ(resolved(addresses, c.link), c.address) << c.page << " " << c.baseHref.value_or("(none)");
    }
}

// A UTF-8 page is read as the Standard says: its characters are encoded as
// UTF-8, an international host goes to Punycode.
TEST(PageAddresses, AUtf8PageIsReadExactlyAsTheStandardSays)
{
    PageAddresses addresses("http://host/", PageEncoding::Utf8, std::nullopt, PageEncoding::Utf8);
    EXPECT_EQ(resolved(addresses, "\xe6\x97\xa5.html"), "http://host/%E6%97%A5.html");
    EXPECT_EQ(resolved(addresses, "http://\xe6\x97\xa5\xe6\x9c\xac.example/"), "http://xn--wgv71a.example/");
}

// The lines of a list found by the extractor: each from its value as it
// stood in the page, the "/" the list trimmed included; a failure as found,
// counted.
TEST(PageAddresses, LinesOfAListComeFromTheValuesAsFound)
{
    const auto text = std::make_shared<Text>("<a href=\"/css/site.css\"><a href=\"sub/\">"
                                             "<img src=\"http://[::1/\"><a href=\"//cdn.example.com/lib.js\">");
    LinkItems items = LinkItems::sortedIn(text, findLinks(*text, '\''));
    ASSERT_EQ(items.size(), 4u);
    PageAddresses addresses("http://host/dir/page.html", PageEncoding::ShiftJis, std::nullopt, PageEncoding::ShiftJis);
    const std::string expected = "http://cdn.example.com/lib.js\r\n"
                                 "http://host/css/site.css\r\n"
                                 "http://[::1/\r\n"
                                 "http://host/dir/sub/\r\n";
    std::string all;
    EXPECT_EQ(addresses.appendAllLines(items, "\r\n", all), 1u);
    EXPECT_EQ(all, expected);

    // One link at a time, as a queue of downloads takes them.
    std::vector<std::string> each;
    const std::vector<int> everyRow = {0, 1, 2, 3};
    EXPECT_EQ(addresses.eachAddress(items, everyRow,
                                    [&](int row, std::optional<std::string_view> address, TextView found) {
                                        each.push_back(std::to_string(row) + " "
                                                       + (address ? std::string(*address) : "(failure)") + " "
                                                       + std::string(found));
                                    }),
              1u);
    EXPECT_EQ(each,
              (std::vector<std::string>{"0 http://cdn.example.com/lib.js //cdn.example.com/lib.js",
                                        "1 http://host/css/site.css /css/site.css", "2 (failure) http://[::1/",
                                        "3 http://host/dir/sub/ sub/"}));

    items.ownBytes();
    std::string some = "kept\n";
    const std::vector<int> rows = {1, 2};
    EXPECT_EQ(addresses.appendLines(items, rows, "\n", some), 1u);
    EXPECT_EQ(some, "kept\nhttp://host/css/site.css\nhttp://[::1/\n");
}

// The cases the absolute copy has always met, a <base href> of the page's
// source among them; with nothing fetched, a relative link has no address.
TEST(PageAddresses, ResolvesHonouringTheBaseHrefOfTheSource)
{
    struct Case {
        Text page;
        Text source;
        Text link;
        std::string expected;
    };
    const Text page = "http://h/dir/sub/page.html";
    const std::vector<Case> cases = {
        {page, "", "pic.gif", "http://h/dir/sub/pic.gif"},
        {page, "", "../pic.gif", "http://h/dir/pic.gif"},
        {page, "", "../../../../pic.gif", "http://h/pic.gif"},
        {page, "", "/root.gif", "http://h/root.gif"},
        {page, "", "//other/x", "http://other/x"},
        {page, "", "?q=1", "http://h/dir/sub/page.html?q=1"},
        {page, "", "#top", "http://h/dir/sub/page.html#top"},
        {page, "", "", "http://h/dir/sub/page.html"},
        {page, "", "HTTPS://Other/X", "https://other/X"},
        {page, "", "mailto:a@b", "mailto:a@b"},
        {page, "", "a b.gif", "http://h/dir/sub/a%20b.gif"},
        {page, "", utf8ToCp932("写真.gif"), "http://h/dir/sub/%8E%CA%90%5E.gif"},
        {page, "<base href=\"http://cdn/assets/\">", "pic.gif", "http://cdn/assets/pic.gif"},
        {page, "<BASE HREF=\"/assets/\">", "../pic.gif", "http://h/pic.gif"},
        {page, "<base href=\"../\">", "pic.gif", "http://h/dir/pic.gif"},
        {page, "<base target=_blank>", "pic.gif", "http://h/dir/sub/pic.gif"},
        {page, "<base href=\"/a?x=1&amp;y=2\">", "#f", "http://h/a?x=1&y=2#f"},
        {"", "", "pic.gif", "(failure)"},
    };
    for (const Case &c : cases) {
        PageAddresses addresses(c.page, PageEncoding::ShiftJis, findBaseHref(c.source), PageEncoding::ShiftJis);
        EXPECT_EQ(resolved(addresses, c.link), c.expected) << c.source << " " << c.link;
    }
}

// Links of the plain shapes skip the parser and come out exactly as the
// parser makes them, on bases of every kind: generated links of the bytes
// that matter behind the beginnings that matter.
TEST(PageAddresses, PlainShapesGiveTheParsersAddresses)
{
    const char *const bases[] = {
        "http://host/dir/page.html?q=1#f",
        "https://u:p@Host:8443/",
        "http://host",
        "ftp://host/a/b/",
        "ws://host/x",
        "file:///c:/dir/page.html",
        "http://host/dir/%2e/",
        "sc://host/a/b",
        "http://[::1]/a/b/c",
    };
    const char *const beginnings[] = {"", "/", "//", "http://", "https://", "HTTP://", "../", "./", "../../", "?"};
    const std::string hostBytes = "aZ9-.x-n";
    const std::string alphabet = "a./Z9-_~!$'()*+,;=@:\\%?#& \t\x81|^[]\"<>";
    std::mt19937 random(28);
    const auto some = [&](const std::string &bytes, std::size_t common, std::size_t most) {
        std::string text;
        for (std::size_t length = random() % most; length > 0; --length)
            text += bytes[random() % (random() % 2 ? common : bytes.size())];
        return text;
    };
    for (const char *base : bases) {
        PageAddresses addresses(base, PageEncoding::ShiftJis, std::nullopt, PageEncoding::ShiftJis);
        const std::optional<Url> parsedBase = parseUrl(base);
        ASSERT_TRUE(parsedBase) << base;
        for (int n = 0; n < 40000; ++n) {
            std::string link = beginnings[random() % std::size(beginnings)];
            if (link.find('/') != std::string::npos && link.back() == '/' && link.front() != '.')
                link += some(hostBytes, 3, 12);
            link += some(alphabet, 5, 10);
            const PageBytes page{PageEncoding::ShiftJis, nullptr, nullptr};
            const std::optional<Url> expected =
                parseUrl(decodeCharacterReferences(link, PageEncoding::ShiftJis), &*parsedBase, page);
            EXPECT_EQ(resolved(addresses, link), expected ? expected->href : "(failure)")
                << "link " << link << " on " << base;
        }
    }
}

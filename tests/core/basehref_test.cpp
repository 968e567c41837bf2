// SPDX-License-Identifier: MIT
#include "core/basehref.h"

#include <gtest/gtest.h>

using namespace linkgrab;

namespace {

// Checks findBaseHref() first against a table of small pages, then with one BASE tag moved through
// padding and other tags. A missing result means that no BASE tag has an href; an href that is
// there but empty is a result of its own.
TEST(BaseHrefTest, FindsTheFirstBaseWithAnHref)
{
    struct Case {
        std::string source;
        std::optional<std::string> href;
    };
    // Names must match whole, so basefont and hreflang do not count, and a ">" inside quotes does
    // not end the tag. A value left unclosed runs to the end of the page.
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"<html><a href=x>", std::nullopt},
        {"<base href=\"http://h/d/\">", "http://h/d/"},
        {"<BASE HREF='http://h/d/'>", "http://h/d/"},
        {"<base\thref = http://h/d/ >", "http://h/d/"},
        {"<base href=\"  /root/ \">", "/root/"},
        {"<base target=_top><base href=\"/second/\">", "/second/"},
        {"<base target=_top href=\"/one/\"><base href=\"/two/\">", "/one/"},
        {"<basefont href=\"/no/\"><base href=\"/yes/\">", "/yes/"},
        {"<base data-x=\"a>b\" href=\"/q/\">", "/q/"},
        {"<base href=\"\">", ""},
        {"<base/href=\"/slash/\">", "/slash/"},
        {"<base href=\"/unclosed", "/unclosed"},
        {"<base", std::nullopt},
        {"<base hreflang=ja>", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        const std::optional<TextView> found = findBaseHref(c.source);
        // Stops the test on a mismatch, since *c.href below may be read only when both sides hold
        // a value.
        ASSERT_EQ(found.has_value(), c.href.has_value());
        if (found) {
            EXPECT_EQ(*found, *c.href);
        }
    }
}

// The search passes over other tags in blocks: a BASE tag must be found
// wherever it stands against them, after any run of other "<" and letters.
TEST(BaseHrefTest, FindsTheTagWhereverItStandsAmongOtherTags)
{
    for (const std::string decoy : {"", "<", "<b>", "<br><p>", "<bas>", "<Basefont>", "x<<B<"}) {
        for (std::size_t padding = 0; padding < 40; ++padding) {
            const std::string before = std::string(padding, 'x') + decoy;
            SCOPED_TRACE(before);
            // The second BASE tag would show up as /later/ if the search ran past the first.
            const std::string page = before + "<Base href=/found/><base href=/later/>";
            EXPECT_EQ(findBaseHref(page), std::optional<TextView>("/found/"));
            EXPECT_EQ(findBaseHref(before + "<base"), std::nullopt);
            EXPECT_EQ(findBaseHref(before), std::nullopt);
        }
    }
}

} // namespace

// SPDX-License-Identifier: MIT
#include "core/page/basehref.h"

#include <gtest/gtest.h>

using namespace linkgrab;

namespace {

// Runs findBaseHref over small pages and checks the href value it returns, or that it returns
// none. A table covers the ways a tag can be written: letter case, quotes, blanks, a slash after
// the name, an unclosed quote, and names that merely begin like BASE or HREF. A second test slides
// one tag through 140 offsets behind decoy markup, so that scanning in blocks is tried at each
// alignment.
TEST(BaseHrefTest, FindsTheFirstBaseWithAnHref)
{
    struct Case {
        std::string source;
        std::optional<std::string> href;
    };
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
        // An empty href counts as found, with an empty value. A mismatch has to end the test here,
        // since *c.href is read below.
        ASSERT_EQ(found.has_value(), c.href.has_value());
        if (found) {
            EXPECT_EQ(*found, *c.href);
        }
    }
}

TEST(BaseHrefTest, FindsTheBaseAtEveryPlaceInALongText)
{
    // Blocks of sixteen and sixty-four bytes are looked at together: the tag
    // at every offset across them, after markup with no "<b" and after "<"
    // and "<b" that open no BASE tag.
    for (const std::string decoys : {"<a x=1>", "<<a <b><B <br><basefont href=/font/>"}) {
        for (std::size_t lead = 0; lead < 140; ++lead) {
            std::string filler;
            while (filler.size() < lead)
                filler += decoys;
            // Cuts the last decoy short so that the filler is exactly `lead` bytes: for 10, two
            // copies of "<a x=1>" make 14 bytes and "<a x=1><a " is left.
            filler.resize(lead);
            SCOPED_TRACE(decoys + " " + std::to_string(lead));
            const std::string page = filler + "<BaSe href=/x/><base href=/no/>";
            const std::optional<TextView> found = findBaseHref(page);
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(*found, "/x/");
            // A page that ends inside the tag's opening must give none, wherever in a block it
            // ends.
            EXPECT_FALSE(findBaseHref(filler + "<b").has_value());
            EXPECT_FALSE(findBaseHref(filler + "<").has_value());
        }
    }
}

} // namespace

// SPDX-License-Identifier: MIT
#include "core/links/address.h"

#include <gtest/gtest.h>

#include <climits>

using namespace linkgrab;

namespace {

// Holds the address helpers to literal inputs and results. Two tables feed the parameterised tests
// for parent addresses and file names, and plain tests cover dot links, absolute links and percent
// encoding. Several inputs hold double-byte characters or a lead byte right before a slash, where
// a search that takes bytes for characters would cut in the wrong place. The constant here serves
// both tables.
const Text kNihon = "\x93\xfa\x96\x7b"; // 日本

// One row of the table: cutting `steps` components off the end of `address` gives `parent`. Zero
// or negative steps change nothing, and too many stop at the host.
struct ParentCase {
    Text address;
    int steps;
    Text parent;
};

class ParentAddressTest : public ::testing::TestWithParam<ParentCase> {};

TEST_P(ParentAddressTest, CutsComponentsButNeverTheHost)
{
    const ParentCase &c = GetParam();
    EXPECT_EQ(parentAddress(c.address, c.steps), c.parent) << c.address << " by " << c.steps;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ParentAddressTest,
    ::testing::Values(
        ParentCase{"http://host/dir/sub/page.html", 1, "http://host/dir/sub"},
        ParentCase{"http://host/dir/sub/page.html", 2, "http://host/dir"},
        ParentCase{"http://host/dir/sub/page.html", 3, "http://host"},
        ParentCase{"http://host/dir/sub/page.html", 5, "http://host"},
        ParentCase{"http://host/dir/", 1, "http://host/dir"},
        ParentCase{"http://host", 1, "http://host"},
        ParentCase{"Ftp://Host/Dir/File", 1, "Ftp://Host/Dir"},
        ParentCase{"http://host/cgi?u=a/b", 1, "http://host/cgi?u=a"},
        ParentCase{"host/dir/page.html", 1, "host/dir/page.html"},
        ParentCase{"", 1, ""},
        // Edges.
        ParentCase{"http://host/a/b", 0, "http://host/a/b"},
        ParentCase{"http://host/a/b", -3, "http://host/a/b"},
        ParentCase{"http://host/a/b", INT_MAX, "http://host"},
        ParentCase{"hTtPs://host/a", 1, "hTtPs://host"},
        ParentCase{"x/http://host/a/b", 9, "x/http://host"},
        ParentCase{"http://host/" + kNihon + "/" + kNihon, 1, "http://host/" + kNihon},
        ParentCase{"http://host/a/b\x81/", 1, "http://host/a"},
        ParentCase{"http://host/a\x81/b", 1, "http://host"}));
// clang-format on

TEST(DotLink, GivesTheDotsAndTheRemainder)
{
    EXPECT_FALSE(dotLink("pic.gif"));
    EXPECT_FALSE(dotLink(""));
    // The dots must open the link; a slash before them already rules it out.
    EXPECT_FALSE(dotLink("/../x"));
    const std::optional<DotLink> up = dotLink("../.x");
    // Stops the test here if there is no result, since reading through an empty optional is
    // undefined.
    ASSERT_TRUE(up);
    EXPECT_EQ(up->dots, 2u);
    // The run of dots ends at the slash, so the dot in ".x" belongs to the remainder and is not
    // counted.
    EXPECT_EQ(up->remainder, "/.x");
    // A link of nothing but dots is still a dot link, with an empty remainder, unlike the empty
    // link above.
    const std::optional<DotLink> dots = dotLink("...");
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->dots, 3u);
    EXPECT_EQ(dots->remainder, "");
}

TEST(AbsoluteLink, NeedsAWholeSchemePrefixInAnyCase)
{
    EXPECT_TRUE(isAbsoluteLink("HtTpS://h"));
    // The prefix alone is enough; nothing has to follow it.
    EXPECT_TRUE(isAbsoluteLink("ftp://"));
    // "ftp" matches, but an "s" stands where "://" has to begin.
    EXPECT_FALSE(isAbsoluteLink("ftps://h"));
    EXPECT_FALSE(isAbsoluteLink(" http://h"));
    EXPECT_FALSE(isAbsoluteLink("http:"));
}

// One row of the table: `name` is what follows the last slash of `link`. It is the whole link
// without a slash and empty when the link ends in one.
struct FileNameCase {
    Text link;
    Text name;
};

class LinkFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(LinkFileNameTest, IsTheLastComponent)
{
    EXPECT_EQ(linkFileName(GetParam().link), GetParam().name) << GetParam().link;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LinkFileNameTest,
                         ::testing::Values(FileNameCase{"http://host/dir/pic.gif", "pic.gif"},
                                           FileNameCase{"../img/pic.gif", "pic.gif"},
                                           FileNameCase{"pic.gif", "pic.gif"},
                                           FileNameCase{"http://host", "host"},
                                           FileNameCase{"page.cgi?id=1", "page.cgi?id=1"},
                                           FileNameCase{"http://host/dir/", ""},
                                           FileNameCase{"", ""},
                                           // Edges.
                                           FileNameCase{"a/" + kNihon + ".gif", kNihon + ".gif"},
                                           FileNameCase{"a/b\x81/c", "b\x81/c"},
                                           FileNameCase{"a/\x83\x5c", "\x83\x5c"},
                                           FileNameCase{"a/b\x81", "b\x81"}));
// clang-format on

TEST(PercentEncodeAddress, EncodesOnlySpacesAndHighBytes)
{
    EXPECT_EQ(percentEncodeAddress(""), "");
    EXPECT_EQ(percentEncodeAddress("http://h/a b"), "http://h/a%20b");
    // Bytes count, not characters: the ASCII second byte of 本 (0x96 0x7B) stays "{".
    EXPECT_EQ(percentEncodeAddress("http://h/\x93\xfa\x96\x7b?q=\x81\x40"), "http://h/%93%FA%96{?q=%81@");
    // A percent sign already there is kept, so %41 does not turn into %2541.
    EXPECT_EQ(percentEncodeAddress("http://h/%41~!$&'()*+,;=:@"), "http://h/%41~!$&'()*+,;=:@") << "the rest stays";
}

} // namespace

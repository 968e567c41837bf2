// SPDX-License-Identifier: MIT
#include "tests/support/shorttexts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace linkgrab::test {
namespace {

TEST(ShortTexts, ListsEachTextUpToTheLengthOnceShortestFirst)
{
    EXPECT_EQ(shortTexts("ab", 2), (std::vector<std::string>{"", "a", "b", "aa", "ab", "ba", "bb"}));

    // Over five bytes with a zero byte among them: 1 + 5 + ... + 5^4 texts, each
    // once, so the ones that end or begin with the first byte are there too.
    const std::string bytes("\x81\0/a\r", 5);
    const std::vector<std::string> texts = shortTexts(bytes, 4);
    ASSERT_EQ(texts.size(), 1u + 5 + 25 + 125 + 625);
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_LE(texts[i].size(), 4u);
        ASSERT_EQ(texts[i].find_first_not_of(bytes), std::string::npos) << i;
        if (i > 0) {
            ASSERT_LE(texts[i - 1].size(), texts[i].size()) << i;
        }
    }
    EXPECT_EQ(texts.back(), "\r\r\r\r");
}

TEST(ShortTexts, NoBytesOrNoLengthGiveTheEmptyTextAlone)
{
    EXPECT_EQ(shortTexts("", 3), std::vector<std::string>{""});
    EXPECT_EQ(shortTexts("ab", 0), std::vector<std::string>{""});
}

} // namespace
} // namespace linkgrab::test

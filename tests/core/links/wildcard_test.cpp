// SPDX-License-Identifier: MIT
#include "core/links/wildcard.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace linkgrab;

namespace {

// Checks wildcard patterns against whole texts and the case folding beneath them. Each row of a
// table gives a pattern, a text, the case rule and the expected answer. `matches` is run on every
// row, and `matchesAscii` must agree with it wherever the text is pure ASCII. A second test looks
// at `foldCase` alone, at characters where a range could easily be drawn too wide.
TEST(WildcardTest, MatchesWholeTexts)
{
    struct Case {
        std::u16string pattern;
        std::u16string text;
        bool caseSensitive;
        bool matches;
    };
    // In "*a?b*" against "aaab" the first "a" leads nowhere, so the search has to start again one
    // character later.
    const std::vector<Case> cases = {
        {u"*.jpg", u"http://a/b.jpg", false, true},
        {u"*.jpg", u"http://a/b.JPG", false, true},
        {u"*.jpg", u"http://a/b.JPG", true, false},
        {u"*.jpg", u"b.jpg?x=1", false, false},
        {u"*.jpg*", u"b.jpg?x=1", false, true},
        {u"*/img/*", u"../img/a.gif", false, true},
        {u"*/img/*", u"img/a.gif", false, false},
        {u"*/img/*", u"/img/", false, true},
        {u"a?c", u"abc", false, true},
        {u"a?c", u"ac", false, false},
        {u"a?c", u"a日c", false, true},
        {u"*", u"", false, true},
        {u"", u"", false, true},
        {u"", u"x", false, false},
        {u"abc", u"abcd", false, false},
        {u"a*a", u"a", false, false}, // the first and the last piece may not overlap
        {u"a*a", u"aa", false, true},
        {u"*ab*ab*", u"xabyab", false, true},
        {u"*ab*ab*", u"xaab", false, false},
        {u"*a?b*", u"aaab", false, true},
        {u"**", u"anything", false, true},
        {u"ｊｐｇ", u"ＪＰＧ", false, true},
        {u"ΑΩ", u"αω", false, true},
        {u"ЁЖ", u"ёж", false, true},
        {u"*.jpg", u"a.jpg\xFFFD", false, false},
    };
    for (const Case &c : cases) {
        // The rows lie side by side in the vector, so the address difference is the row's index.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases.data()));
        const WildcardPattern pattern(c.pattern, c.caseSensitive);
        EXPECT_EQ(pattern.matches(c.text), c.matches);
        // Below 0x80 each unit fits in one char unchanged. The empty text qualifies as well.
        if (std::all_of(c.text.begin(), c.text.end(), [](char16_t unit) { return unit < 0x80; })) {
            const std::string ascii(c.text.begin(), c.text.end());
            EXPECT_EQ(pattern.matchesAscii(ascii), c.matches);
        }
    }
}

TEST(WildcardTest, FoldsOnlyUpperCaseLetters)
{
    EXPECT_EQ(foldCase(u'A'), u'a');
    EXPECT_EQ(foldCase(u'a'), u'a');
    EXPECT_EQ(foldCase(u'['), u'[');
    // Adding 0x20, as for the neighbouring capitals, would turn this unassigned code into U+03C2,
    // a real letter.
    EXPECT_EQ(foldCase(u'\x03A2'), u'\x03A2') << "no Greek capital here";
    EXPECT_EQ(foldCase(u'日'), u'日');
    // A Roman numeral, whose small form is 0x10 further on.
    EXPECT_EQ(foldCase(u'Ⅻ'), u'ⅻ');
}

} // namespace

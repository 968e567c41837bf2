// SPDX-License-Identifier: MIT
#include "core/page/basehref.h"
#include "platform/widgets/linkmatcher.h"
#include "support/codepage.h"

#include <gtest/gtest.h>

using namespace linkgrab;

namespace {

// Turns the flags of matchAll() back into links, in their order; flags[i] belongs to links[i], so
// there must be a flag for each link.
std::vector<Text> matching(const LinkMatcher &matcher, const std::vector<Text> &links)
{
    const std::vector<char> flags = matcher.matchAll(links);
    std::vector<Text> found;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (flags[i])
            found.push_back(links[i]);
    }
    return found;
}

// Held in code page bytes while the patterns are QStrings, so it can match only after being
// decoded.
const Text kKanjiLink = cp("画像/写真.JPG");

TEST(LinkMatcherTest, WildcardsAndRegularExpressionsOnTheDecodedLinks)
{
    const std::vector<Text> links = {"a.jpg",        "b.JPG", "c.jpg?w=1", "img/d.png",
                                     "../img/e.gif", "f.zip", kKanjiLink,  "data:x"};
    struct Case {
        QString pattern;
        PatternSyntax syntax;
        bool caseSensitive;
        std::vector<Text> expected;
    };
    const auto W = PatternSyntax::Wildcard;
    const auto R = PatternSyntax::RegularExpression;
    const std::vector<Case> cases = {
        {"*.jpg", W, false, {"a.jpg", "b.JPG", kKanjiLink}},
        {"*.jpg", W, true, {"a.jpg"}},
        {"*/img/*", W, false, {"../img/e.gif"}},
        {"*img/*", W, false, {"img/d.png", "../img/e.gif"}},
        {"画像/*", W, false, {kKanjiLink}},
        {"?.zip", W, false, {"f.zip"}},
        {"", W, false, {}},
        {"", R, false, {}},
        {"jpg", R, false, {"a.jpg", "b.JPG", "c.jpg?w=1", kKanjiLink}},
        {"jpg", R, true, {"a.jpg", "c.jpg?w=1"}},
        {"^[a-c]\\.", R, false, {"a.jpg", "b.JPG", "c.jpg?w=1"}},
        {"写真", R, false, {kKanjiLink}},
        {"\\.(png|gif)$", R, false, {"img/d.png", "../img/e.gif"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        const LinkMatcher matcher(c.pattern, c.syntax, c.caseSensitive);
        EXPECT_TRUE(matcher.isValid());
        EXPECT_EQ(matching(matcher, links), c.expected);
    }
}

TEST(LinkMatcherTest, AnInvalidRegularExpressionMatchesNothingAndSaysWhy)
{
    const LinkMatcher matcher(QStringLiteral("a(b"), PatternSyntax::RegularExpression, false);
    EXPECT_FALSE(matcher.isValid());
    EXPECT_TRUE(matcher.errorText().startsWith(QStringLiteral("正規表現が正しくありません: ")))
        << matcher.errorText().toStdString();
    // The link is the pattern's own text, so a fall-back to plain searching would show here.
    EXPECT_FALSE(matcher.matches("a(b"));
    EXPECT_EQ(matcher.matchAll({"ab", "a(b"}), (std::vector<char>{0, 0}));
    // To a wildcard the parenthesis is an ordinary character.
    EXPECT_TRUE(LinkMatcher(QStringLiteral("a(b"), PatternSyntax::Wildcard, false).isValid())
        << "wildcards have no syntax errors";
}

TEST(LinkMatcherTest, MatchesTheWholeOfALongLink)
{
    // 22 + 200000 + 3 = 200025 bytes, with "END" only in the last three, so a match on a shortened
    // link would fail.
    const Text longLink = "data:image/png;base64," + std::string(200000, 'Q') + "END";
    EXPECT_TRUE(LinkMatcher(QStringLiteral("*END"), PatternSyntax::Wildcard, true).matches(longLink));
    EXPECT_TRUE(LinkMatcher(QStringLiteral("Q{10}END$"), PatternSyntax::RegularExpression, true).matches(longLink));
}

} // namespace

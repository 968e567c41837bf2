// SPDX-License-Identifier: MIT
#include "core/text/text.h"
#include "tests/support/shorttexts.h"
#include "tests/support/textops.h"

#include <gtest/gtest.h>

using namespace linkgrab;
using namespace std::string_literals;

namespace {

// 日本 in code page 932; 0x5C as the second byte of a character is the classic trap.
const Text kNihon = "\x93\xfa\x96\x7b";
const Text kSo = "\x83\x5c"; // ソ

TEST(TextModel, CharactersFollowTheDoubleByteRule)
{
    EXPECT_EQ(charCount(""), 0u);
    EXPECT_EQ(charCount(kNihon + "/"), 3u);
    EXPECT_EQ(charCount("ab\x81"), 3u) << "a lead byte at the end is a character by itself";
    // Empty text gives npos because 0 is a real answer, the start of a text of one character.
    EXPECT_EQ(lastCharStart(""), TextView::npos);
    EXPECT_EQ(lastCharStart(kNihon), 2u);
    EXPECT_TRUE(endsWithChar(kNihon + "/", '/'));
    EXPECT_FALSE(endsWithChar("\x81/", '/')) << "the '/' is the second byte of a double-byte character";
    EXPECT_FALSE(endsWithChar(kSo, '\\'));
    EXPECT_EQ(withoutLastChar(kNihon + "/"), kNihon);
    EXPECT_EQ(withoutLastChar("/"), "");
    EXPECT_EQ(withoutLastChar(""), "");
}

// The last two bytes do not settle where the last character starts: in 81 2F the "/" belongs to
// 0x81, but in 81 81 2F the two lead bytes pair up and the "/" stands alone. The forward walk is
// the reference.
TEST(TextModel, LastCharacterAgreesWithReadingFromTheStart)
{
    // Texts of lead bytes, "/" and letters, where pairing decides everything.
    for (const Text &text : test::shortTexts("\x81\xe0/a\x9f", 6)) {
        std::size_t last = TextView::npos;
        for (std::size_t pos = 0; pos < text.size(); pos += charLength(text, pos))
            last = pos;
        ASSERT_EQ(lastCharStart(text), last) << ::testing::PrintToString(text);
    }
}

TEST(TextModel, ReverseKeepsDoubleByteCharactersWhole)
{
    EXPECT_EQ(reversedText(""), "");
    EXPECT_EQ(reversedText(kSo), kSo);
    EXPECT_EQ(reversedText("a" + kNihon + "/b"),
              "b/\x96\x7b\x93\xfa"
              "a"s);
    // Only the bytes are compared, as 0x81 now stands before "b" and would pair with it on a
    // second reversal.
    EXPECT_EQ(reversedText("ab\x81"),
              "\x81"
              "ba"s);
}

TEST(TextModel, CaseInsensitiveTestsTouchOnlyAsciiLetters)
{
    EXPECT_EQ(upperAscii("hTtp://x\x82\xa0"), "HTTP://X\x82\xa0"s);
    EXPECT_TRUE(startsWithNoCase("hTtP://x", "HTTP://"));
    // The text is one byte shorter than the prefix, so the test must fail without reading past its
    // end.
    EXPECT_FALSE(startsWithNoCase("HTTP:/", "HTTP://"));
    EXPECT_TRUE(containsNoCase("xx ftp://h", "FTP://"));
    EXPECT_FALSE(containsNoCase("http:/host", "HTTP://"));
}

TEST(TextModel, ConversionsRoundTripJapanese)
{
    // The half-width ｱ shrinks from three bytes to the single byte 0xB1, while the backslash and
    // the tilde keep their ASCII values in both directions.
    const std::string utf8 = "\xe6\x97\xa5\xe6\x9c\xac/\xef\xbd\xb1\\~"; // 日本/ｱ\~
    const Text cp932 = kNihon + "/\xb1\\~";
    EXPECT_EQ(utf8ToCp932(utf8), cp932);
    EXPECT_EQ(cp932ToUtf8(cp932), utf8);
    EXPECT_EQ(cp932ToUtf8(kSo + "x"), "\xe3\x82\xbdx");
}

TEST(TextModel, ConversionsNeverFail)
{
    EXPECT_EQ(utf8ToCp932("a\xc3\xa9z"), "a?z") << "é is not in code page 932";
    EXPECT_EQ(utf8ToCp932("a\xf0\x9f\x98\x80z"), "a?z") << "one ? per character";
    EXPECT_EQ(utf8ToCp932("a\xffz"), "a?z") << "malformed UTF-8";
    EXPECT_EQ(cp932ToUtf8("a\x80z"), "a\xef\xbf\xbdz");
    EXPECT_EQ(cp932ToUtf8("a\x81"), "a\xef\xbf\xbd") << "a lone lead byte at the end";
    // The bytes 3D D8 are the unit 0xD83D, the first half of a surrogate pair whose second half
    // does not follow.
    EXPECT_EQ(utf16leToCp932("a\0\x3d\xd8"s), "a?") << "a lone surrogate";
    EXPECT_EQ(utf16leToCp932("a\0\0\0b\0"s), "a\0b"s) << "a code unit 0 stays";
}

} // namespace

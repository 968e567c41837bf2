// SPDX-License-Identifier: MIT
#include "core/links/shownlink.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace linkgrab;

namespace {

// Checks how a link's code page 932 bytes are cut and shown. `leadingChars` is tested for counting
// characters rather than bytes, so a double-byte character stays whole. `appendShownUtf16` must
// give the same UTF-16 as `cp932ToUtf8`; the two helpers here produce both sides, and they are
// compared over fixed byte strings and then over random ones.
std::u16string shown(TextView text)
{
    std::u16string out;
    appendShownUtf16(text, out);
    return out;
}

/// The display conversion's result as UTF-16.
std::u16string displayed(TextView text)
{
    const std::string utf8 = cp932ToUtf8(text);
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the length, which suffices because the input is the
        // converter's own UTF-8.
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
        // Each further byte adds six bits: E6 97 A5 starts as 6, becomes 0x197 and ends as 0x65E5.
        for (std::size_t k = 1; k < len; ++k)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(static_cast<char16_t>(code)); // code page 932 lies in the BMP
        i += len;
    }
    return out;
}

TEST(ShownLinkTest, LeadingCharsNeverCutsADoubleByteCharacter)
{
    const Text kanji = "\x93\xfa\x96\x7b"; // 日本
    EXPECT_EQ(leadingChars("", 3), "");
    EXPECT_EQ(leadingChars("abc", 0), "");
    EXPECT_EQ(leadingChars("abc", 2), "ab");
    EXPECT_EQ(leadingChars("abc", 10), "abc");
    EXPECT_EQ(leadingChars("a" + kanji, 2), "a\x93\xfa");
    EXPECT_EQ(leadingChars("a" + kanji, 3), "a" + kanji);
    // A "\" (0x5C) as the second byte of a double-byte character stays with it.
    EXPECT_EQ(leadingChars("\x83\x5c/x", 1), "\x83\x5c");
    EXPECT_EQ(leadingChars("ab\x81", 3), "ab\x81") << "a lone lead byte at the end is one character";
}

TEST(ShownLinkTest, DecodesExactlyAsTheDisplayConversion)
{
    // Besides ordinary text these hold lead bytes with no trail byte, a lead byte before a control
    // character, and single bytes from the high half.
    const std::vector<std::string> cases = {
        "",
        "http://a/b.gif",
        "\x93\xfa\x96\x7b/\x83\x5c",
        "ab\x81",
        "\x85\x40z",
        "\x81\x0a",
        "\xa0\xfd\xff",
        "\xb1\xb2\xb3",
        "\x81",
        "\x81\x81\x81",
        "\xef\x40\xfc\xfc",
        "\x87\x40\xed\x40\xfa\x40",
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(shown(text), displayed(text));
    }
    // Random bytes, weighted towards the high half where the double-byte rule works.
    std::mt19937 random(1234);
    // The fixed seed repeats the same strings on every run, so a failing round can be reproduced.
    for (int round = 0; round < 5000; ++round) {
        // Lengths run from 0 to 11, so the empty text and a lead byte cut off at the end both come
        // up.
        std::string text(random() % 12, '\0');
        for (char &c : text)
            c = static_cast<char>(random() % 3 == 0 ? 0x20 + random() % 0x60 : 0x80 + random() % 0x80);
        SCOPED_TRACE(testing::PrintToString(text));
        // Stops at the first difference, whose bytes the trace prints, instead of reporting up to
        // 5000 of them.
        ASSERT_EQ(shown(text), displayed(text));
    }
}

} // namespace

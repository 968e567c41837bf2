// SPDX-License-Identifier: MIT
// Character references in attribute values, decoded as a browser's HTML parser does.
#include "core/text/charrefs.h"

#include <gtest/gtest.h>

using namespace linkgrab;

namespace {

struct Case {
    const char *value;
    const char *decoded;
};

TEST(CharrefsTest, DecodesAsTheHtmlTokenizerDoesInAnAttribute)
{
    const Case cases[] = {
        {"dl.cgi?id=5&amp;name=x", "dl.cgi?id=5&name=x"},
        {"a&#38;b&#x26;c&#X26;d", "a&b&c&d"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&amp", "&"},                // an old name without ";" at the end
        {"?a=1&amp=2", "?a=1&amp=2"}, // without ";" and before "=": stays
        {"?a=1&copy=2", "?a=1&copy=2"},
        {"?a=1&copyx", "?a=1&copyx"},       // before a letter: stays
        {"?a=1&copy;=2", "?a=1\xC2\xA9=2"}, // with ";" it is always decoded
        {"&copy.", "\xC2\xA9."},            // before anything else it is decoded
        {"&notit;", "&notit;"},             // longest match "not", then a letter
        {"&notin;", "\xE2\x88\x89"},
        {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"}, // two code points
        {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
        {"&nosuchname;", "&nosuchname;"},
        {"& &; &#; &#x; &#xg;", "& &; &#; &#x; &#xg;"},
        {"&#0;", "\xEF\xBF\xBD"},
        {"&#xD800;", "\xEF\xBF\xBD"},
        {"&#x110000;", "\xEF\xBF\xBD"},
        {"&#99999999999999999999;", "\xEF\xBF\xBD"},
        {"&#x80;&#x9F;&#x81;", "\xE2\x82\xAC\xC5\xB8\xC2\x81"},
        {"&#65&#x42x", "ABx"}, // ";" is optional
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"no references", "no references"},
        {"&&amp;&", "&&&"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeCharacterReferences(c.value, PageEncoding::Utf8), c.decoded) << c.value;
}

TEST(CharrefsTest, WritesTheCharacterInThePagesEncoding)
{
    // U+3042 is 0x82 0xA0 in Shift_JIS and 0xA4 0xA2 in EUC-JP; page bytes stay as they are.
    EXPECT_EQ(decodeCharacterReferences("\x95\x5C&#x3042;&amp;", PageEncoding::ShiftJis), "\x95\x5C\x82\xA0&");
    EXPECT_EQ(decodeCharacterReferences("&#12354;", PageEncoding::EucJp), "\xA4\xA2");
    // U+263A is in neither: its UTF-8 bytes are kept rather than a "?".
    EXPECT_EQ(decodeCharacterReferences("&#x263A;", PageEncoding::ShiftJis), "\xE2\x98\xBA");
    EXPECT_EQ(decodeCharacterReferences("&#x263A;", PageEncoding::EucJp), "\xE2\x98\xBA");
}

} // namespace

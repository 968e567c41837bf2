// SPDX-License-Identifier: MIT
#include "core/pagetext.h"

#include <gtest/gtest.h>

using namespace linkgrab;
using namespace std::string_literals;

namespace {

// Sends a file's bytes through pageTextFromFile and paneText and compares the result byte for
// byte, one parameterised case for each layout. FF FE followed by at least one more byte is read
// as UTF-16 and converted to code page 932; other files stay bytes, with zero bytes made blanks.
// In both kinds the line breaks come out as CR LF.
struct LoadCase {
    const char *what;
    std::string file;
    std::string pane;
};

class PageFileTest : public testing::TestWithParam<LoadCase> {};

TEST_P(PageFileTest, BecomesPaneText)
{
    const LoadCase &c = GetParam();
    EXPECT_EQ(paneText(pageTextFromFile(c.file)), c.pane) << c.what;
}

// The s suffix keeps zero bytes that would otherwise end the string, and literals are split after
// FE because a following A would be read as part of the hex escape. Tests are named by index, as
// the names may not hold the blanks and commas of `what`.
INSTANTIATE_TEST_SUITE_P(Layouts, PageFileTest, testing::Values(
    LoadCase{"marked, two code units", "\xFF\xFE" "A\0B\0"s, "AB"},
    LoadCase{"marked, odd last byte ignored", "\xFF\xFE" "A\0B"s, "A"},
    LoadCase{"marked, no whole code unit", "\xFF\xFE" "A"s, ""},
    LoadCase{"only the mark is unmarked", "\xFF\xFE"s, "\xFF\xFE"s},
    LoadCase{"empty file", ""s, ""},
    LoadCase{"unmarked zero byte becomes a blank", "A\0B"s, "A B"},
    LoadCase{"unmarked zero bytes in the first two bytes too", "\0\0x"s, "  x"},
    LoadCase{"marked code unit 0 ends the text", "\xFF\xFE" "A\0\0\0B\0"s, "A"},
    LoadCase{"line breaks made uniform", "a\nb\rc\r\nd"s, "a\r\nb\r\nc\r\nd"},
    LoadCase{"LF CR is two breaks, CR CR LF is two", "a\n\rb\r\r\nc"s, "a\r\n\r\nb\r\n\r\nc"},
    LoadCase{"UTF-8 mark is unmarked text", "\xEF\xBB\xBFx"s, "\xEF\xBB\xBFx"s},
    LoadCase{"big-endian UTF-16 is unmarked, zero bytes blank", "\xFE\xFF\0A"s, "\xFE\xFF A"s},
    LoadCase{"marked Japanese to code page 932", "\xFF\xFE\xE5\x65\x2C\x67"s, "\x93\xfa\x96\x7b"s},
    LoadCase{"marked character the code page lacks", "\xFF\xFE" "a\0\xE9\0\x3d\xd8\x00\xde"s, "a??"s},
    LoadCase{"marked line breaks normalised", "\xFF\xFE" "a\0\n\0b\0"s, "a\r\nb"},
    LoadCase{"a double-byte character whose second byte is LF", "\x81\n" "x\n"s, "\x81\n" "x\r\n"s},
    LoadCase{"a lead byte at the very end", "ab\x81"s, "ab\x81"s}
), [](const testing::TestParamInfo<LoadCase> &info) { return "case" + std::to_string(info.index); });

} // namespace

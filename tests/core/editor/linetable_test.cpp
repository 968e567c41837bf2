// SPDX-License-Identifier: MIT
#include "core/editor/linetable.h"
#include "core/page/panetext.h"
#include "tests/support/shorttexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace linkgrab;
using namespace std::string_literals;

namespace {

// Checks the line index and the character boundary functions of double-byte text against plain
// walks from the first byte, which are slow but simple enough to be the measure. The index is
// built in one go, line by line, from masks of LFs and by following edits, and each way must give
// the same starts. starts() reads all line starts out of a table and charStarts() makes the list
// of character starts. A last test maps single character codes to Unicode.
std::vector<std::size_t> starts(const LineTable &table, TextView text)
{
    std::vector<std::size_t> result;
    for (std::size_t line = 0; line < table.lineCount(); ++line)
        result.push_back(table.lineStart(text, line));
    return result;
}

// Character starts found by reading from the first byte.
std::vector<std::size_t> charStarts(TextView text)
{
    std::vector<std::size_t> result;
    // Only reading from the front tells a second byte from a character of its own: in 81 40 the 40
    // is stepped over, in 61 40 it is a start.
    for (std::size_t pos = 0; pos < text.size(); pos += charLength(text, pos))
        result.push_back(pos);
    // The end of the text counts as a start, so an empty text gives {0} and the last character has
    // a next start too.
    result.push_back(text.size());
    return result;
}

TEST(LineTable, IndexesTheLinesOfPaneText)
{
    struct Case {
        std::string input;
        std::vector<std::size_t> starts;
    };
    // The starts are offsets in the converted text, where a lone CR or LF has become CR LF: "a\nb"
    // turns into "a\r\nb", so its second line starts at 3, not 2. A break at the very end opens
    // one more, empty line.
    const std::vector<Case> cases = {
        {"", {0}},
        {"abc", {0}},
        {"a\nb", {0, 3}},
        {"a\rb", {0, 3}},
        {"a\r\nb", {0, 3}},
        {"a\n\rb", {0, 3, 5}},
        {"\r\r\n", {0, 2, 4}},
        {"ab\n", {0, 4}},
        {"\x81\nx", {0}},          // the LF is the second byte of a double-byte character
        {"\x81\r\nx", {0, 4}},     // "\x81\r" is one character; the lone LF becomes a break
        {"\x81\x81\r\nx", {0, 4}}, // two lead bytes pair up, so the CR is a character
        {"\x93\xfa\r\n\x96\x7b", {0, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        const Text text = paneText(c.input);
        const LineTable table(text);
        EXPECT_EQ(starts(table, text), c.starts);
        EXPECT_EQ(table.lineEnd(text, table.lineCount() - 1), text.size());
        // The last line is left out because no break follows it. For the others lineEnd() is the
        // offset of the CR, so the break is not part of the line's content.
        for (std::size_t line = 0; line + 1 < table.lineCount(); ++line) {
            EXPECT_EQ(text.substr(table.lineEnd(text, line), 2), "\r\n");
            EXPECT_EQ(table.endOfLineAt(text, table.lineStart(text, line)), table.lineEnd(text, line));
        }
    }
}

TEST(LineTable, FindsTheLineOfAPosition)
{
    const Text text = "ab\r\n\r\ncd";
    const LineTable table(text);
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {{0, 0}, {2, 0}, {3, 0}, {4, 1},
                                                                    {5, 1}, {6, 2}, {8, 2}};
    for (const auto &[pos, line] : cases)
        EXPECT_EQ(table.lineOf(text, pos), line) << pos;
}

// Texts whose lines meet the edges of the index's blocks (64 lines, starts
// within 4 KiB): every start and every position's line agree with a walk.
TEST(LineTable, FindsLinesAcrossTheEdgesOfItsBlocks)
{
    const auto lines = [](std::size_t count, std::size_t length) {
        Text text;
        for (std::size_t line = 0; line < count; ++line)
            text += Text(length, 'x') + "\r\n";
        return text;
    };
    // Each run ends in a break, so lines(63, 0) has 64 starts and just fills a block, while
    // lines(64, 0) has 65 and needs a second. In the last text 64 lines of 62 letters and a break
    // take 64 bytes each, 4096 together, so both limits are met at once.
    const std::vector<Text> texts = {
        lines(63, 0),
        lines(64, 0),
        lines(65, 0),
        lines(129, 0) + "end",
        lines(3, LineTable::kBlockBytes - 2), // a start exactly 4 KiB past the block's first
        lines(3, LineTable::kBlockBytes - 3),
        lines(2, 3 * LineTable::kBlockBytes) + lines(70, 1),
        lines(64, 62) + lines(64, 63) + lines(64, 64),
    };
    for (const Text &text : texts) {
        SCOPED_TRACE(text.size());
        // The walk: every line start, and the line of every position.
        std::vector<std::size_t> walked{0};
        std::vector<std::size_t> lineOfPos;
        for (std::size_t pos = 0; pos <= text.size(); ++pos) {
            if (pos >= 2 && text[pos - 2] == '\r' && text[pos - 1] == '\n')
                walked.push_back(pos);
            lineOfPos.push_back(walked.size() - 1);
        }
        const LineTable table(text);
        ASSERT_EQ(starts(table, text), walked);
        for (std::size_t pos = 0; pos <= text.size(); ++pos)
            ASSERT_EQ(table.lineOf(text, pos), lineOfPos[pos]) << pos;
        // Built as the page text builder builds it, line by line.
        LineTable built;
        built.startBuilding(4);
        for (std::size_t line = 1; line < walked.size(); ++line)
            built.addLineStart(walked[line]);
        EXPECT_EQ(starts(built, text), walked);
        // And as it builds blocks of short lines, a mask of LFs for each 32
        // bytes (or 16, or 8) at a time; its blocks must keep their bounds
        // for lineOf().
        for (const std::size_t window : {std::size_t{32}, std::size_t{16}, std::size_t{8}}) {
            LineTable masked;
            masked.startBuilding(4);
            for (std::size_t at = 0; at < text.size(); at += window) {
                std::uint32_t lfs = 0;
                // Bit i stands for the byte at + i and is set for an LF that follows a CR. The CR
                // may lie in the window before: with windows of 8, a CR at 7 and an LF at 8 set
                // bit 0 of the second mask. The check for at + i >= 1 keeps the first byte from
                // looking in front of the text.
                for (std::size_t i = 0; i < window && at + i < text.size(); ++i)
                    if (at + i >= 1 && text[at + i - 1] == '\r' && text[at + i] == '\n')
                        lfs |= std::uint32_t{1} << i;
                // The mask marks the LFs, not the starts, which lie one byte further: bit 1 of the
                // window at 0 means a line start at 2. Windows come in rising order, those without
                // a break too.
                masked.addLineStarts(at, lfs);
            }
            ASSERT_EQ(starts(masked, text), walked) << window;
            for (std::size_t pos = 0; pos <= text.size(); ++pos)
                ASSERT_EQ(masked.lineOf(text, pos), lineOfPos[pos]) << window << " " << pos;
        }
    }
}

// The byte 0x40 is a character by itself but also a valid second byte, and a lead byte can be a
// second byte as well, so the answer for a position can hang on a whole run of bytes before it.
TEST(CharBoundaries, AgreeWithReadingFromTheStart)
{
    // Every text of up to six bytes drawn from lead bytes, ASCII and CR.
    for (const Text &text : test::shortTexts("\x81\xe0"
                                             "a\r\x40",
                                             6)) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::vector<std::size_t> expected = charStarts(text);
        for (std::size_t pos = 0; pos <= text.size(); ++pos) {
            const bool start = std::find(expected.begin(), expected.end(), pos) != expected.end();
            ASSERT_EQ(isCharStart(text, pos), start) << pos;
            // The last start at or before pos. With starts {0, 2} position 1 gives 0 and position
            // 2 gives 2. The list begins with 0, so there is an element to step back to.
            const std::size_t holder = *(std::upper_bound(expected.begin(), expected.end(), pos) - 1);
            ASSERT_EQ(charStartAtOrBefore(text, pos), holder) << pos;
        }
        // Goes over each pair of neighbouring starts in both directions; an empty text has one
        // start and so no pair.
        for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
            ASSERT_EQ(nextCharStart(text, expected[i]), expected[i + 1]);
            ASSERT_EQ(previousCharStart(text, expected[i + 1]), expected[i]);
        }
    }
}

TEST(LineTable, FollowsEdits)
{
    struct Case {
        const char *name;
        std::string before;
        std::size_t pos;
        std::size_t removed;
        std::string inserted;
    };
    // In the last case both lines are longer than a block. Taking out 4000 bytes and putting in 4
    // moves the second line's start from 5002 to 1006, behind the new start at 3.
    const std::vector<Case> cases = {
        {"type in a line", "ab\r\ncd", 1, 0, "x"},
        {"break a line", "ab\r\ncd", 1, 0, "\r\n"},
        {"paste lines", "ab\r\ncd", 5, 0, "1\r\n2\r\n3"},
        {"join lines", "ab\r\ncd\r\nef", 2, 2, ""},
        {"remove several lines", "a\r\nb\r\nc\r\nd", 1, 6, ""},
        {"replace lines by lines", "a\r\nb\r\nc\r\nd", 1, 6, "\r\nx\r\n"},
        {"break at the end", "ab", 2, 0, "\r\n"},
        {"double-byte with CR LF", "\x93\xfa\r\n\x96\x7b", 2, 0, "\x83\x5c\r\n"},
        {"the text left ends in a break", "s\r\n", 0, 1, ""},
        {"lines from the start of a long text", Text(5000, 'x') + "\r\n" + Text(5000, 'y'), 0, 4000, "a\r\nb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineTable table(c.before);
        Text after = c.before;
        after.replace(c.pos, c.removed, c.inserted);
        // The table is given the text as it is after the edit, so the text must be changed first.
        // The position and the removed length still describe the text before it.
        table.replaced(after, c.pos, c.removed, c.inserted.size());
        EXPECT_EQ(starts(table, after), starts(LineTable(after), after));
        EXPECT_EQ(table.lineEnd(after, table.lineCount() - 1), after.size());
    }
}

// A double-byte code holds its lead byte in the high half, so the bytes 93 FA are passed as
// 0x93FA. 5C alone is a backslash, while as the second byte in 0x835C it is part of one katakana.
// U+FFFF is the answer for a code that is no character.
TEST(TextModel, MapsSingleCharactersToUnicode)
{
    EXPECT_EQ(cp932CharToUnicode('A'), u'A');
    EXPECT_EQ(cp932CharToUnicode(0x5C), u'\\');
    EXPECT_EQ(cp932CharToUnicode(0xB1), u'\xFF71');   // half-width katakana A
    EXPECT_EQ(cp932CharToUnicode(0x93FA), u'\x65E5'); // 日
    EXPECT_EQ(cp932CharToUnicode(0x835C), u'\x30BD'); // ソ
    EXPECT_EQ(cp932CharToUnicode(0x8140), u'\x3000');
    EXPECT_EQ(cp932CharToUnicode(0x81), u'\xFFFF') << "a lone lead byte";
    EXPECT_EQ(cp932CharToUnicode(0x810A), u'\xFFFF') << "LF cannot be a second byte";
}

} // namespace

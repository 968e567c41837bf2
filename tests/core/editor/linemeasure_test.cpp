// SPDX-License-Identifier: MIT
#include "core/editor/linemeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace linkgrab;

namespace {

/// Fixed advances in place of a font's: `ascii` for a single byte, `pair`
/// for a character of two or more bytes, and 2.5 for the shown form of a control byte.
LineMeasure::Advance fixedAdvance(double ascii, double pair)
{
    // A pair's advance is kept as a float: so given, it is kept exactly.
    const double pairAsKept = static_cast<float>(pair);
    return [ascii, pairAsKept](TextView character) {
        if (character.size() >= 2)
            return pairAsKept;
        return static_cast<unsigned char>(character[0]) < 0x20 ? 2.5 : ascii;
    };
}

/// Advances for a single byte and a longer character: in whole 64ths of a
/// pixel (as font engines give them), or not, or only a longer character not.
struct Advances {
    const char *name;
    double ascii;
    double pair;
};
const Advances kAdvances[] = {
    {"whole 64ths", 6.5, 11.25}, {"not whole 64ths", 6.3, 11.7}, {"a pair not whole 64ths", 6.5, 11.7}};

/// A model and its measure, as the pane keeps them.
struct Measured {
    explicit Measured(const Text &text, const LineMeasure::Advance &advance,
                      PageEncoding encoding = PageEncoding::ShiftJis)
    {
        model.setEncoding(encoding);
        model.setText(PaneText{text, LineTable(text, encoding)});
        measure.setAdvance(advance);
        measure.measureAllLines();
    }
    PaneModel model;
    LineMeasure measure{model};
};

/// x of every position of `line`, walking it from its start one character at
/// a time with the advance function (tabs reaching the next multiple of eight spaces).
std::vector<std::pair<std::size_t, double>> walk(const PaneModel &model, std::size_t line,
                                                 const LineMeasure::Advance &advance)
{
    const TextView text = model.text();
    const double tab = 8 * advance(" ");
    std::vector<std::pair<std::size_t, double>> xs;
    double x = 0;
    std::size_t pos = model.lineStart(line);
    const std::size_t end = model.lineEnd(line);
    for (;;) {
        xs.emplace_back(pos, x);
        if (pos == end)
            break;
        const std::size_t len = charLength(model.encoding(), text, pos);
        x += text[pos] == '\t' ? tab - std::fmod(x, tab) : advance(text.substr(pos, len));
        pos += len;
    }
    return xs;
}

TEST(LineMeasure, MeasuresCharactersAndTabs)
{
    // Tabs at 8 spaces: a space is 7, so a tab stop every 56.
    Measured m("\tab\tc\t\t\r\n\x93\xfa"
               "a",
               fixedAdvance(7, 12));
    EXPECT_EQ(m.measure.lineX(1), 56.0);
    EXPECT_EQ(m.measure.lineX(4), 112.0);
    EXPECT_EQ(m.measure.lineX(6), 168.0);
    EXPECT_EQ(m.measure.lineWidth(0), 224.0);
    EXPECT_EQ(m.measure.lineX(11), 12.0) << "a double-byte character takes its pair's advance";
    EXPECT_EQ(m.measure.lineWidth(1), 19.0);
    EXPECT_EQ(m.measure.maxWidth(), 224.0);
    EXPECT_EQ(m.measure.singleAdvance('\t'), 0.0);
    EXPECT_EQ(m.measure.singleAdvance('\x01'), 2.5);

    struct Hit {
        double x;
        bool nearest;
        std::size_t pos;
        double charX;
    };
    // Line 1, from byte 9: 日 [0, 12), a [12, 19).
    const std::vector<Hit> hits = {
        {-5, false, 9, 0},   {5, false, 9, 0},    {5, true, 9, 0},    {6, true, 11, 12},
        {11.9, false, 9, 0}, {12, false, 11, 12}, {18, true, 12, 19}, {100, false, 12, 19},
    };
    for (const Hit &hit : hits) {
        double charX = -1;
        EXPECT_EQ(m.measure.charAtX(1, hit.x, &charX, hit.nearest), hit.pos) << hit.x << " " << hit.nearest;
        EXPECT_EQ(charX, hit.charX) << hit.x;
    }
}

// Advances in whole 64ths of a pixel take the fast way through a line; others
// (or a pair first met far into a line) the plain one. Both agree with a walk.
TEST(LineMeasure, LongLinesMeasureAsAWalkFromTheirStart)
{
    Text line;
    for (int i = 0; line.size() < 30000; ++i)
        line += i % 7 == 0 ? "\x93\xfa\x96\x7b" : i % 5 == 0 ? "iW ." : i % 11 == 0 ? "a\tb" : "abc";
    line += "\x88\x9f"; // a pair met only at the very end
    for (const Advances &a : kAdvances) {
        SCOPED_TRACE(a.name);
        const LineMeasure::Advance advance = fixedAdvance(a.ascii, a.pair);
        Measured m("short\r\n" + line + "\r\nend", advance);
        const auto xs = walk(m.model, 1, advance);
        EXPECT_NEAR(m.measure.lineWidth(1), xs.back().second, 1e-6);
        EXPECT_NEAR(m.measure.maxWidth(), xs.back().second, 1e-6);
        for (std::size_t i = 0; i < xs.size(); i += 97) {
            const auto [pos, x] = xs[i];
            ASSERT_NEAR(m.measure.lineX(pos), x, 1e-6) << pos;
            double charX = -1;
            ASSERT_EQ(m.measure.charAtX(1, x, &charX, false), pos) << pos;
            ASSERT_NEAR(charX, x, 1e-6);
        }
    }
}

// A long line edited measures as the same text measured afresh: the edit moves
// the marks of the line rather than measuring it again.
TEST(LineMeasure, EditsInALongLineMeasureAsTheTextMeasuredAfresh)
{
    Text line;
    for (int i = 0; line.size() < 20000; ++i)
        line += i % 7 == 0 ? "\x93\xfa\x96\x7b\x8c\xea" : i % 5 == 0 ? "iW ." : "abc";
    struct Edit {
        const char *what;
        Text text;
        std::size_t from;
        std::size_t to;
        Text bytes;
    };
    const std::vector<Edit> edits = {
        {"a key at the start", line, 0, 0, "x"},
        {"a character out of the middle", line, 9001, 9002, ""},
        {"a double-byte character removed", line, 0, 2, ""},
        {"a wide character near the end", line, 19990, 19990, "\x8c\xea"},
        {"a stretch over several marks", line, 3000, 15000, "yz"},
        {"a tab put in after a tab", "\t" + line, 5000, 5000, "\t"},
        {"a key before a tab", line + "\tz", 100, 100, "x"},
        {"a line break put in", line, 10000, 10000, "\r\n"},
        {"two lines joined", line + "\r\n" + line, line.size(), line.size() + 2, ""},
    };
    // In whole 64ths of a pixel every sum is exact, so the x after an edit is
    // the very same; otherwise the marks moved by the edit may differ from a
    // fresh walk in the last bits.
    for (const double ascii : {6.5, 6.3}) {
        const double slack = ascii == 6.5 ? 0 : 1e-6;
        const LineMeasure::Advance advance = fixedAdvance(ascii, 11.25);
        for (const Edit &edit : edits) {
            SCOPED_TRACE(edit.what);
            SCOPED_TRACE(ascii);
            Measured m(edit.text, advance);
            const std::size_t from = m.model.validPosition(edit.from);
            std::size_t to = m.model.validPosition(edit.to);
            if (to <= from && edit.bytes.empty())
                to = m.model.positionAfter(from);                   // the edit removes one whole character at least
            ASSERT_GT(m.measure.lineX(m.model.text().size()), 0.0); // the marks are made before the edit
            const double widthBefore = m.measure.maxWidth();
            const PaneModel::Outcome outcome = m.model.replace(from, to, edit.bytes);
            ASSERT_TRUE(outcome.edit);
            m.measure.edited(*outcome.edit);

            Measured fresh(m.model.text(), advance);
            EXPECT_GE(m.measure.maxWidth() + slack, fresh.measure.maxWidth());
            EXPECT_GE(m.measure.maxWidth(), widthBefore) << "the width only grows with edits";
            for (std::size_t pos = 0; pos <= m.model.text().size(); pos += 997) {
                const std::size_t valid = m.model.validPosition(pos);
                ASSERT_NEAR(m.measure.lineX(valid), fresh.measure.lineX(valid), slack) << valid;
            }
            for (std::size_t index = 0; index < m.model.lineCount(); ++index)
                EXPECT_NEAR(m.measure.lineWidth(index), fresh.measure.lineWidth(index), slack);
        }
    }
}

// Texts of many short and empty lines, with a line that must leave the way
// short lines of ASCII are measured (a tab, a pair, a lone CR or LF, a
// control byte, a line about as long as those that keep marks).
std::vector<std::string> manyShortLines()
{
    const auto repeated = [](const std::string &piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    std::vector<std::string> odds = {"", "a\tb", "ab\x93\xfa", "ab\rcd", "ab\ncd", "\x01\x01", "x\r"};
    for (const std::size_t length : {std::size_t{4094}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097}})
        odds.push_back(std::string(length, 'w'));
    std::vector<std::string> texts;
    for (const std::string &odd : odds) {
        for (int empty = 0; empty <= 9; ++empty) {
            const std::string before = repeated("\r\n", empty);
            texts.push_back(before + odd);
            texts.push_back(repeated("ab\r\nabcd\r\n", 5) + before + odd + "\r\n" + repeated("abc\r\n", 7));
            texts.push_back(repeated("abcdefghi\r\n\r\n", 4) + before + "a" + odd + before);
        }
    }
    texts.push_back("");
    texts.push_back(repeated("\r\n", 17));
    texts.push_back(repeated("x\r\n", 9) + "widest at the very end");
    return texts;
}

// The widest line of such texts is the widest a walk over each line finds.
TEST(LineMeasure, WidestOfManyShortLinesIsTheWidestWalk)
{
    for (const Advances &a : kAdvances) {
        SCOPED_TRACE(a.name);
        const LineMeasure::Advance advance = fixedAdvance(a.ascii, a.pair);
        for (const std::string &text : manyShortLines()) {
            Measured m(text, advance);
            double widest = 0;
            for (std::size_t line = 0; line < m.model.lineCount(); ++line)
                widest = std::max(widest, walk(m.model, line, advance).back().second);
            ASSERT_NEAR(m.measure.maxWidth(), widest, 1e-6) << testing::PrintToString(text.substr(0, 80));
        }
    }
}

// Measured a stretch at a time, whatever the stretch, a text ends with the
// width measured all at once, and is measuring until then.
TEST(LineMeasure, AStretchAtATimeEndsAsAllAtOnce)
{
    for (const Advances &a : kAdvances) {
        SCOPED_TRACE(a.name);
        const LineMeasure::Advance advance = fixedAdvance(a.ascii, a.pair);
        for (const std::string &text : manyShortLines()) {
            const Measured whole(text, advance);
            for (const std::size_t stretch : {1u, 2u, 3u, 7u, 64u, 5000u}) {
                Measured m(text, advance);
                m.measure.startMeasuring();
                EXPECT_TRUE(m.measure.measuring());
                std::size_t stretches = 1;
                while (!m.measure.measureMore(stretch)) {
                    ASSERT_TRUE(m.measure.measuring());
                    ASSERT_LE(m.measure.maxWidth(), whole.measure.maxWidth());
                    ASSERT_LE(++stretches, text.size() + 1) << "each stretch measures a line at least";
                }
                EXPECT_FALSE(m.measure.measuring());
                ASSERT_EQ(m.measure.maxWidth(), whole.measure.maxWidth())
                    << stretch << " " << testing::PrintToString(text.substr(0, 80));
            }
        }
    }
}

// Edits while a text is measured a stretch at a time, before where measuring
// has reached and after it, that add lines and take them away: no line is
// missed, so the widest line, which the edits leave alone and move, is found.
TEST(LineMeasure, EditsWhileMeasuringMissNoLine)
{
    const LineMeasure::Advance advance = fixedAdvance(6.5, 11.25);
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += i == 200 ? std::string(900, 'W') + "\r\n" : "short line " + std::to_string(i) + "\r\n";
    const std::size_t wideLine = text.find('W');
    struct Edit {
        const char *what;
        std::size_t from;
        std::size_t to;
        std::string bytes;
    };
    const std::vector<Edit> edits = {
        {"lines taken out before", 100, 1500, ""},
        {"lines put in before", 40, 40, "a\r\nb\r\nc\r\n"},
        {"a line break taken out before", 12, 14, ""},
        {"a key before", 3, 3, "k"},
        {"lines taken out after", wideLine + 1000, wideLine + 1600, ""},
        {"lines put in after", wideLine + 1000, wideLine + 1000, "x\r\ny\r\n"},
        {"everything after the wide line taken out", wideLine + 901, text.size(), ""},
    };
    for (const Edit &edit : edits) {
        for (const std::size_t measuredFirst : {std::size_t{0}, std::size_t{50}, std::size_t{2000}, wideLine - 10}) {
            SCOPED_TRACE(edit.what);
            SCOPED_TRACE(measuredFirst);
            Measured m(text, advance);
            m.measure.startMeasuring();
            if (measuredFirst > 0) {
                ASSERT_FALSE(m.measure.measureMore(measuredFirst));
            }
            const PaneModel::Outcome outcome =
                m.model.replace(m.model.validPosition(edit.from), m.model.validPosition(edit.to), edit.bytes);
            ASSERT_TRUE(outcome.edit);
            m.measure.edited(*outcome.edit);
            while (!m.measure.measureMore(97)) {}
            const Measured fresh(m.model.text(), advance);
            EXPECT_EQ(m.measure.maxWidth(), fresh.measure.maxWidth());
            EXPECT_EQ(fresh.measure.maxWidth(), 900 * 6.5);
        }
    }
}

// Texts of every encoding made of characters that leave a run of ASCII (pairs
// and longer characters, lone lead bytes, a CR or tab as a pair's second
// byte, truncated and malformed sequences, tabs, lone CRs and LFs) at every
// place within eight bytes, among line breaks, empty lines and lines as long
// as those that keep marks: the widest line is exactly the widest a walk over
// each line finds, and a character of two or more bytes is asked for once,
// the first time the walk meets it, in the order the walk meets them.
TEST(LineMeasure, WidestLineAndAdvancesAskedAreThoseOfAWalk)
{
    struct Pieces {
        PageEncoding encoding;
        std::vector<std::string> pieces;
    };
    const std::vector<std::string> common = {"a",  "bc",   "defgh", "ijklmnopq", "\t",   "\r",
                                             "\n", "\x01", " ",     "\r\n",      "\r\n", "\r\n\r\n\r\n\r\n"};
    const std::vector<Pieces> encodings = {
        {PageEncoding::ShiftJis,
         {"\x93\xfa", "\x83\x65", "\x81\x81", "\x88\x9f\x93\xfa\x96\x7b", "\x83\r", "\x83\t", "\x83", "\xb1", "\x80",
          "\xfd"}},
        {PageEncoding::Utf8,
         {"\xc3\xa9", "\xe6\x97\xa5", "\xe3\x81\x82\xe3\x81\x84", "\xf0\x9f\x98\x80", "\xe6\x97", "\xc0\xaf", "\x80",
          "\xed\xa0\x80", "\xed\x9f\xbf", "\xe0\xa4\x85", "\xe0\x80\x80", "\xef\xbd\xb1",
          "\xe6\x97"
          "A"}},
        {PageEncoding::EucJp,
         {"\xc6\xfc", "\xa4\xa2\xa4\xa4", "\x8e\xb1", "\x8f\xb0\xa1", "\xa1", "\x8e", "\x8f\xb0", "\xff", "\xa4\x41",
          "\x8e\x41"}},
    };
    std::mt19937 random(15);
    for (const Pieces &encoding : encodings) {
        std::vector<std::string> pieces = common;
        pieces.insert(pieces.end(), encoding.pieces.begin(), encoding.pieces.end());
        std::vector<std::string> texts;
        for (const std::string &piece : encoding.pieces) {
            for (std::size_t before = 0; before <= 9; ++before) // the piece at each place of a word
                texts.push_back(std::string(before, 'a') + piece + "xy\r\n" + std::string(before, 'b') + piece);
        }
        for (int n = 0; n < 300; ++n) {
            std::string text;
            const auto count = std::uniform_int_distribution<std::size_t>(1, 60)(random);
            for (std::size_t i = 0; i < count; ++i) {
                if (random() % 40 == 0) // a line about as long as those that keep marks, or longer
                    text += std::string(4080 + random() % 32, 'w');
                text += pieces[random() % pieces.size()];
            }
            texts.push_back(text);
        }
        for (const Advances &a : kAdvances) {
            SCOPED_TRACE(a.name);
            for (const std::string &text : texts) {
                std::vector<std::string> asked;
                const LineMeasure::Advance fixed = fixedAdvance(a.ascii, a.pair);
                const LineMeasure::Advance advance = [&](TextView character) {
                    if (character.size() >= 2)
                        asked.emplace_back(character);
                    return fixed(character);
                };
                Measured m(text, advance, encoding.encoding);
                double widest = 0;
                std::vector<std::string> met;
                std::set<std::string> seen;
                for (std::size_t line = 0; line < m.model.lineCount(); ++line) {
                    const auto xs = walk(m.model, line, fixed);
                    widest = std::max(widest, xs.back().second);
                    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
                        const std::string character = text.substr(xs[i].first, xs[i + 1].first - xs[i].first);
                        if (character.size() >= 2 && seen.insert(character).second)
                            met.push_back(character);
                    }
                }
                const std::string shown = testing::PrintToString(text.substr(0, 120));
                ASSERT_EQ(m.measure.maxWidth(), widest) << shown;
                ASSERT_EQ(asked, met) << shown;
            }
        }
    }
}

TEST(LineMeasure, NewAdvancesMeasureAnew)
{
    Text line(10000, 'a');
    Measured m(line, fixedAdvance(2, 4));
    EXPECT_EQ(m.measure.maxWidth(), 20000.0);
    EXPECT_EQ(m.measure.lineX(5000), 10000.0);
    m.measure.setAdvance(fixedAdvance(3, 4));
    m.measure.measureAllLines();
    EXPECT_EQ(m.measure.maxWidth(), 30000.0);
    EXPECT_EQ(m.measure.lineX(5000), 15000.0) << "no mark of the old advances is left";
}

} // namespace

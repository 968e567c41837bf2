// SPDX-License-Identifier: MIT
#include "core/links/extractor/valuereader.h"

#include <gtest/gtest.h>

#include <random>

using namespace linkgrab;
using namespace linkgrab::extractor;

namespace {

/// Random texts of the bytes the value rules look at, with long stretches
/// of other bytes now and then, so that a delimiter lies both within and
/// beyond the first 64 bytes of a value.
Text randomText(std::mt19937 &random)
{
    // Bytes listed twice are drawn twice as often. There is no zero byte among them, which the
    // window test relies on.
    static const char kBytes[] = {'=', '=', '"', '"', '\'', '\'', ' ', ' ', '>', 'a', '\r', '\n', '`', '\x81'};
    std::uniform_int_distribution<std::size_t> byte(0, std::size(kBytes) - 1);
    std::uniform_int_distribution<std::size_t> count(0, 60);
    std::bernoulli_distribution stretch(0.1);
    Text text;
    // About one draw in ten adds a run of 0 to 149 'x' instead of a single byte.
    for (std::size_t n = count(random); n > 0; --n)
        text += stretch(random) ? Text(random() % 150, 'x') : Text(1, kBytes[byte(random)]);
    return text;
}

TEST(Window, FirstIsTheFirstAmongTheFourBytesInTheText)
{
    std::mt19937 random(3);
    for (int round = 0; round < 500; ++round) {
        const Text text = randomText(random);
        // Goes up to and including the text's size, where the window holds nothing of the text.
        for (std::size_t pos = 0; pos <= text.size(); ++pos) {
            const Window window = windowAt(text, pos);
            // The zero byte never occurs in these texts, so finding one would mean that the window
            // counts bytes past the text's end.
            for (const char byte : {'=', '"', ' ', '\0', '\x81'}) {
                const std::size_t expected = text.substr(pos, kWindow).find(byte);
                ASSERT_EQ(window.first(byte), expected == Text::npos ? kWindow : expected)
                    << ::testing::PrintToString(text) << ' ' << pos << ' ' << int(byte);
            }
        }
    }
}

TEST(ByteFinder, FindsWhatFindFinds)
{
    std::mt19937 random(5);
    for (int round = 0; round < 500; ++round) {
        const Text text = randomText(random);
        ByteFinder finder(text, '"');
        // Positions only rise for one finder, by 1 to 5, so some quotes are jumped over before it
        // is asked again.
        for (std::size_t from = 0; from <= text.size(); from += 1 + random() % 5) {
            const std::size_t expected = text.find('"', from);
            ASSERT_EQ(finder.next(from), expected == Text::npos ? text.size() : expected)
                << ::testing::PrintToString(text) << ' ' << from;
        }
    }
}

// A value as the half-open range [begin, end) of the text. Equal ends mean an empty value, which
// is not the same as no value.
struct Read {
    std::size_t begin;
    std::size_t end; ///< npos: no value
    bool operator==(const Read &) const = default;
};

void PrintTo(const Read &read, std::ostream *os)
{
    *os << '[' << read.begin << ", " << read.end << ')';
}

/// The value rules after an "=", step by step.
Read plainRead(TextView text, std::size_t eq, char apostrophe)
{
    const std::size_t pos = eq + 1;
    const TextView window = text.substr(pos, kWindow);
    // The double quote is looked for in the whole window first, so it wins over a nearer
    // apostrophe: in ='a' "b" the value is b.
    for (const char quote : {'"', apostrophe}) {
        if (const std::size_t at = window.find(quote); at != TextView::npos) {
            const std::size_t begin = pos + at + 1;
            // The opening quote must lie in the window, but the closing one may be anywhere after
            // it. If there is none, the value is empty.
            const std::size_t end = text.find(quote, begin);
            return {begin, end == TextView::npos ? begin : end};
        }
    }
    // Without a quote the value begins after the first blank in the window, or right after the
    // "=". In =a b> the blank is at 2, so the value is b, from 3 to 4.
    const std::size_t blank = window.find(' ');
    const std::size_t begin = blank == TextView::npos ? pos : pos + blank + 1;
    // npos is the largest value, so the minimum takes whichever delimiter exists and stays npos,
    // no value, when neither does.
    return {begin, std::min(text.find(' ', begin), text.find('>', begin))};
}

TEST(ValueReader, ReadsWhatTheStepByStepRulesRead)
{
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        const Text text = randomText(random);
        // Every fourth round uses the backtick as the second quote; the ordinary apostrophe is
        // then a byte like others.
        const char apostrophe = round % 4 == 0 ? '`' : '\'';
        ValueReader reader(text, apostrophe);
        // Visits every "=", also those inside a value just read, with one reader moving forward
        // through the text.
        for (std::size_t eq = text.find('='); eq != Text::npos; eq = text.find('=', eq + 1)) {
            Read actual{};
            // read() gives the end and sets the beginning through its second argument. Both are
            // compared, so the beginning has to be right even when there is no value.
            actual.end = reader.read(eq, actual.begin);
            ASSERT_EQ(actual, plainRead(text, eq, apostrophe)) << ::testing::PrintToString(text) << ' ' << eq;
        }
    }
}

} // namespace

// SPDX-License-Identifier: MIT
#include "core/links/linkextractor.h"
#include "core/links/linkextractor_internal.h"

#include "reference_extractor.h"
#include "tests/core/links/extractor/craftedvalues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <stdexcept>
#include <unordered_set>
#include <vector>

using namespace linkgrab;
using namespace std::string_literals;

namespace {

struct Outcome {
    std::vector<Text> links;
    std::vector<int> progress;
};

/// A sink that adds each figure to `figures` as often as it is given, and
/// checks that it is given at least once.
ProgressSink figuresInto(std::vector<int> &figures)
{
    return [&figures](int figure, std::size_t times) {
        EXPECT_GT(times, 0u) << "figure " << figure;
        figures.insert(figures.end(), times, figure);
    };
}

Outcome outcomeWith(TextView source, char apostrophe, bool twoThreads, int hashBits = 64)
{
    Outcome result;
    const LinkViews links =
        detail::findLinksWith(source, apostrophe, figuresInto(result.progress), twoThreads, hashBits);
    result.links.assign(links.begin(), links.end());
    return result;
}

/// The outcome of a run that follows `source` while it is written in pieces
/// of `pieces` bytes in turn (up to `followed` bytes of it), into a buffer
/// whose part not yet written holds bytes that change the links if read, and
/// that moves once on the way; then finished on a copy of the whole text.
Outcome outcomeFollowed(TextView source, char apostrophe, std::vector<std::size_t> pieces,
                        std::size_t followed = TextView::npos)
{
    const TextView poison = "\" '> src=x href=\"y\" \x81";
    std::array<Text, 2> buffers;
    for (Text &buffer : buffers) {
        buffer.resize(source.size() + 64);
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = poison[i % poison.size()];
    }
    LinkRunAhead run(apostrophe, PageEncoding::ShiftJis);
    std::size_t written = 0;
    std::size_t inUse = 0;
    for (std::size_t step = 0; written < std::min(followed, source.size()); ++step) {
        const std::size_t piece = std::min(pieces[step % pieces.size()], source.size() - written);
        if (written < source.size() / 2 && written + piece >= source.size() / 2) {
            inUse = 1 - inUse; // the text moves: all of it so far is in the other buffer
            std::copy_n(source.data(), written, buffers[inUse].data());
        }
        std::copy_n(source.data() + written, piece, buffers[inUse].data() + written);
        written += piece;
        run.follow(TextView(buffers[inUse].data(), written));
    }
    const Text whole(source);
    Outcome result;
    const LinkViews links = run.finish(whole, figuresInto(result.progress));
    for (const TextView link : links) {
        EXPECT_TRUE(link.data() >= whole.data() && link.data() + link.size() <= whole.data() + whole.size())
            << "a view into the text finished";
    }
    result.links.assign(links.begin(), links.end());
    return result;
}

/// The run's outcome, checked to be the same with the work on two threads
/// unless told otherwise, and when the run follows the text as it is written.
Outcome outcome(TextView source, char apostrophe = '\'', bool alsoOnTwoThreads = true)
{
    Outcome result;
    const LinkViews links = findLinks(source, apostrophe, figuresInto(result.progress));
    result.links.assign(links.begin(), links.end());
    if (alsoOnTwoThreads) {
        const Outcome onTwo = outcomeWith(source, apostrophe, true);
        EXPECT_EQ(onTwo.links, result.links) << "on two threads";
        EXPECT_EQ(onTwo.progress, result.progress) << "on two threads";
    }
    // A byte at a time where that is cheap; else pieces of every kind of size.
    const Outcome followed = outcomeFollowed(source, apostrophe,
                                             source.size() <= 512 ? std::vector<std::size_t>{1}
                                                                  : std::vector<std::size_t>{1, 2, 7, 61, 4093, 65537});
    EXPECT_EQ(followed.links, result.links) << "followed as it is written";
    EXPECT_EQ(followed.progress, result.progress) << "followed as it is written";
    return result;
}

struct ExtractCase {
    const char *what;
    Text source;
    std::vector<Text> links;
    std::optional<std::vector<int>> progress; ///< checked when given
};

void PrintTo(const ExtractCase &c, std::ostream *os)
{
    *os << c.what;
}

class ExtractTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractTest, GivesLinksAndProgress)
{
    const ExtractCase &c = GetParam();
    const Outcome actual = outcome(c.source);
    EXPECT_EQ(actual.links, c.links);
    if (c.progress) {
        EXPECT_EQ(actual.progress, *c.progress);
    }
    const ReferenceRun reference = referenceExtract(c.source, '\'');
    EXPECT_EQ(reference.links, c.links) << "the reference disagrees with the table";
    EXPECT_EQ(actual.progress, reference.progress);
}

const Text kNihon = "\x93\xfa\x96\x7b"; // 日本

INSTANTIATE_TEST_SUITE_P(
    Table, ExtractTest,
    ::testing::Values(
        ExtractCase{"double-quoted value", "img src=\"a.gif\">", {"a.gif"}, {{43}}},
        ExtractCase{"apostrophe-quoted, upper-case keyword", "img SRC='b.png'>", {"b.png"}, {}},
        ExtractCase{"bare value ending at >", "a href=c.html>x", {"c.html"}, {{93}}},
        ExtractCase{"bare value ending at the blank before >", "a href=d.html title=x>", {"d.html"}, {}},
        ExtractCase{"a blank alone ends a bare value", "href=abcd efg", {"abcd"}, {}},
        ExtractCase{"no delimiter after a bare value", "src=abc", {}, {{28}}},
        ExtractCase{"value beginning with #", "a href=\"#top\">", {}, {}},
        ExtractCase{"value beginning with # after normalising", "a href=\"/#top\">", {}, {}},
        ExtractCase{"one / off each end", "a href=\"/dir/\">", {"dir"}, {}},
        ExtractCase{"never more than one / per end", "img src=\"//host/x//\">", {"/host/x/"}, {}},
        ExtractCase{"a lone / is an empty value", "a href=\"/\">", {""}, {}},
        ExtractCase{"empty quoted value", "a href=\"\">", {""}, {}},
        ExtractCase{"no closing quote", "a href=\"x", {""}, {}},
        ExtractCase{"keywords in any case, duplicates by bytes",
                    "a Href=\"x.html\"> A HREF=\"x.html\"> a href=\"X.html\">",
                    {"x.html", "X.html"},
                    {}},
        ExtractCase{"a value of both passes is listed once", "img src=\"/a/\"> a href=\"a\">", {"a"}, {}},
        ExtractCase{"keyword inside a longer name, = at the fourth byte", "img srcset=\"a.png 1x\">", {"a.png 1x"}, {}},
        ExtractCase{"keyword at the end of a longer name", "img data-src=\"a.gif\">", {"a.gif"}, {}},
        ExtractCase{"a keyword inside a value starts its own occurrence",
                    "a href=\"a.html?src=b\">x img src=\"c.gif\">",
                    {">x img src=", "a.html?src=b"},
                    {}},
        ExtractCase{"= at the fifth byte", "a href    =\"x\">", {}, {}},
        ExtractCase{"= at the fourth byte", "a href   =\"x\">", {"x"}, {}},
        ExtractCase{"quote at the fifth byte", "a href=    \"x\">", {""}, {}},
        ExtractCase{"quote at the fourth byte", "a href=   \"x\">", {"x"}, {}},
        ExtractCase{"double quote wins over an apostrophe before it", "a href='a\"b'>", {""}, {}},
        ExtractCase{"blank in the window skips what precedes it", "a href=a b>", {"b"}, {}},
        ExtractCase{"quote in the window drops what precedes it", "a href=ab\"c\">", {"c"}, {}},
        ExtractCase{"a line break does not end a bare value", "a href=x.html\r\n>", {"x.html\r\n"}, {}},
        ExtractCase{"a line break counts two bytes of the window", "a href=\r\n\"x\">", {"x"}, {}},
        ExtractCase{"progress without values", "SRC and HREF", {}, {{12, 100}}},
        ExtractCase{"empty text", "", {}, {{}}},
        ExtractCase{"trailing / behind double-byte characters", "a href=\"" + kNihon + "/x/\">", {kNihon + "/x"}, {}},
        // Edges.
        ExtractCase{"keyword at the very end", "a href", {}, {{100}}},
        ExtractCase{"= at the very end", "a href=", {}, {{100}}},
        ExtractCase{"quote at the very end", "img src=\"", {""}, {{50}}},
        ExtractCase{"apostrophe value cut at the page end", "img src='a.gif", {""}, {{32}}},
        ExtractCase{"lead byte before / keeps the /", "href=\"\x81/\">", {"\x81/"}, {}},
        ExtractCase{"paired lead bytes before /", "href=\"a\x81\x81/\">", {"a\x81\x81"}, {}},
        ExtractCase{"odd run of lead bytes before /", "href=\"\x81\x81\x81/\">", {"\x81\x81\x81/"}, {}},
        ExtractCase{"lead byte before the closing quote", "href=\"\x81\"x\">", {"\x81"}, {}},
        ExtractCase{"lead byte before =", "src\x81=\"a\">", {"a"}, {}},
        ExtractCase{"lead byte before > of a bare value", "href=a\x81>", {"a\x81"}, {}},
        ExtractCase{"zero bytes are ordinary bytes", "href=\"a\0b\">s\0rc=\"c\">"s, {"a\0b"s}, {}},
        ExtractCase{"a lone lead byte ends the page", "href=a>\x81", {"a"}, {}},
        ExtractCase{"value restarts inside itself", "a href=\"/src=x/\" y>", {"", "src=x"}, {}},
        ExtractCase{"tab is no delimiter", "href=a\tbc d", {"a\tbc"}, {}},
        ExtractCase{"apostrophe value holding a quote later", "src='a' \"b\">", {"a"}, {}}),
    [](const ::testing::TestParamInfo<ExtractCase> &caseInfo) { return "case" + std::to_string(caseInfo.index); });

TEST(LinkExtractor, MegabyteValues)
{
    const Text big(1 << 20, 'a');
    EXPECT_EQ(outcome("href=\"/" + big + "/\">").links, std::vector<Text>{big});
    EXPECT_EQ(outcome("src=" + big + ">").links, std::vector<Text>{big});
    EXPECT_EQ(outcome("src=\"" + big).links, std::vector<Text>{""});

    const Text leads(1 << 20, '\x81');
    EXPECT_EQ(outcome("src=\"" + leads + "/\"").links, std::vector<Text>{leads})
        << "an even run of lead bytes pairs up, so the / is a character";
    EXPECT_EQ(outcome("src=\"" + leads + "\x81/\"").links, std::vector<Text>{leads + "\x81/"});
}

TEST(LinkExtractor, ManyOccurrencesWithoutDelimiters)
{
    // Each bare value would run to the page end; the answer is nothing, once per occurrence.
    Text source;
    for (int i = 0; i < 200000; ++i)
        source += "src=a";
    const Outcome actual = outcome(source);
    EXPECT_TRUE(actual.links.empty());
    ASSERT_EQ(actual.progress.size(), 200000u);
    EXPECT_EQ(actual.progress.front(), 0);
    EXPECT_EQ(actual.progress.back(), 49);

    EXPECT_EQ(outcome("src=\"" + source).links, std::vector<Text>{""}) << "an unclosed quote, then the same";
}

TEST(LinkExtractor, OneValueRepeatedAmongOthers)
{
    // Runs of one value over and over (each "src=\"" closing the one before),
    // broken by others that come back, in both passes and on both sides of
    // the slices a large text is read in.
    Text source;
    for (int i = 0; i < 3000; ++i) {
        source += i % 7 == 0 ? "href='h" + std::to_string(i % 50) + "' " : "src=\"src=\"";
        if (i % 11 == 0)
            source += "src=\"v" + std::to_string(i % 13) + "\" HREF=src=\"";
    }
    source += Text(70000, 'y') + source;
    const ReferenceRun expected = referenceExtract(source, '\'');
    const Outcome actual = outcome(source);
    EXPECT_EQ(actual.links, expected.links);
    EXPECT_EQ(actual.progress, expected.progress);
    for (const int bits : {0, 3})
        EXPECT_EQ(outcomeWith(source, '\'', bits == 0, bits).links, expected.links) << bits;
}

TEST(LinkExtractor, OccurrencesAcrossEveryOffsetOfA64KiBMark)
{
    // Large texts are read in slices; nothing may depend on where one ends.
    const Text tail = "a HREF=\"v\" img Src='w/' x src=bare> hReF = y>z s\x81rc=\"/\x81/\">";
    for (std::size_t before = 65536 - tail.size() - 2; before <= 65536 + 2; ++before) {
        const Text source = Text(before, 'x') + tail + Text(70000, 'y') + tail;
        const ReferenceRun expected = referenceExtract(source, '\'');
        const Outcome actual = outcome(source);
        ASSERT_EQ(actual.links, expected.links) << before;
        ASSERT_EQ(actual.progress, expected.progress) << before;
    }
}

TEST(LinkExtractor, EveryProgressFigureOfALongRun)
{
    Text source;
    for (int i = 0; i < 300000; ++i)
        source += i % 2 ? "src=a" : "HREF=";
    const auto size = static_cast<std::int64_t>(source.size());
    std::vector<int> expected;
    for (std::int64_t k = 0; k < 2; ++k) {
        for (std::int64_t i = 1 - k; i < 300000; i += 2) {         // "src=a" at odd i, "HREF=" at even i
            const std::int64_t remaining = size - (5 * i + 4 + k); // right after "="
            expected.push_back(static_cast<int>(((k + 1) * size - remaining) * 100 / (2 * size)));
        }
    }
    EXPECT_EQ(outcome(source).progress, expected);
}

struct ManyValues {
    Text source;
    std::vector<Text> links; ///< expected
    std::size_t occurrences = 0;
};

// Enough values to be grouped in many buckets and kept in many blocks;
// values of each pass recur, and some come in both. Near-identical values
// differ in one byte.
ManyValues manyValues()
{
    ManyValues many;
    std::vector<Text> src;
    std::vector<Text> href;
    for (int i = 0; i < 60000; ++i) {
        const Text a = "pic" + std::to_string(i % 7919) + ".gif";
        const Text b = "page" + std::to_string(i % 6151) + (i % 3 ? ".html" : ".htmm");
        const Text c = "pic" + std::to_string(i * 7 % 9973) + ".gif"; // also an SRC value now and then
        many.source += "<img src=\"" + a + "\"><a href='" + b + "'>x</a><a HREF=" + c + ">y</a>\r\n";
        src.push_back(a);
        href.push_back(b);
        href.push_back(c);
        many.occurrences += 3;
    }
    std::unordered_set<Text> seen;
    for (const std::vector<Text> *pass : {&src, &href}) {
        for (const Text &value : *pass) {
            if (seen.insert(value).second)
                many.links.push_back(value);
        }
    }
    return many;
}

TEST(LinkExtractor, ManyValuesWithDuplicatesWithinAndAcrossPasses)
{
    const ManyValues many = manyValues();
    const Outcome actual = outcome(many.source);
    EXPECT_EQ(actual.links, many.links);
    EXPECT_EQ(actual.progress.size(), many.occurrences);
    EXPECT_TRUE(std::is_sorted(actual.progress.begin(), actual.progress.begin() + 60000));
    EXPECT_TRUE(std::is_sorted(actual.progress.begin() + 60000, actual.progress.end()));
}

TEST(LinkExtractor, AnExceptionFromProgressEndsTheRun)
{
    // At the first figure, at one in the middle of the "SRC" pass (while a
    // second thread would still be taking "HREF" starts) and at the last.
    const ManyValues many = manyValues();
    for (const bool twoThreads : {false, true}) {
        for (const std::size_t at : {std::size_t(1), many.occurrences / 4, many.occurrences}) {
            std::size_t figures = 0;
            const auto stopAt = [&](int, std::size_t times) {
                figures += times;
                if (figures >= at)
                    throw std::runtime_error("stopped");
            };
            EXPECT_THROW(detail::findLinksWith(many.source, '\'', stopAt, twoThreads), std::runtime_error)
                << twoThreads << ' ' << at;
            EXPECT_GE(figures, at);
        }
    }
}

TEST(LinkExtractor, AFollowedRunTakesValuesLeftOpenLongWhileTheOtherPassGoesOn)
{
    // The "SRC" value stays open over thousands of "HREF" values, and an
    // "HREF" one over "SRC" ones; the run follows in pieces of a few bytes.
    Text source = "<img src=\"start";
    for (int i = 0; i < 3000; ++i)
        source += " a href=h" + std::to_string(i) + "> ";
    source += "\" a href='open";
    for (int i = 0; i < 3000; ++i)
        source += " img src=s" + std::to_string(i % 700) + "> ";
    source += "' src=\"last\" href=\"";
    const ReferenceRun expected = referenceExtract(source, '\'');
    for (const std::size_t piece : {std::size_t(3), std::size_t(64), std::size_t(4096)}) {
        const Outcome followed = outcomeFollowed(source, '\'', {piece});
        EXPECT_EQ(followed.links, expected.links) << piece;
        EXPECT_EQ(followed.progress, expected.progress) << piece;
    }
}

TEST(LinkExtractor, AFollowedRunFinishesWhereverItStopped)
{
    // A text long enough for two threads, followed to nowhere, to a part, to
    // just under half (where the rest is read again on two threads) and over
    // it, and to the end.
    const ManyValues many = manyValues();
    ASSERT_GE(many.source.size(), std::size_t(4) << 20);
    const Outcome whole = outcomeWith(many.source, '\'', false);
    for (const std::size_t followed : {std::size_t(0), std::size_t(100000), many.source.size() / 2 - 1000,
                                       many.source.size() / 2 + 1000, many.source.size()}) {
        const Outcome actual = outcomeFollowed(many.source, '\'', {65536}, followed);
        EXPECT_EQ(actual.links, whole.links) << followed;
        EXPECT_EQ(actual.progress, whole.progress) << followed;
    }
}

TEST(LinkExtractor, AnExceptionFromProgressEndsAFollowedRun)
{
    // At the first figure of those kept while following and at the last one,
    // which the rest of the text gives.
    const ManyValues many = manyValues();
    for (const std::size_t at : {std::size_t(1), many.occurrences}) {
        LinkRunAhead run('\'', PageEncoding::ShiftJis);
        run.follow(TextView(many.source).substr(0, many.source.size() - 100));
        std::size_t figures = 0;
        const auto stopAt = [&](int, std::size_t times) {
            figures += times;
            if (figures >= at)
                throw std::runtime_error("stopped");
        };
        EXPECT_THROW(run.finish(many.source, stopAt), std::runtime_error) << at;
        EXPECT_GE(figures, at);
    }
}

TEST(LinkExtractor, EqualValuesAreOneLinkWhereverTheyLie)
{
    // Values of every length up to past the longest read in one go, once in
    // the middle of the text and once ending it, with and without a "/" in
    // front: equal bytes must meet however and wherever they are read.
    const Text padding(100, 'y');
    for (std::size_t length = 0; length <= 80; ++length) {
        Text value;
        for (std::size_t i = 0; i < length; ++i)
            value += i % 3 == 2 ? '\x93' : static_cast<char>('a' + i % 26);
        for (const Text &source : {"src=\"/" + value + "\" " + padding + "href='" + value + "'",
                                   "src=" + value + " " + padding + "href=\"/" + value + "\"",
                                   padding + "href='" + value + "' src=\"" + value + "\">"}) {
            EXPECT_EQ(outcome(source).links, std::vector<Text>{value}) << ::testing::PrintToString(source);
        }
    }
}

TEST(LinkExtractor, ViewsPointIntoTheSource)
{
    const Text source = "a href=\"x\" img src='y'";
    const LinkViews links = findLinks(source, '\'');
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].data(), source.data() + source.find('y'));
    EXPECT_EQ(links[1].data(), source.data() + source.find('x'));
}

TEST(LinkExtractor, TheApostropheIsWhatTheCallerPasses)
{
    EXPECT_EQ(outcome("src=`a b`>", '`').links, std::vector<Text>{"a b"});
    EXPECT_EQ(outcome("src='a b'>", '`').links, std::vector<Text>{"b'"});
}

// Random small texts from an alphabet that makes every rule fire often.
Text randomText(std::mt19937 &random, std::size_t maxPieces = 24)
{
    static const Text pieces[] = {"src",  "SRC", "sRc", "href", "HREF",     "hReF", "s", "r", "c", "h",
                                  "e",    "f",   "S",   "R",    "C",        "H",    "E", "F", "=", "=",
                                  "\"",   "\"",  "'",   "'",    " ",        " ",    ">", "/", "/", "#",
                                  "\r\n", "\r",  "\n",  "\x81", "\x93\xfa", "\xe0", "a", "x", "`", "\0"s};
    std::uniform_int_distribution<std::size_t> count(0, maxPieces);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    Text text;
    for (std::size_t n = count(random); n > 0; --n)
        text += pieces[pick(random)];
    return text;
}

TEST(LinkExtractor, AgreesWithTheStepByStepRunOnRandomTexts)
{
    // Short texts, where every read meets the text's end, and longer ones,
    // where most reads lie well inside it.
    std::mt19937 random(20260415);
    for (int i = 0; i < 30000; ++i) {
        const Text source = randomText(random, i % 4 == 0 ? 200 : 24);
        const char apostrophe = i % 5 == 0 ? '`' : '\'';
        const ReferenceRun expected = referenceExtract(source, apostrophe);
        const Outcome actual = outcome(source, apostrophe, i % 8 == 0); // threads take their time to start
        ASSERT_EQ(actual.links, expected.links) << ::testing::PrintToString(source);
        ASSERT_EQ(actual.progress, expected.progress) << ::testing::PrintToString(source);
    }
}

TEST(LinkExtractor, AgreesWithTheStepByStepRunOnLongRandomTexts)
{
    // Random pieces between long stretches without keywords, so values and
    // occurrences straddle the slices in which a large text is read.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> stretch(0, 40000);
    for (int i = 0; i < 60; ++i) {
        Text source;
        for (int part = 0; part < 6; ++part)
            source += randomText(random, 12) + Text(stretch(random), part % 2 ? 'y' : '\x82');
        const ReferenceRun expected = referenceExtract(source, '\'');
        const Outcome actual = outcome(source);
        ASSERT_EQ(actual.links, expected.links) << i;
        ASSERT_EQ(actual.progress, expected.progress) << i;
    }
}

TEST(LinkExtractor, UnequalValuesWithEqualHashesAreKeptApart)
{
    // Hashes cut short make unequal values of one size collide all the time.
    const ManyValues many = manyValues();
    for (const bool twoThreads : {false, true})
        EXPECT_EQ(outcomeWith(many.source, '\'', twoThreads, 20).links, many.links) << twoThreads;

    std::mt19937 random(31);
    for (int i = 0; i < 3000; ++i) {
        const Text source = randomText(random, 48);
        const ReferenceRun expected = referenceExtract(source, '\'');
        for (const int bits : {0, 1, 3}) {
            ASSERT_EQ(outcomeWith(source, '\'', i % 2 == 0, bits).links, expected.links)
                << bits << ' ' << ::testing::PrintToString(source);
        }
    }
}

TEST(LinkExtractor, APageOfValuesBuiltOnTheFormerFixedKeyGivesEachOfThem)
{
    // 80,000 such links made a 2.3 MB page that took seconds while the hash
    // key was fixed; how many comparisons it takes now is shown in the
    // duplicate test's tests.
    const std::vector<Text> values = extractor::valuesZeroingFirstWord(extractor::kFormerFixedKey, 80000);
    Text source;
    for (const Text &value : values)
        source += "<a href=\"" + value + "\">\r\n";
    const Outcome actual = outcome(source);
    EXPECT_EQ(actual.links, values);
    EXPECT_EQ(actual.progress.size(), values.size());
}

} // namespace

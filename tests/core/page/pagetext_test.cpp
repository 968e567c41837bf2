// SPDX-License-Identifier: MIT
#include "core/page/pagetext.h"
#include "core/page/panetext.h"
#include "core/page/panetextbuilder.h"
#include "core/page/panetextstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

using namespace linkgrab;
using namespace std::string_literals;

namespace {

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

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Layouts, PageFileTest,
    testing::Values(LoadCase{"marked, two code units",
                             "\xFF\xFE"
                             "A\0B\0"s,
                             "AB"},
                    LoadCase{"marked, odd last byte ignored",
                             "\xFF\xFE"
                             "A\0B"s,
                             "A"},
                    LoadCase{"marked, no whole code unit",
                             "\xFF\xFE"
                             "A"s,
                             ""},
                    LoadCase{"only the mark is unmarked", "\xFF\xFE"s, "\xFF\xFE"s},
                    LoadCase{"empty file", ""s, ""},
                    LoadCase{"unmarked zero byte becomes a blank", "A\0B"s, "A B"},
                    LoadCase{"unmarked zero bytes in the first two bytes too", "\0\0x"s, "  x"},
                    LoadCase{"marked code unit 0 ends the text",
                             "\xFF\xFE"
                             "A\0\0\0B\0"s,
                             "A"},
                    LoadCase{"line breaks made uniform", "a\nb\rc\r\nd"s, "a\r\nb\r\nc\r\nd"},
                    LoadCase{"LF CR is two breaks, CR CR LF is two", "a\n\rb\r\r\nc"s, "a\r\n\r\nb\r\n\r\nc"},
                    LoadCase{"UTF-8 mark is unmarked text", "\xEF\xBB\xBFx"s, "\xEF\xBB\xBFx"s},
                    LoadCase{"big-endian UTF-16 is unmarked, zero bytes blank", "\xFE\xFF\0A"s, "\xFE\xFF A"s},
                    LoadCase{"marked Japanese to code page 932", "\xFF\xFE\xE5\x65\x2C\x67"s, "\x93\xfa\x96\x7b"s},
                    LoadCase{"marked character the code page lacks",
                             "\xFF\xFE"
                             "a\0\xE9\0\x3d\xd8\x00\xde"s,
                             "a??"s},
                    LoadCase{"marked line breaks normalised",
                             "\xFF\xFE"
                             "a\0\n\0b\0"s,
                             "a\r\nb"},
                    LoadCase{"a double-byte character whose second byte is LF",
                             "\x81\n"
                             "x\n"s,
                             "\x81\n"
                             "x\r\n"s},
                    LoadCase{"a lead byte at the very end", "ab\x81"s, "ab\x81"s}),
    [](const testing::TestParamInfo<LoadCase> &caseInfo) { return "case" + std::to_string(caseInfo.index); });
// clang-format on

} // namespace

namespace {

std::vector<std::size_t> lineStarts(const LineTable &table, TextView text)
{
    std::vector<std::size_t> starts;
    for (std::size_t line = 0; line < table.lineCount(); ++line)
        starts.push_back(table.lineStart(text, line));
    return starts;
}

// The pane text made in one pass, from the file given in pieces that end at
// `cuts`, against the two steps it stands for.
void expectBuiltLikeTwoSteps(const std::string &file, const std::vector<std::size_t> &cuts,
                             PageEncoding encoding = PageEncoding::ShiftJis)
{
    const Text expected = paneText(pageTextFromFile(file, encoding), encoding);
    const std::string shown = file.size() <= 80 ? testing::PrintToString(file) : std::to_string(file.size()) + " bytes";
    PaneTextBuilder builder(file.size(), SIZE_MAX, encoding);
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        ASSERT_TRUE(builder.append(TextView(file).substr(from, cut - from)));
        from = cut;
    }
    ASSERT_TRUE(builder.append(TextView(file).substr(from)));
    const PaneText built = builder.finish();
    ASSERT_TRUE(built.text == expected) << shown;
    EXPECT_TRUE(lineStarts(built.lines, expected) == lineStarts(LineTable(expected, encoding), expected)) << shown;
    EXPECT_EQ(built.lines.lineEnd(expected, built.lines.lineCount() - 1), expected.size());
}

TEST(PaneTextBuilder, MakesWhatTheTwoStepsMakeWhereverTheFileIsCut)
{
    // Every unmarked case above, cut at every place.
    for (const std::string &file :
         {"a\nb\rc\r\nd"s, "a\n\rb\r\r\nc"s, "A\0B"s, "\0\0x"s,
          "\x81\n"
          "x\n"s,
          "ab\x81"s, "\x81\r\nx"s, "\x81\x81\r\nx"s, "\x81\0\n\r"s, "\r"s, "\n"s, "\r\r"s, ""s}) {
        for (std::size_t cut = 0; cut <= file.size(); ++cut)
            expectBuiltLikeTwoSteps(file, {cut});
    }
    // Empty lines in blocks, with what may come before and among them.
    for (const std::string &around : {""s, "\x81"s, "\r"s, "\0"s, "x\x81\x81"s}) {
        for (const std::string &lines : {std::string(100, '\n'), "\r\n"s, "\n\r"s}) {
            std::string file = around;
            for (int i = 0; i < 40; ++i)
                file += i % 9 == 4 ? around + lines : lines;
            for (std::size_t cut = 0; cut <= file.size(); cut += 7)
                expectBuiltLikeTwoSteps(file, {cut});
        }
    }
    // Short lines that already end in CR LF, several to a block, with what
    // may stand among them: a lead byte or a pair, a zero byte, a lone CR or
    // LF, a CR LF across two blocks; in each encoding, whose rule for a CR or
    // LF after a lead byte differs.
    for (const PageEncoding encoding : {PageEncoding::ShiftJis, PageEncoding::Utf8, PageEncoding::EucJp}) {
        for (const std::string &odd : {""s, "\x81"s, "\x81\x81"s, "\xe3\x81\x82"s, "\0"s, "\r"s, "\n"s, "\r\r\n"s}) {
            for (const std::string &line : {"<a>x\r\n"s, "ab\r\n"s, "\r\n"s, "abcdefghijklmn\r\n"s}) {
                std::string file;
                for (int i = 0; i < 60; ++i)
                    file += i % 13 == 6 ? odd + line : line;
                for (std::size_t cut = 0; cut <= file.size(); cut += 5)
                    expectBuiltLikeTwoSteps(file, {cut}, encoding);
            }
        }
    }
    // Long random files of the bytes that matter, in blocks and around them,
    // in random pieces.
    std::mt19937 random(5);
    const std::string bytes = "\r\n\0\x81\xe0\x40"
                              "ab \x9f\xfc"s;
    for (int round = 0; round < 300; ++round) {
        std::string file;
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, round < 200 ? 80 : 200000)(random);
        const std::size_t plainRun = std::uniform_int_distribution<std::size_t>(0, 40)(random);
        while (file.size() < length) {
            const char byte = bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random)];
            file += byte;
            if (byte == 'a')
                file += std::string(plainRun, 'p');
        }
        std::vector<std::size_t> cuts;
        for (int n = std::uniform_int_distribution<int>(0, 4)(random); n > 0; --n)
            cuts.push_back(std::uniform_int_distribution<std::size_t>(0, file.size())(random));
        std::sort(cuts.begin(), cuts.end());
        expectBuiltLikeTwoSteps(file, cuts);
    }
}

TEST(IsPaneText, SaysWhetherTheFileIsItsOwnPaneText)
{
    // Short files of the bytes that matter, every one up to four bytes long
    // and random longer ones: the answer is whether the builder keeps them.
    const std::string bytes = "\r\n\0\x81\xe0\x40"
                              "a"s;
    std::vector<std::string> files{""};
    for (std::size_t start = 0; start < files.size() && files[start].size() < 4; ++start) {
        for (const char byte : bytes)
            files.push_back(files[start] + byte);
    }
    std::mt19937 random(9);
    for (int round = 0; round < 2000; ++round) {
        std::string file;
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 120)(random);
        while (file.size() < length) {
            const std::size_t pick = std::uniform_int_distribution<std::size_t>(0, bytes.size() + 2)(random);
            file += pick < bytes.size() ? std::string(1, bytes[pick])
                : pick == bytes.size()  ? "\r\n"s
                                        : "abcdefghijklmnopq"s;
        }
        files.push_back(file);
    }
    std::size_t kept = 0;
    for (const std::string &file : files) {
        if (isMarkedPageFile(file, file.size()))
            continue;
        const bool same = paneTextFromFile(file, SIZE_MAX)->text == file;
        ASSERT_EQ(isPaneText(file), same) << testing::PrintToString(file);
        kept += same;
    }
    EXPECT_GT(kept, files.size() / 20);
}

TEST(PaneTextBuilder, StopsAtTheLimit)
{
    struct Case {
        std::string file;
        std::size_t limit;
        bool taken;
    };
    for (const Case &c : {Case{"abc", 3, true}, Case{"a\nb", 4, true}, Case{"a\nb", 3, false}, Case{"\n\n", 3, false},
                          Case{"\n\n", 4, true}}) {
        SCOPED_TRACE(testing::PrintToString(c.file) + " limit " + std::to_string(c.limit));
        PaneTextBuilder builder(c.file.size(), c.limit);
        EXPECT_EQ(builder.append(c.file), c.taken);
        const std::optional<PaneText> whole = paneTextFromFile(c.file, c.limit);
        EXPECT_EQ(whole.has_value(), c.taken);
    }
}

TEST(PaneTextFromFile, TakesMarkedAndUnmarkedFiles)
{
    for (const std::string &file : {"\xFF\xFE"
                                    "a\0\n\0b\0"s,
                                    "\xFF\xFE"
                                    "A\0\0\0B\0"s,
                                    "\xFF\xFE"s, "x\0\ny"s, ""s}) {
        const std::optional<PaneText> pane = paneTextFromFile(file, SIZE_MAX);
        ASSERT_TRUE(pane.has_value());
        EXPECT_EQ(pane->text, paneText(pageTextFromFile(file)));
        EXPECT_EQ(lineStarts(pane->lines, pane->text), lineStarts(LineTable(pane->text), pane->text));
    }
    // A marked page text longer than the limit is refused even where its pane text would not be.
    EXPECT_FALSE(paneTextFromFile("\xFF\xFE"
                                  "A\0\0\0B\0"s,
                                  2)
                     .has_value());
    EXPECT_TRUE(paneTextFromFile("\xFF\xFE"
                                 "A\0\0\0B\0"s,
                                 3)
                    .has_value());
}

// The stream's text is the file's pane text, but only when it saw the whole
// file and nothing but it; else the file must be read.
TEST(PaneTextStream, GivesTheTextOnlyOfTheWholeUnmarkedFile)
{
    struct Case {
        const char *what;
        std::vector<std::string> pieces; // as the file's bytes arrive
        std::size_t fileSize;            // the file's size once written
        std::size_t limit;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"pieces cut in a CR LF and in a pair", {"a\r", "\nb\x81", "\nc\0\n"s}, 9, SIZE_MAX, true},
        {"one piece", {"x\ny"}, 3, SIZE_MAX, true},
        {"empty pieces among them", {"", "x", "", "\n"}, 2, SIZE_MAX, true},
        {"a marked file", {"\xFF\xFE", "a\0"s}, 4, SIZE_MAX, false},
        {"a first byte that may begin a mark", {"\xFF", "x"}, 2, SIZE_MAX, false},
        {"FF FE later on is no mark", {"x", "\xFF\xFE"}, 3, SIZE_MAX, true},
        {"bytes missing", {"abc"}, 4, SIZE_MAX, false},
        {"bytes more than the file", {"abc", "d"}, 3, SIZE_MAX, false},
        {"nothing arrived", {}, 0, SIZE_MAX, false},
        {"longer than the limit", {"a\n", "b"}, 3, 3, false},
        {"as long as the limit", {"a\n", "b"}, 3, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PaneTextStream stream(c.limit, PageEncoding::ShiftJis);
        std::string file;
        for (const std::string &piece : c.pieces) {
            stream.append(piece);
            file += piece;
        }
        const std::optional<PaneText> pane = stream.take(c.fileSize);
        ASSERT_EQ(pane.has_value(), c.taken);
        if (!pane)
            continue;
        EXPECT_EQ(pane->text, paneText(pageTextFromFile(file)));
        EXPECT_EQ(lineStarts(pane->lines, pane->text), lineStarts(LineTable(pane->text), pane->text));
        EXPECT_FALSE(stream.take(c.fileSize).has_value()) << "the text is given once";
    }
}

/// A file of `size` bytes of line breaks of every kind, zero bytes and
/// double-byte characters, in the pieces of 16 KiB it arrives in.
std::string followedFile(std::size_t size)
{
    std::mt19937 random(3);
    const std::string bytes = "\r\n\0\x81\xe0\x40 ab<>=\"'"s;
    std::string file;
    while (file.size() < size)
        file += bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random)];
    return file;
}

// What the reader is handed is always the first part of the text to come, and
// the bytes it is handed stay as they are while it reads them.
TEST(PaneTextStream, TheReaderIsHandedTheTextAsItIsMade)
{
    const std::string file = followedFile(std::size_t(3) << 20);
    const Text expected = paneText(pageTextFromFile(file));
    // Held so that it can go before the end: its thread goes with it.
    std::optional<PaneTextStream> stream;
    stream.emplace(SIZE_MAX, PageEncoding::ShiftJis);
    std::mutex lock;
    std::condition_variable handed;
    std::size_t largest = 0;
    std::size_t calls = 0;
    bool allPrefixes = true;
    stream->follow([&](TextView soFar) {
        const bool prefix = soFar.size() <= expected.size() && soFar == TextView(expected).substr(0, soFar.size());
        const std::lock_guard<std::mutex> held(lock);
        allPrefixes = allPrefixes && prefix && soFar.size() > largest;
        largest = soFar.size();
        ++calls;
        handed.notify_all();
    });
    constexpr std::size_t kPiece = 16 << 10;
    for (std::size_t at = 0; at < file.size(); at += kPiece) {
        stream->append(TextView(file).substr(at, kPiece));
        if (at == std::size_t(1) << 20) {
            // The reader gets a mebibyte's text soon enough.
            std::unique_lock<std::mutex> held(lock);
            EXPECT_TRUE(handed.wait_for(held, std::chrono::seconds(20), [&] { return largest >= (768u << 10); }));
        }
    }
    const std::optional<PaneText> pane = stream->take(file.size()); // ends following
    const std::size_t callsAtTake = calls;
    ASSERT_TRUE(pane.has_value());
    EXPECT_EQ(pane->text, expected);
    EXPECT_TRUE(allPrefixes);
    EXPECT_GE(callsAtTake, 1u);
    EXPECT_LE(largest, expected.size());
    // Every call the reader ever gets has come once the stream and its thread are gone.
    stream.reset();
    EXPECT_EQ(calls, callsAtTake) << "no call after following ended";
}

// A stream that gives up (a text longer than the limit) stops handing out its
// text before the text goes: the reader reads every byte it is handed, which
// a sanitizer build would catch reading freed memory.
TEST(PaneTextStream, FollowingEndsBeforeTheTextGoes)
{
    const std::string file = followedFile(std::size_t(4) << 20);
    const Text expected = paneText(pageTextFromFile(file));
    for (const std::size_t limit : {std::size_t(1) << 20, std::size_t(3) << 20}) {
        PaneTextStream stream(limit, PageEncoding::ShiftJis);
        std::atomic<bool> allPrefixes{true};
        stream.follow([&](TextView soFar) {
            if (soFar.size() > limit || soFar != TextView(expected).substr(0, soFar.size()))
                allPrefixes = false;
        });
        for (std::size_t at = 0; at < file.size(); at += 16 << 10)
            stream.append(TextView(file).substr(at, 16 << 10));
        EXPECT_FALSE(stream.take(file.size()).has_value()) << limit;
        EXPECT_TRUE(allPrefixes) << limit;
    }
    // Stopped by hand, with the text still being made, and never started.
    PaneTextStream stream(SIZE_MAX, PageEncoding::ShiftJis);
    std::atomic<std::size_t> seen{0};
    stream.follow([&](TextView soFar) { seen = soFar.size(); });
    stream.append(file);
    stream.stopFollowing();
    const std::size_t atStop = seen;
    stream.append("more");
    EXPECT_EQ(seen, atStop);
    EXPECT_TRUE(stream.take(file.size() + 4).has_value());
    PaneTextStream unfollowed(SIZE_MAX, PageEncoding::ShiftJis);
    unfollowed.stopFollowing();
    unfollowed.append("x");
    EXPECT_TRUE(unfollowed.take(1).has_value());
}

} // namespace

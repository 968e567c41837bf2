// SPDX-License-Identifier: MIT
#include "core/links/extractor/keywordsweep.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace linkgrab;
using namespace linkgrab::extractor;

namespace {

// Holds each kernel of the keyword sweep to a plain byte loop that looks for "src" and "href" in
// any ASCII case. Both sides give their hits as this type, with offsets counted from the start of
// the swept stretch, so the lists compare directly. Random texts and stretches do the broad
// comparison, while fixed texts pin down keywords at the very end of a text. The parameterised
// tests run once per kernel and are skipped where the processor lacks it.
struct Found {
    std::vector<std::uint32_t> src;
    std::vector<std::uint32_t> href;
};

/// The sweep as a byte loop over the words themselves.
Found plainSweep(TextView text, std::size_t from, std::size_t limit)
{
    // Folds the text byte but not the word, so `word` has to be in lower case.
    const auto foldedIs = [&](std::size_t at, TextView word) {
        // The bound is the end of the text, not `limit`: a keyword that begins inside the stretch
        // may run out of it and still counts.
        if (at + word.size() > text.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            char c = text[at + i];
            // Folds A to Z alone, so bytes that merely share bits with a letter stay different
            // from it.
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i])
                return false;
        }
        return true;
    };
    Found found;
    // `limit` bounds where a keyword may begin. With the text "xsrc", from 1 and limit 2, "src" is
    // found at offset 0.
    for (std::size_t i = from; i < limit; ++i) {
        if (foldedIs(i, "src"))
            found.src.push_back(static_cast<std::uint32_t>(i - from));
        if (foldedIs(i, "href"))
            found.href.push_back(static_cast<std::uint32_t>(i - from));
    }
    return found;
}

Found sweep(TextView text, std::size_t from, std::size_t limit, SweepKernel kernel)
{
    Candidates candidates(limit - from);
    findCandidates(text, from, limit, candidates, kernel);
    // Copies the hits out as vectors, because `candidates` ends with this function.
    return {{candidates.src.begin(), candidates.src.end()}, {candidates.href.begin(), candidates.href.end()}};
}

/// Texts dense in the keywords, their letters and bytes one bit away from
/// those, in runs that straddle the 16- and 64-byte blocks.
Text randomText(std::mt19937 &random, std::size_t size)
{
    // 'S' is 0x53 and '\x13' differs from it in one bit; '\xf3' differs from 's', 0x73, in the top
    // bit. A kernel that masks off too much would take them for letters.
    static const char kBytes[] = {'s', 'S',    'r',    'R',    'c', 'C', 'h',  'H',    'e',    'E',   'f',
                                  'F', '\x13', '\xf2', '\x03', 'x', '=', '\0', '\x93', '\xf3', '\xe8'};
    static const char *const kPieces[] = {"src",  "SRC",     "sRc",     "href", "HREF",
                                          "hReF", "hrefsrc", "srchref", "hsrc", "shref"};
    std::uniform_int_distribution<std::size_t> byte(0, std::size(kBytes) - 1);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::bernoulli_distribution whole(0.3);
    Text text;
    while (text.size() < size)
        text += whole(random) ? Text(kPieces[piece(random)]) : Text(1, kBytes[byte(random)]);
    // The last piece may overshoot the size. Cutting it also leaves keywords broken off at the end
    // of the text.
    text.resize(size);
    return text;
}

const char *kernelName(SweepKernel kernel)
{
    switch (kernel) {
    case SweepKernel::bytes:
        return "bytes";
    case SweepKernel::sse2:
        return "sse2";
    case SweepKernel::avx2:
        return "avx2";
    }
    return "unknown";
}

} // namespace

namespace linkgrab::extractor {
// Stands in the namespace of the enum, outside the unnamed one, so that googletest finds it by
// argument-dependent lookup and prints a name for the parameter.
void PrintTo(SweepKernel kernel, std::ostream *os)
{
    *os << kernelName(kernel);
}
} // namespace linkgrab::extractor

namespace {

class KeywordSweepTest : public ::testing::TestWithParam<SweepKernel> {
protected:
    // A skip in SetUp keeps the test body from running, so no instruction the processor lacks is
    // executed.
    void SetUp() override
    {
        if (!sweepKernelRuns(GetParam()))
            GTEST_SKIP() << "this kernel does not run on this processor";
    }
};

TEST_P(KeywordSweepTest, FindsWhatTheByteLoopFinds)
{
    // Whole texts, stretches starting and ending anywhere, and stretches
    // that end at or just before the end of the text.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        // Every tenth round takes a text of 0 to 8 bytes, shorter than one block; the others take
        // 0 to 399.
        const std::size_t size = round % 10 == 0 ? random() % 9 : random() % 400;
        const Text text = randomText(random, size);
        // The modulus is size + 1 so that a stretch may also begin at the very end and be empty.
        const std::size_t from = size == 0 ? 0 : random() % (size + 1);
        const std::size_t limit = round % 3 == 0 ? size : from + random() % (size - from + 1);
        const Found expected = plainSweep(text, from, limit);
        const Found actual = sweep(text, from, limit, GetParam());
        ASSERT_EQ(actual.src, expected.src) << ::testing::PrintToString(text) << ' ' << from << ' ' << limit;
        ASSERT_EQ(actual.href, expected.href) << ::testing::PrintToString(text) << ' ' << from << ' ' << limit;
    }
}

TEST_P(KeywordSweepTest, KeywordsCutByTheTextsEndAreNotFound)
{
    // The last text has 26 letters before "SR", which puts the cut keyword at offset 26, beyond
    // the first 16 bytes.
    for (const Text &text : {Text("xxsr"), Text("xhre"), Text("sr"), Text("h"), Text("abcdefghijklmnopqrstuvwxyzSR")}) {
        const Found actual = sweep(text, 0, text.size(), GetParam());
        EXPECT_TRUE(actual.src.empty()) << text;
        EXPECT_TRUE(actual.href.empty()) << text;
    }
    // "HrEf" starts at 100 and "sRc" at 100 + 4 + 61 = 165. The text ends right after it, so a
    // whole keyword in the last three bytes must still be found.
    const Text text = Text(100, '-') + "HrEf" + Text(61, '-') + "sRc";
    const Found actual = sweep(text, 0, text.size(), GetParam());
    EXPECT_EQ(actual.src, std::vector<std::uint32_t>{165});
    EXPECT_EQ(actual.href, std::vector<std::uint32_t>{100});
}

INSTANTIATE_TEST_SUITE_P(Kernels, KeywordSweepTest,
                         ::testing::Values(SweepKernel::bytes, SweepKernel::sse2, SweepKernel::avx2),
                         [](const ::testing::TestParamInfo<SweepKernel> &caseInfo) {
                             // The name becomes part of the test's name, so it must be unique
                             // among the kernels and hold only letters, digits or underscores.
                             return kernelName(caseInfo.param);
                         });

TEST(KeywordSweep, TheBestKernelRunsHere)
{
    EXPECT_TRUE(sweepKernelRuns(bestSweepKernel()));
    EXPECT_TRUE(sweepKernelRuns(SweepKernel::bytes));
}

} // namespace

// SPDX-License-Identifier: MIT
#include "core/links/extractor/progress.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

using namespace linkgrab;
using namespace linkgrab::extractor;

namespace {

// Checks how positions become percentages and how equal percentages are gathered before they are
// told. Figures is held to an integer formula over many lengths and to a length beyond 32 bits.
// The two gatherers differ in what they join: the counting one is given figures that never fall,
// while the one for runs also gets a figure that comes back later.
TEST(Figures, EveryPositionGivesTheFormulasFigure)
{
    // Lengths around the ones where the figure steps by more than one, by
    // exactly one, and by less; positions taken in order, one by one and in jumps.
    for (const std::int64_t total : {1, 2, 3, 7, 49, 50, 51, 99, 100, 101, 199, 200, 201, 1000, 12345}) {
        for (const std::int64_t k : {0, 1}) {
            for (const std::int64_t step : {1, 3, 37}) {
                // Positions start again at 0 for every step width, so each gets a fresh object.
                Figures figures(total, k);
                for (std::int64_t pos = 0; pos <= total; pos += step) {
                    const std::int64_t remaining = total - pos;
                    // k picks the half of the scale: 0 runs from 0 to 50, 1 from 50 to 100. With
                    // total 200, k 1 and pos 50, remaining is 150 and (400 - 150) * 100 / 400
                    // gives 62, rounded down.
                    const auto expected = static_cast<int>(((k + 1) * total - remaining) * 100 / (2 * total));
                    ASSERT_EQ(figures.at(static_cast<std::size_t>(pos)), expected)
                        << total << ' ' << k << ' ' << step << ' ' << pos;
                }
            }
        }
    }
}

TEST(Figures, TheFiguresOfTextsBeyondFourGiBDoNotOverflow)
{
    const std::int64_t total = std::int64_t(5) << 32;
    Figures figures(total, 1);
    EXPECT_EQ(figures.at(0), 50);
    EXPECT_EQ(figures.at(static_cast<std::size_t>(total / 2)), 75);
    // One byte short of the end must still round down to 99.
    EXPECT_EQ(figures.at(static_cast<std::size_t>(total - 1)), 99);
    EXPECT_EQ(figures.at(static_cast<std::size_t>(total)), 100);
}

TEST(CountedFigures, TellsTheFiguresInTheOrderTheyCame)
{
    const std::vector<int> figures = {50, 50, 51, 57, 57, 57, 80, 99, 100, 100};
    CountedFigures counted;
    for (const int figure : figures)
        counted.add(figure);
    std::vector<int> told;
    std::vector<int> tellings;
    counted.tellAll([&](int figure, std::size_t times) {
        // Writing each figure out `times` times rebuilds the sequence that was added.
        told.insert(told.end(), times, figure);
        tellings.push_back(figure);
    });
    EXPECT_EQ(told, figures);
    EXPECT_EQ(tellings, (std::vector<int>{50, 51, 57, 80, 99, 100})) << "one telling per figure";
}

TEST(FigureRuns, TellsEachRunOfEqualFiguresOnce)
{
    std::vector<std::pair<int, std::size_t>> told;
    const auto tell = [&](int figure, std::size_t times) { told.emplace_back(figure, times); };
    FigureRuns runs(tell);
    // A run is told when a different figure arrives. The second 3 follows the 4s and is therefore
    // a run of its own, told by the flush.
    for (const int figure : {0, 0, 0, 3, 4, 4, 3})
        runs.add(figure);
    EXPECT_EQ(told, (std::vector<std::pair<int, std::size_t>>{{0, 3}, {3, 1}, {4, 2}})) << "the last run waits";
    runs.flush();
    runs.flush();
    EXPECT_EQ(told.back(), (std::pair<int, std::size_t>{3, 1}));
    EXPECT_EQ(told.size(), 4u) << "a flush with nothing added tells nothing";
}

} // namespace

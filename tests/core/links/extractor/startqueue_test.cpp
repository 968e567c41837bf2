// SPDX-License-Identifier: MIT
#include "core/links/extractor/startqueue.h"

#include "core/support/sidebyside.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace linkgrab;
using namespace linkgrab::extractor;

namespace {

// Checks that offsets pushed stretch by stretch come out of the queue as positions in the whole
// text, complete and in order. One function pushes and then closes, the other takes until the
// queue is closed and drained, and both run through sideBySide, on two threads or in turn.
TEST(StartQueue, TheTakerGetsEveryStartInOrder)
{
    // Stretches of every size, empty ones among them, pushed while the other
    // thread takes; then as one thread after the other.
    std::mt19937 random(23);
    for (const Threads threads : {Threads::two, Threads::one}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::vector<std::uint32_t>> stretches;
            std::vector<std::uint32_t> pushed;
            std::size_t from = 0;
            for (int s = 0; s < 200; ++s) {
                std::vector<std::uint32_t> starts;
                for (std::uint32_t n = static_cast<std::uint32_t>(random() % 40), at = 0; n > 0; --n) {
                    // Steps of 1 to 7 keep the starts rising. At most 39 of them reach 39 * 7 =
                    // 273, below the 300 between stretches, so the whole sequence rises too.
                    at += static_cast<std::uint32_t>(1 + random() % 7);
                    starts.push_back(at);
                    pushed.push_back(static_cast<std::uint32_t>(from + at));
                }
                stretches.push_back(std::move(starts));
                from += 300;
            }
            // The queue is made for exactly the number of starts that will be pushed.
            StartQueue queue(pushed.size());
            std::vector<std::uint32_t> taken;
            sideBySide(
                threads,
                [&] {
                    for (std::size_t s = 0; s < stretches.size(); ++s)
                        queue.push(300 * s, stretches[s]);
                    // Comes after the last push; it tells the taker that no more starts will
                    // follow.
                    queue.close();
                },
                [&] {
                    queue.takeAll([&](std::span<const std::uint32_t> starts) {
                        taken.insert(taken.end(), starts.begin(), starts.end());
                    });
                });
            ASSERT_EQ(taken, pushed) << round;
        }
    }
}

TEST(StartQueue, ClosedWithoutStartsGivesNone)
{
    StartQueue queue(0);
    int calls = 0;
    sideBySide(
        Threads::two, [&] { queue.close(); }, [&] { queue.takeAll([&](std::span<const std::uint32_t>) { ++calls; }); });
    // The callback must not run at all, not even with an empty span.
    EXPECT_EQ(calls, 0);
}

} // namespace

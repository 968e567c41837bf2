// SPDX-License-Identifier: MIT
// Two pieces of work on one thread or side by side on two.
#pragma once

#include <cstddef>
#include <future>
#include <system_error>

namespace linkgrab::extractor {

/// Whether a run shares its work with a second thread.
enum class Threads { one, two };

/// Runs `here` on this thread and `there` on the same one after it, or side
/// by side on a second one; returns when both have ended, with the exception
/// of either if one threw (`here`'s when both did). Where no thread can be
/// started, the two run one after the other.
template<typename Here, typename There>
void sideBySide(Threads threads, Here &&here, There &&there)
{
    std::future<void> other;
    if (threads == Threads::two) {
        try {
            other = std::async(std::launch::async, [&there] { there(); });
        } catch (const std::system_error &) {
            // none to be had: both run here, below
        }
    }
    if (!other.valid()) {
        here();
        there();
        return;
    }
    try {
        here();
    } catch (...) {
        other.wait();
        throw;
    }
    other.get();
}

/// Cores this process may run on (at least 1).
unsigned usableCores();

/// Lists at least this long are gone through in two halves side by side where
/// the process may use two cores.
constexpr std::size_t kTwoHalvesMinimum = 100000;

/// Where a list of `count` items is cut to be gone through in two halves side
/// by side: at count / 2 for a list of kTwoHalvesMinimum or more where the
/// process may use two cores, else at `count`, the whole list one part.
inline std::size_t halfwayPoint(std::size_t count)
{
    return count >= kTwoHalvesMinimum && usableCores() >= 2 ? count / 2 : count;
}

/// Runs `work(begin, end)` over [0, half) and [half, count), side by side
/// where `half` cuts the list (see halfwayPoint()).
template<typename Work>
void inTwoParts(std::size_t count, std::size_t half, const Work &work)
{
    sideBySide(
        half < count ? Threads::two : Threads::one, [&] { work(std::size_t{0}, half); }, [&] { work(half, count); });
}

} // namespace linkgrab::extractor

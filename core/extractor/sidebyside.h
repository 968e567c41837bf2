// SPDX-License-Identifier: MIT
// Two pieces of work on one thread or side by side on two.
#pragma once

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

} // namespace linkgrab::extractor

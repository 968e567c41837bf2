// SPDX-License-Identifier: MIT
#include "sidebyside.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

// kTwoHalvesMinimum: below it, starting a second thread costs more than it saves.

namespace linkgrab::extractor {

unsigned usableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace linkgrab::extractor

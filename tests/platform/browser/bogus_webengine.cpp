// SPDX-License-Identifier: MIT
// A library named as the browser's engine library, for the working folder of
// the load test: loading it ends the process at once with status 3.
#include <cstdio>
#include <cstdlib>

namespace {

[[gnu::constructor]] void refuseToBeLoaded()
{
    std::fputs("the bogus engine library of the working folder was loaded\n", stderr);
    std::_Exit(3);
}

} // namespace

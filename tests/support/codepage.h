// SPDX-License-Identifier: MIT
// Code page texts written in the tests' own UTF-8 source.
#pragma once

#include "core/text/text.h"

namespace linkgrab {

/// `utf8` in code page 932, as a page or an address box holds it.
inline Text cp(const char *utf8)
{
    return utf8ToCp932(utf8);
}

} // namespace linkgrab

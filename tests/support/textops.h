// SPDX-License-Identifier: MIT
// Text operations only the tests and fuzz targets use, to state what the
// program's own functions must give.
#pragma once

#include "core/text/encoding.h"
#include "core/text/text.h"

#include <algorithm>

namespace linkgrab {

/// The characters of `text` from last to first, each character kept whole.
inline Text reversedText(PageEncoding encoding, TextView text)
{
    Text result(text.size(), '\0');
    std::size_t out = text.size();
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = charLength(encoding, text, pos);
        out -= len;
        std::copy_n(text.data() + pos, len, result.data() + out);
        pos += len;
    }
    return result;
}

/// reversedText() under the double-byte rule.
inline Text reversedText(TextView text)
{
    return reversedText(PageEncoding::ShiftJis, text);
}

/// Copy with the ASCII letters a-z upper-cased; every other byte, and so every
/// position, unchanged.
inline Text upperAscii(TextView text)
{
    Text result(text);
    for (char &c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

} // namespace linkgrab

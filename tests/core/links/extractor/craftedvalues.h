// SPDX-License-Identifier: MIT
// Values built to collide under the key the value hash once had for good.
#pragma once

#include "core/links/extractor/valuehash.h"
#include "core/text/text.h"

#include <cstdio>
#include <vector>

namespace linkgrab::extractor {

/// The fixed key the value hash had before each process drew its own.
inline constexpr HashKey kFormerFixedKey{
    {0x9E3779B97F4A7C15u, 0xD6E8FEB86659FD93u, 0xA0761D6478BD642Fu, 0xE7037ED1A0B428DBu}};

/// `count` distinct values of 16 bytes: the eight bytes of the key's first
/// word (first byte lowest), then eight digits. The hash multiplies the first
/// word xor that key word, zero, with the second, so the second word drops
/// out and under `key` every such value has the same hash.
inline std::vector<Text> valuesZeroingFirstWord(const HashKey &key, std::size_t count)
{
    Text prefix;
    for (int i = 0; i < 8; ++i)
        prefix += static_cast<char>(key.words[0] >> (8 * i));
    std::vector<Text> values;
    char digits[24];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%08zu", i);
        values.push_back(prefix + digits);
    }
    return values;
}

} // namespace linkgrab::extractor

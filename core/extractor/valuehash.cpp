// SPDX-License-Identifier: MIT
#include "valuehash.h"

namespace linkgrab::extractor {

// Hashes byte strings under one fixed key that lives as long as the program, sending values of up
// to 32 bytes to hashShortValue() and folding longer ones in 32-byte blocks.
const HashKey &HashKey::ofProcess()
{
    static constexpr HashKey kKey{{0x9E3779B97F4A7C15u, 0xD6E8FEB86659FD93u, 0xA0761D6478BD642Fu, 0xE7037ED1A0B428DBu}};
    return kKey;
}

std::uint64_t hashOtherValue(TextView value, const HashKey &key)
{
    const char *data = value.data();
    const std::size_t size = value.size();
    if (size <= 32) { // near the end of the text: read from a copy
        char copy[32] = {};
        std::memcpy(copy, data, size);
        return hashShortValue(copy, size, key);
    }
    std::uint64_t hash = size * key.words[2];
    // Stops with 1 to 32 bytes left, which the final read covers: for 70 bytes, blocks start at 0
    // and 32, and the last read takes bytes 38 to 69.
    for (std::size_t i = 0; size - i > 32; i += 32)
        hash = mix(wordAt(data + i) ^ key.words[0], wordAt(data + i + 8) ^ key.words[1] ^ hash)
            ^ mix(wordAt(data + i + 16) ^ key.words[2], wordAt(data + i + 24) ^ key.words[3]);
    const char *last = data + size - 32; // overlapping the bytes before
    return mix(wordAt(last) ^ key.words[0], wordAt(last + 8) ^ key.words[1] ^ hash)
        ^ mix(wordAt(last + 16) ^ key.words[2], wordAt(last + 24) ^ key.words[3]);
}

} // namespace linkgrab::extractor

// SPDX-License-Identifier: MIT
// The value hash: 64 bits of a value's bytes, keyed with a secret drawn once
// per process, so that no page can choose values that share a hash.
#pragma once

#include "core/support/machine.h"
#include "core/text/text.h"

#include <cstddef>
#include <cstdint>

namespace linkgrab::extractor {

/// The key of the value hash: four words. Values hash alike under one key
/// only by chance (about 2^-64 per pair) for whoever does not know the key;
/// the program's key is never shown.
struct HashKey {
    std::uint64_t words[4];

    /// This process's key, drawn from the system's random source at its
    /// first use and the same from then on. Throws std::system_error when no
    /// random source answers.
    static const HashKey &ofProcess();
};

/// The 128-bit product of two words folded to 64 bits.
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

/// hashValue() of a value of up to 32 bytes whose 32 bytes from its start
/// can be read.
inline std::uint64_t hashShortValue(const char *data, std::size_t size, const HashKey &key)
{
    const char *keep = keptBytes(size);
    return mix((wordAt(data) & wordAt(keep)) ^ key.words[0], (wordAt(data + 8) & wordAt(keep + 8)) ^ key.words[1])
        ^ mix((wordAt(data + 16) & wordAt(keep + 16)) ^ key.words[2],
              (wordAt(data + 24) & wordAt(keep + 24)) ^ key.words[3] ^ size);
}

/// hashValue() of the values it does not take in one go.
[[gnu::noinline]] std::uint64_t hashOtherValue(TextView value, const HashKey &key);

/// 64-bit hash under `key` of a value that lies in a text ending at
/// `textEnd`: of its bytes alone, wherever it lies. A value of up to 32 bytes
/// is read as four words, the bytes past its end masked off, without a
/// branch on its size.
inline std::uint64_t hashValue(TextView value, const char *textEnd, const HashKey &key)
{
    if (value.size() <= 32 && textEnd - value.data() >= 32) [[likely]]
        return hashShortValue(value.data(), value.size(), key);
    return hashOtherValue(value, key);
}

} // namespace linkgrab::extractor

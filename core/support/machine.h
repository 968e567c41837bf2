// SPDX-License-Identifier: MIT
// What the extractor's units share about the machine: the cache line, words
// read from a text, and a way to keep the compiler from branching.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace linkgrab::extractor {

/// What one thread writes as it goes begins a cache line of its own: a line
/// that two threads write to moves between their cores at nearly every step.
constexpr std::size_t kCacheLine = 64;

/// Keeps the compiler from reasoning about `value`, so that it computes with
/// it rather than branching on it where the branch would be unpredictable.
template<typename T>
inline void hideFromOptimizer(T &value)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(value));
#else
    (void)value;
#endif
}

/// The eight bytes at `data` as a word, the first byte lowest.
inline std::uint64_t wordAt(const char *data)
{
    std::uint64_t word;
    std::memcpy(&word, data, 8);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

/// Masks that keep the first `size` (<= 32) bytes of four words read from
/// one place: 32 bytes, `size` of them 0xFF, then zeros.
inline const char *keptBytes(std::size_t size)
{
    static constexpr unsigned char kKeep[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return reinterpret_cast<const char *>(kKeep) + 32 - size;
}

/// Whether the `size` bytes at `a` and at `b`, both in a text ending at
/// `textEnd`, are the same; short ones are compared as four masked words.
inline bool sameBytes(const char *a, const char *b, std::size_t size, const char *textEnd)
{
    if (size <= 32 && textEnd - a >= 32 && textEnd - b >= 32) {
        const char *keep = keptBytes(size);
        std::uint64_t differ = 0;
        for (std::size_t i = 0; i < 32; i += 8)
            differ |= (wordAt(a + i) ^ wordAt(b + i)) & wordAt(keep + i);
        return differ == 0;
    }
    return std::memcmp(a, b, size) == 0;
}

} // namespace linkgrab::extractor

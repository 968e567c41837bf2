// SPDX-License-Identifier: MIT
#include "valuehash.h"

#include <cerrno>
#include <random>
#include <system_error>

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace linkgrab::extractor {

namespace {

HashKey drawKey()
{
    HashKey key{};
#if defined(__linux__)
    auto *bytes = reinterpret_cast<unsigned char *>(key.words);
    std::size_t got = 0;
    while (got < sizeof key.words) {
        // A call may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from what it has; other errors leave it.
        const ssize_t n = getrandom(bytes + got, sizeof key.words - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
    // A key filled only in part falls through, and all its words are drawn anew below.
    if (got == sizeof key.words)
        return key;
#endif
    std::random_device device; // throws std::system_error (or its base) when it has no source
    for (std::uint64_t &word : key.words)
        word = std::uint64_t(device()) << 32 | device();
    return key;
}

} // namespace

const HashKey &HashKey::ofProcess()
{
    // Initialised once even when threads race here; if drawKey() throws, the next call tries
    // again.
    static const HashKey key = drawKey();
    return key;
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
    // Stops with 1 to 32 bytes left, which the overlapping read below covers: 33 bytes take one
    // round and then bytes 1 to 32, 64 take one round and then bytes 32 to 63.
    for (std::size_t i = 0; size - i > 32; i += 32)
        hash = mix(wordAt(data + i) ^ key.words[0], wordAt(data + i + 8) ^ key.words[1] ^ hash)
            ^ mix(wordAt(data + i + 16) ^ key.words[2], wordAt(data + i + 24) ^ key.words[3]);
    const char *last = data + size - 32; // overlapping the bytes before
    return mix(wordAt(last) ^ key.words[0], wordAt(last + 8) ^ key.words[1] ^ hash)
        ^ mix(wordAt(last + 16) ^ key.words[2], wordAt(last + 24) ^ key.words[3]);
}

} // namespace linkgrab::extractor

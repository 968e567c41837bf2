// SPDX-License-Identifier: MIT
// Every short text over a few bytes, for checking a rule against a plain
// version of itself on all the cases at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace linkgrab::test {

/// Every text of 0 to `maxLength` bytes drawn from `bytes` (repeats allowed),
/// each once: the empty text first, shorter before longer, and texts of one
/// length in the order of `bytes` (the first byte counts most). `bytes` holds
/// no byte twice; there are 1 + n + ... + n^maxLength texts for n bytes, so
/// keep both small.
inline std::vector<std::string> shortTexts(std::string_view bytes, std::size_t maxLength)
{
    std::vector<std::string> texts{std::string()};
    if (bytes.empty())
        return texts;
    // The texts of one length are those of the length before, each followed by every byte.
    std::size_t from = 0;
    for (std::size_t length = 1; length <= maxLength; ++length) {
        const std::size_t to = texts.size();
        for (std::size_t i = from; i < to; ++i)
            for (const char byte : bytes)
                texts.push_back(texts[i] + byte);
        from = to;
    }
    return texts;
}

} // namespace linkgrab::test

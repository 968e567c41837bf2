// SPDX-License-Identifier: MIT
#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace linkgrab::test {

/// The bytes of a file, or nothing when it cannot be opened.
inline std::optional<std::string> fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace linkgrab::test

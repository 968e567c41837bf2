// SPDX-License-Identifier: MIT
// Reading and writing the files tests look at.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace linkgrab::test {

/// The bytes of a file, or nothing when it cannot be opened.
inline std::optional<std::string> fileBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The bytes of a file; empty when it cannot be opened.
inline std::string readFile(const std::filesystem::path &path)
{
    return fileBytes(path).value_or(std::string());
}

inline void writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

/// Every byte value from 0 to 255 in order, `rounds` times over.
inline std::string everyByteValue(int rounds = 1)
{
    std::string bytes;
    for (int round = 0; round < rounds; ++round)
        for (int byte = 0; byte < 256; ++byte)
            bytes += static_cast<char>(byte);
    return bytes;
}

/// A new, empty directory in the system's temporary directory, named after
/// `prefix`; the test removes it.
inline std::filesystem::path makeTemporaryDirectory(const std::string &prefix = "linkgrab-test")
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    return pattern;
}

/// The names in `dir`, sorted: shows both the files made and any temporary file left over.
inline std::vector<std::string> entries(const std::filesystem::path &dir = ".")
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace linkgrab::test

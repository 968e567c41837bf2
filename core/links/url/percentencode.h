// SPDX-License-Identifier: MIT
// The URL Standard's percent-encode sets, as one table of bits over ASCII.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace linkgrab::url {

/// One bit per percent-encode set; every set holds all bytes 0x80-0xFF too.
enum EncodeSet : unsigned char {
    C0ControlSet = 1,    ///< C0 controls (and everything above "~")
    FragmentSet = 2,     ///< C0 and space " < > `
    QuerySet = 4,        ///< C0 and space " # < >
    SpecialQuerySet = 8, ///< the query set and '
    PathSet = 16,        ///< the query set and ? ^ ` { }
    UserinfoSet = 32,    ///< the path set and / : ; = @ [ \ ] |
};

namespace detail {
constexpr std::array<unsigned char, 256> makeEncodeTable()
{
    std::array<unsigned char, 256> table{};
    auto add = [&table](std::string_view chars, unsigned char sets) {
        for (char c : chars)
            table[static_cast<unsigned char>(c)] |= sets;
    };
    for (unsigned b = 0; b < 256; ++b) {
        if (b < 0x20 || b > 0x7E)
            table[b] = 0x3F;
    }
    add(" \"<>", FragmentSet | QuerySet | SpecialQuerySet | PathSet | UserinfoSet);
    add("`", FragmentSet | PathSet | UserinfoSet);
    add("#", QuerySet | SpecialQuerySet | PathSet | UserinfoSet);
    add("'", SpecialQuerySet);
    add("?^{}", PathSet | UserinfoSet);
    add("/:;=@[\\]|", UserinfoSet);
    return table;
}
inline constexpr std::array<unsigned char, 256> encodeTable = makeEncodeTable();
} // namespace detail

/// True when `byte` is in `set` (every byte of 0x80 and above is).
inline bool inEncodeSet(unsigned char byte, EncodeSet set)
{
    return (detail::encodeTable[byte] & set) != 0;
}

/// Appends "%XX" (upper-case hex) for `byte`.
inline void appendPercentByte(std::string &out, unsigned char byte)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const char text[3] = {'%', hex[byte >> 4], hex[byte & 15]};
    out.append(text, 3);
}

/// Length of the well-formed UTF-8 sequence at `pos` (a byte of 0x80 or above),
/// or 0 when it is malformed; `*bad` then gets the length of its maximal
/// subpart (at least 1), the bytes that read as one U+FFFD.
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos, std::size_t *bad);

/// Appends the UTF-8 percent-encoding of `text` in `set`, malformed UTF-8
/// as the encoding of U+FFFD per maximal subpart.
void appendPercentEncoded(std::string &out, std::string_view text, EncodeSet set);

} // namespace linkgrab::url

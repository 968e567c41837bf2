// SPDX-License-Identifier: MIT
// Character references in an attribute value, decoded as a browser's HTML parser decodes them.
#include "core/text/charrefs.h"

#include "core/text/charrefstable.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace linkgrab {

namespace {

// Replaces the character references in an attribute value with the characters they stand for,
// written in the page's encoding. appendDecodedCharacterReferences() copies the text between "&"
// signs and hands each "&" to decodeOne(), which reads a numeric or named reference and returns
// the bytes it took, 0 meaning that the "&" is plain text. Decoded characters go through
// appendInEncoding(), except for the shortcut for "&amp;", and are not scanned again.
bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Letters count only with `hex` set, so the number in "&#12ab" ends after 12. The -1 is what ends
// the digit loop in decodeOne().
int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// The HTML Standard's replacements for the numeric references 0x80-0x9F (0 where none).
constexpr std::array<char16_t, 32> c1Replacements = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

/// Writes decoded UTF-8 in the page's encoding, keeping UTF-8 where the encoding lacks the character.
void appendInEncoding(std::string &out, std::string_view utf8, PageEncoding encoding)
{
    const bool ascii =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII must leave here: a decoded "?" would otherwise look like the mark for a missing
    // character below.
    if (encoding == PageEncoding::Utf8 || ascii) {
        out += utf8;
        return;
    }
    const Text converted = fromUtf8(encoding, utf8);
    // fromUtf8() writes "?" for a character it lacks; the decoded text has no "?" of its own here.
    if (converted.find('?') != Text::npos)
        out += utf8;
    else
        out += converted;
}

const charrefs::NamedReference *findNamed(std::string_view name)
{
    const auto &table = charrefs::namedReferences;
    // The binary search needs the table sorted by name in string_view order, capitals before small
    // letters. It yields the first entry not less than `name`, hence the test for equality after
    // it.
    const auto it =
        std::lower_bound(table.begin(), table.end(), name,
                         [](const charrefs::NamedReference &entry, std::string_view key) { return entry.name < key; });
    return it != table.end() && it->name == name ? &*it : nullptr;
}

// Bounds the letters and digits tried as a name, so a long run after "&" costs at most 33 lookups,
// one of them for a closing ";".
constexpr std::size_t longestName = 32;

/// Decodes the reference at `value[amp]` == '&' into `out`; returns the bytes
/// it took, or 0 when it is no reference (the "&" then stays as it is).
std::size_t decodeOne(std::string &out, std::string_view value, std::size_t amp, PageEncoding encoding)
{
    std::size_t pos = amp + 1;
    if (pos < value.size() && value[pos] == '#') {
        ++pos;
        bool hex = false;
        if (pos < value.size() && (value[pos] == 'x' || value[pos] == 'X')) {
            hex = true;
            ++pos;
        }
        const std::size_t digitsStart = pos;
        std::uint32_t number = 0;
        while (pos < value.size() && digitValue(value[pos], hex) >= 0) {
            // Capping at 0x110000, one past the last code point, keeps any number of digits from
            // overflowing: the largest step is 0x110000 * 16 + 15, which fits 32 bits. Once
            // capped, the value stays out of range and becomes U+FFFD below.
            number = std::min<std::uint32_t>(
                number * (hex ? 16 : 10) + static_cast<std::uint32_t>(digitValue(value[pos], hex)), 0x110000);
            ++pos;
        }
        if (pos == digitsStart)
            return 0;
        if (pos < value.size() && value[pos] == ';')
            ++pos;
        char32_t c = number;
        // "&#128;" gives 0x80, whose table entry is 0x20AC, the euro sign. 0x81 has the entry 0
        // and stays U+0081.
        if (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF))
            c = 0xFFFD;
        else if (number >= 0x80 && number <= 0x9F && c1Replacements[number - 0x80] != 0)
            c = c1Replacements[number - 0x80];
        std::string utf8;
        appendUtf8(c, utf8);
        appendInEncoding(out, utf8, encoding);
        return pos - amp;
    }
    if (value.substr(pos, 4) == "amp;") {
        out += '&'; // by far the most common one in addresses
        return 5;
    }
    std::size_t end = pos;
    while (end < value.size() && end - pos < longestName && isAsciiAlnum(value[end]))
        ++end;
    if (end == pos)
        return 0;
    const bool semicolon = end < value.size() && value[end] == ';';
    // Longest first, with the ";" if there is one: "&notin;" finds "notin;" before "not" is tried.
    for (std::size_t length = end - pos + (semicolon ? 1 : 0); length > 0; --length) {
        const charrefs::NamedReference *entry = findNamed(value.substr(pos, length));
        if (!entry)
            continue;
        const std::size_t after = pos + length;
        // The first name found decides, with no shorter one tried after it. A name shorter than
        // the whole run is followed by a letter or digit, so "&copyx" ends here at "copy" and
        // stays as it is.
        if (entry->name.back() != ';' && after < value.size() && (value[after] == '=' || isAsciiAlnum(value[after])))
            return 0;
        appendInEncoding(out, entry->utf8, encoding);
        return after - amp;
    }
    return 0;
}

} // namespace

void appendDecodedCharacterReferences(std::string &out, std::string_view value, PageEncoding encoding)
{
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t amp = value.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(value.substr(pos));
            return;
        }
        out.append(value.substr(pos, amp - pos));
        const std::size_t taken = decodeOne(out, value, amp, encoding);
        if (taken == 0) {
            out += '&';
            pos = amp + 1;
        } else {
            // Going on behind the reference keeps its result from being decoded twice: "&amp;lt;"
            // becomes "&lt;", not "<".
            pos = amp + taken;
        }
    }
}

std::string decodeCharacterReferences(std::string_view value, PageEncoding encoding)
{
    std::string out;
    if (value.find('&') == std::string_view::npos) {
        out.assign(value);
        return out;
    }
    out.reserve(value.size());
    appendDecodedCharacterReferences(out, value, encoding);
    return out;
}

} // namespace linkgrab

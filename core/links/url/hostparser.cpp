// SPDX-License-Identifier: MIT
// The URL Standard's host parser: IPv6, opaque hosts, domains through UTS #46 and IPv4.
#include "core/links/url/hostparser.h"

#include "core/links/url/percentencode.h"
#include "core/text/asciichars.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace linkgrab::url {

namespace {

bool isForbiddenHostByte(unsigned char c)
{
    switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool isForbiddenDomainByte(unsigned char c)
{
    return isForbiddenHostByte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// The IPv4 number parser: 0x for hex, a leading 0 for octal; saturates far
/// above 2^32 so that any value too large for a part stays too large.
std::optional<std::uint64_t> parseIpv4Number(std::string_view part)
{
    if (part.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = hexDigitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix)
            return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        if (value > (std::uint64_t(1) << 40))
            value = std::uint64_t(1) << 40;
    }
    return value;
}

void appendDecimal(std::string &out, unsigned value)
{
    char text[12];
    std::size_t length = 0;
    do {
        text[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (length > 0)
        out += text[--length];
}

bool startsWithXn(std::string_view label)
{
    return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-'
        && label[3] == '-';
}

/// True when `utf8` holds U+00DF, U+03C2, U+200C or U+200D, the characters
/// transitional and nontransitional processing treat differently.
bool hasDeviationCharacter(std::string_view utf8)
{
    return utf8.find("\xC3\x9F") != std::string_view::npos || utf8.find("\xCF\x82") != std::string_view::npos
        || utf8.find("\xE2\x80\x8C") != std::string_view::npos || utf8.find("\xE2\x80\x8D") != std::string_view::npos;
}

bool isAscii(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

void appendLower(std::string &out, std::string_view text)
{
    for (char c : text)
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

/// Calls `visit` with each label of `domain` split on ".", empty ones included.
template<typename Visit>
void forEachLabel(std::string_view domain, Visit visit)
{
    for (std::size_t start = 0;;) {
        const std::size_t dot = domain.find('.', start);
        visit(domain.substr(start, dot == std::string_view::npos ? domain.npos : dot - start));
        if (dot == std::string_view::npos)
            return;
        start = dot + 1;
    }
}

/// libidn2's lookup of one label: nontransitional, or transitional where
/// that is the same processing (see below). Gives its IDN2 code.
int lookupLabel(const std::string &label, std::string &out)
{
    char *result = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t *>(label.c_str()),
                            reinterpret_cast<std::uint8_t **>(&result), IDN2_NONTRANSITIONAL);
    // libidn2's nontransitional mode also applies the code point rules of
    // IDNA2008, which are stricter than UTS #46 (U+2603 is valid in UTS #46).
    // Its transitional mode checks against the UTS #46 table instead, and
    // differs from nontransitional processing only on the four deviation
    // characters; without them it is the processing the Standard asks for.
    if (rc == IDN2_DISALLOWED && !hasDeviationCharacter(label)) {
        idn2_free(result);
        result = nullptr;
        rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t *>(label.c_str()),
                            reinterpret_cast<std::uint8_t **>(&result), IDN2_TRANSITIONAL);
    }
    if (rc == IDN2_OK)
        out += result;
    idn2_free(result);
    return rc;
}

/// Appends RFC 3492 Punycode of `codePoints` (not all ASCII).
void appendPunycode(std::string &out, const std::vector<char32_t> &codePoints)
{
    constexpr std::uint32_t base = 36, tMin = 1, tMax = 26, skew = 38, damp = 700;
    const auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
    const auto adapt = [&](std::uint32_t delta, std::uint32_t points, bool firstTime) {
        delta = firstTime ? delta / damp : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((base - tMin) * tMax) / 2) {
            delta /= base - tMin;
            k += base;
        }
        return k + (base - tMin + 1) * delta / (delta + skew);
    };
    std::uint32_t basic = 0;
    for (char32_t c : codePoints) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++basic;
        }
    }
    std::uint32_t handled = basic;
    if (basic > 0)
        out += '-';
    std::uint32_t n = 0x80, delta = 0, bias = 72;
    const auto total = static_cast<std::uint32_t>(codePoints.size());
    while (handled < total) {
        std::uint32_t m = 0x10FFFF + 1;
        for (char32_t c : codePoints) {
            if (c >= n && c < m)
                m = c;
        }
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : codePoints) {
            if (c < n)
                ++delta;
            if (c != n)
                continue;
            std::uint32_t q = delta;
            for (std::uint32_t k = base;; k += base) {
                const std::uint32_t t = k <= bias ? tMin : k >= bias + tMax ? tMax : k - bias;
                if (q < t)
                    break;
                out += digit(t + (q - t) % (base - t));
                q = (q - t) / (base - t);
            }
            out += digit(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
}

/// Maps `label` (UTF-8) run by run between its hyphens into `mapped`; false
/// when a run is not valid.
bool mapByRuns(std::string_view label, std::vector<char32_t> &mapped)
{
    thread_local std::string text;
    for (std::size_t start = 0;;) {
        const std::size_t hyphen = label.find('-', start);
        const std::string_view run =
            label.substr(start, hyphen == std::string_view::npos ? label.npos : hyphen - start);
        if (isAscii(run)) {
            for (char c : run)
                mapped.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c | 0x20 : c));
        } else {
            std::string ace;
            text.assign(run);
            if (lookupLabel(text, ace) != IDN2_OK)
                return false;
            std::uint32_t *points = nullptr;
            const int rc = idn2_to_unicode_8z4z(ace.c_str(), &points, 0);
            bool ok = rc == IDN2_OK;
            for (const std::uint32_t *p = points; ok && *p != 0; ++p) {
                ok = *p != '.';
                mapped.push_back(static_cast<char32_t>(*p));
            }
            idn2_free(points);
            if (!ok)
                return false;
        }
        if (hyphen == std::string_view::npos)
            return true;
        mapped.push_back(U'-');
        start = hyphen + 1;
    }
}

/// One label that is not plain ASCII (or is an A-label), to ASCII. libidn2
/// holds every label to the hyphen rules of IDNA2008 (no "-" first or last,
/// no "--" third and fourth), which the Standard does not ask for; a label it
/// refuses for that alone is mapped run by run between its hyphens (UTS #46
/// maps "-" to itself, and nothing composes with it) and encoded here. An
/// A-label refused so is kept when its decoded label maps to itself. Labels
/// stay within libidn2's 63 bytes either way.
bool appendLabel(std::string &out, std::string_view label)
{
    thread_local std::string text;
    text.clear();
    appendLower(text, label); // UTS #46 maps before it decodes an A-label
    const int rc = lookupLabel(text, out);
    if (rc == IDN2_OK)
        return true;
    if (rc != IDN2_HYPHEN_STARTEND && rc != IDN2_2HYPHEN)
        return false;
    std::vector<char32_t> mapped;
    if (startsWithXn(label)) {
        char *decoded = nullptr;
        const int decodedRc = idn2_to_unicode_8z8z(text.c_str(), &decoded, 0);
        const std::string ulabel = decodedRc == IDN2_OK ? std::string(decoded) : std::string();
        idn2_free(decoded);
        if (decodedRc != IDN2_OK || isAscii(ulabel) || !mapByRuns(ulabel, mapped))
            return false;
        // Valid only when mapping leaves it as it is.
        std::vector<char32_t> original;
        for (std::size_t i = 0; i < ulabel.size();) {
            const auto lead = static_cast<unsigned char>(ulabel[i]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            char32_t c = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length && i + k < ulabel.size(); ++k)
                c = (c << 6) | (static_cast<unsigned char>(ulabel[i + k]) & 0x3F);
            original.push_back(c);
            i += length;
        }
        if (original != mapped)
            return false;
        out += text;
        return true;
    }
    if (!mapByRuns(label, mapped))
        return false;
    const std::size_t mark = out.size();
    if (std::all_of(mapped.begin(), mapped.end(), [](char32_t c) { return c < 0x80; })) {
        for (char32_t c : mapped)
            out += static_cast<char>(c);
    } else {
        out += "xn--";
        appendPunycode(out, mapped);
    }
    if (out.size() - mark > 63) {
        out.resize(mark);
        return false;
    }
    // The A-label made here must be one that this function takes again as it
    // is (libidn2 checks an A-label's characters by rules of its own), so that
    // parsing an href again gives the same href.
    if (out.compare(mark, 4, "xn--") == 0) {
        const std::string made = out.substr(mark);
        std::string again;
        if (!appendLabel(again, made) || again != made) {
            out.resize(mark);
            return false;
        }
    }
    return true;
}

/// The opaque-host parser: forbidden host code points fail, the rest is
/// percent-encoded in the C0 control set.
std::optional<UrlHostKind> appendOpaqueHost(std::string &out, std::string_view input)
{
    for (char c : input) {
        if (isForbiddenHostByte(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    appendPercentEncoded(out, input, C0ControlSet);
    return input.empty() ? UrlHostKind::Empty : UrlHostKind::Opaque;
}

} // namespace

bool endsInNumber(std::string_view domain)
{
    if (domain.empty())
        return false;
    if (domain.back() == '.') {
        domain.remove_suffix(1);
        if (domain.empty())
            return false;
    }
    std::size_t dot = domain.rfind('.');
    std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.empty())
        return false;
    bool digits = true;
    for (char c : last)
        digits = digits && isAsciiDigit(c);
    return digits || parseIpv4Number(last).has_value();
}

bool appendIpv4(std::string &out, std::string_view domain)
{
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    if (!domain.empty() && domain.back() == '.')
        domain.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        std::size_t dot = domain.find('.', start);
        std::string_view part = domain.substr(start, dot == std::string_view::npos ? domain.npos : dot - start);
        if (count == 4)
            return false;
        std::optional<std::uint64_t> number = parseIpv4Number(part);
        if (!number)
            return false;
        numbers[count++] = *number;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return false;
    }
    std::uint64_t last = numbers[count - 1];
    if (last >= (std::uint64_t(1) << (8 * (5 - count))))
        return false;
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += numbers[i] << (8 * (3 - i));
    for (int shift = 24; shift >= 0; shift -= 8) {
        appendDecimal(out, static_cast<unsigned>((address >> shift) & 255));
        if (shift != 0)
            out += '.';
    }
    return true;
}

bool appendIpv6(std::string &out, std::string_view input)
{
    std::array<std::uint16_t, 8> address{};
    std::size_t pieceIndex = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();
    auto at = [&](std::size_t i) { return i < n ? input[i] : '\0'; };
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return false;
        p += 2;
        compress = ++pieceIndex;
    }
    while (p < n) {
        if (pieceIndex == 8)
            return false;
        if (input[p] == ':') {
            if (compress)
                return false;
            ++p;
            compress = ++pieceIndex;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && p < n && hexDigitValue(input[p]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hexDigitValue(input[p]));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return false;
            p -= length;
            if (pieceIndex > 6)
                return false;
            int numbersSeen = 0;
            while (p < n) {
                int piece = -1;
                if (numbersSeen > 0) {
                    if (input[p] == '.' && numbersSeen < 4)
                        ++p;
                    else
                        return false;
                }
                if (!isAsciiDigit(at(p)))
                    return false;
                while (isAsciiDigit(at(p))) {
                    int number = input[p] - '0';
                    if (piece < 0)
                        piece = number;
                    else if (piece == 0)
                        return false;
                    else
                        piece = piece * 10 + number;
                    if (piece > 255)
                        return false;
                    ++p;
                }
                address[pieceIndex] = static_cast<std::uint16_t>(address[pieceIndex] * 0x100 + piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4)
                    ++pieceIndex;
            }
            if (numbersSeen != 4)
                return false;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (p >= n)
                return false;
        } else if (p < n) {
            return false;
        }
        address[pieceIndex++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        std::size_t swaps = pieceIndex - *compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(address[pieceIndex], address[*compress + swaps - 1]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return false;
    }

    // The first longest run of two or more zero pieces is written as "::".
    std::size_t bestStart = 8, bestLength = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += '[';
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        if (i == bestStart) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        unsigned piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (piece >> shift) & 15;
            if (digit != 0 || started || shift == 0) {
                out += hex[digit];
                started = true;
            }
        }
        if (i != 7)
            out += ':';
    }
    out += ']';
    return true;
}

bool appendDomainToAscii(std::string &out, std::string_view domain)
{
    const std::size_t mark = out.size();
    const bool ascii = isAscii(domain);
    bool punycode = false;
    if (ascii) {
        forEachLabel(domain, [&punycode](std::string_view label) { punycode = punycode || startsWithXn(label); });
    }
    if (ascii && !punycode) {
        // UTS #46 maps ASCII to its lower case and keeps it otherwise.
        appendLower(out, domain);
    } else {
        // Label by label, after the full stops UTS #46 maps to "." have become
        // "."; so an ASCII label is never held to libidn2's hyphen rules.
        thread_local std::string dotted;
        dotted.assign(domain);
        for (std::string_view dot : {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"}) {
            for (std::size_t at = dotted.find(dot); at != std::string::npos; at = dotted.find(dot, at))
                dotted.replace(at, dot.size(), ".");
        }
        bool ok = true;
        bool first = true;
        forEachLabel(dotted, [&](std::string_view label) {
            if (!first)
                out += '.';
            first = false;
            if (ok && !label.empty())
                ok = isAscii(label) && !startsWithXn(label) ? (appendLower(out, label), true) : appendLabel(out, label);
        });
        if (!ok) {
            out.resize(mark);
            return false;
        }
    }
    if (out.size() == mark)
        return false;
    for (std::size_t i = mark; i < out.size(); ++i) {
        if (isForbiddenDomainByte(static_cast<unsigned char>(out[i]))) {
            out.resize(mark);
            return false;
        }
    }
    return true;
}

std::optional<UrlHostKind> appendHost(std::string &out, std::string_view input, bool special)
{
    if (!input.empty() && input[0] == '[') {
        if (input.back() != ']')
            return std::nullopt;
        if (!appendIpv6(out, input.substr(1, input.size() - 2)))
            return std::nullopt;
        return UrlHostKind::Ipv6;
    }
    if (!special)
        return appendOpaqueHost(out, input);
    if (input.empty())
        return std::nullopt;

    // Percent-decode; the result must be well-formed UTF-8 (U+FFFD fails
    // domain to ASCII anyway).
    thread_local std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
        decoded.clear();
        for (std::size_t i = 0; i < input.size(); ++i) {
            int high = 0, low = 0;
            if (input[i] == '%' && i + 2 < input.size() && (high = hexDigitValue(input[i + 1])) >= 0
                && (low = hexDigitValue(input[i + 2])) >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                decoded += input[i];
            }
        }
        domain = decoded;
    }
    for (std::size_t i = 0; i < domain.size();) {
        if (static_cast<unsigned char>(domain[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 0;
        std::size_t length = utf8SequenceLength(domain, i, &bad);
        if (length == 0)
            return std::nullopt;
        i += length;
    }
    const std::size_t mark = out.size();
    if (!appendDomainToAscii(out, domain))
        return std::nullopt;
    std::string_view ascii = std::string_view(out).substr(mark);
    if (endsInNumber(ascii)) {
        thread_local std::string number;
        number.assign(ascii);
        out.resize(mark);
        if (!appendIpv4(out, number))
            return std::nullopt;
        return UrlHostKind::Ipv4;
    }
    return UrlHostKind::Domain;
}

} // namespace linkgrab::url

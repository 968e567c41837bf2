// SPDX-License-Identifier: MIT
#include "text.h"

#include "iconvconverter.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace linkgrab {

// Finds character boundaries in double-byte text and converts between code page 932, or another
// named charset, and Unicode. The boundary helpers build on the lead-byte rule, so an ASCII-valued
// second byte is not mistaken for a character. The conversions share one pattern: copy a run of
// ASCII, hand the run after it to iconv, and where iconv stops, write a replacement, step over the
// offending input and resume. Each call opens its own converter; the only lasting state is the
// lookup table for single characters.
std::size_t lastCharStart(TextView text)
{
    if (text.empty())
        return TextView::npos;
    // The byte after a non-lead byte starts a character, so only the run of
    // lead bytes just before the last byte matters: an odd run pairs its last
    // lead byte with the last byte.
    const std::size_t last = text.size() - 1;
    std::size_t run = 0;
    while (run < last && isLeadByte(static_cast<unsigned char>(text[last - 1 - run])))
        ++run;
    // For 0x83 0x5C the run is 1, so the character starts at the lead byte. For 0x83 0x83 0x5C the
    // run is 2: the leads pair with each other and 0x5C stands alone.
    return run % 2 == 0 ? last : last - 1;
}

std::size_t charCount(TextView text)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += charLength(text, pos))
        ++count;
    return count;
}

bool endsWithChar(TextView text, char c)
{
    const std::size_t last = lastCharStart(text);
    // The size test demands a single-byte character: 0x83 0x5C does not end with a backslash
    // although its last byte is 0x5C.
    return last != TextView::npos && last + 1 == text.size() && text[last] == c;
}

TextView withoutLastChar(TextView text)
{
    const std::size_t last = lastCharStart(text);
    return last == TextView::npos ? text : text.substr(0, last);
}

using detail::Converter;

namespace {

constexpr char upperOf(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The caller must make sure that pos + upper.size() does not pass the end of the text. Only the
// text is folded, so a lower-case letter in `upper` never matches.
bool equalsNoCaseAt(TextView text, std::size_t pos, TextView upper)
{
    for (std::size_t i = 0; i < upper.size(); ++i) {
        if (upperOf(text[pos + i]) != upper[i])
            return false;
    }
    return true;
}

/// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when malformed.
std::size_t utf8SequenceLength(std::string_view s)
{
    const auto lead = static_cast<unsigned char>(s[0]);
    // Continuation bytes 0x80-0xBF, the bytes 0xC0 and 0xC1, and those from 0xF5 up start no
    // sequence and give 0.
    const std::size_t len = lead < 0x80 ? 1
        : lead >= 0xC2 && lead <= 0xDF  ? 2
        : lead >= 0xE0 && lead <= 0xEF  ? 3
        : lead >= 0xF0 && lead <= 0xF4  ? 4
                                        : 0;
    if (len == 0 || len > s.size())
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return 0;
    }
    return len;
}

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

} // namespace

bool startsWithNoCase(TextView text, TextView upperPrefix)
{
    return text.size() >= upperPrefix.size() && equalsNoCaseAt(text, 0, upperPrefix);
}

bool containsNoCase(TextView text, TextView upperNeedle)
{
    if (upperNeedle.size() > text.size())
        return false;
    // An empty needle matches at once, even in an empty text.
    for (std::size_t pos = 0; pos + upperNeedle.size() <= text.size(); ++pos) {
        if (equalsNoCaseAt(text, pos, upperNeedle))
            return true;
    }
    return false;
}

// The conversions copy ASCII runs directly (the common case for web pages) and
// hand only the runs between them to iconv.

std::string cp932ToUtf8(TextView text)
{
    std::string out;
    out.reserve(text.size());
    Converter converter("UTF-8", "CP932");
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t asciiEnd = pos;
        while (asciiEnd < text.size() && static_cast<unsigned char>(text[asciiEnd]) < 0x80)
            ++asciiEnd;
        out.append(text.substr(pos, asciiEnd - pos));
        pos = asciiEnd;
        // A run of non-ASCII characters; a double-byte character may end in an ASCII byte.
        std::size_t runEnd = pos;
        // Steps by character, so the 0x5C of 0x83 0x5C stays in the run instead of being split off
        // as ASCII.
        while (runEnd < text.size() && static_cast<unsigned char>(text[runEnd]) >= 0x80)
            runEnd += charLength(text, runEnd);
        while (pos < runEnd) {
            pos += converter.convert(text.substr(pos, runEnd - pos), out);
            if (pos < runEnd) {
                // iconv stopped at pos. Replacing one byte and retrying from the next guarantees
                // progress and loses no more than that byte.
                out.append(kReplacementUtf8);
                ++pos;
            }
        }
    }
    return out;
}

Text utf8ToCp932(std::string_view utf8)
{
    return detail::utf8ToCharset("CP932", utf8);
}

Text detail::utf8ToCharset(const char *charset, std::string_view utf8)
{
    Text out;
    out.reserve(utf8.size());
    Converter converter(charset, "UTF-8");
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t asciiEnd = pos;
        while (asciiEnd < utf8.size() && static_cast<unsigned char>(utf8[asciiEnd]) < 0x80)
            ++asciiEnd;
        out.append(utf8.substr(pos, asciiEnd - pos));
        pos = asciiEnd;
        std::size_t runEnd = pos;
        // Stepping by byte is enough here, since no byte of a multi-byte UTF-8 character is below
        // 0x80.
        while (runEnd < utf8.size() && static_cast<unsigned char>(utf8[runEnd]) >= 0x80)
            ++runEnd;
        while (pos < runEnd) {
            pos += converter.convert(utf8.substr(pos, runEnd - pos), out);
            if (pos < runEnd) {
                out.push_back('?');
                // A whole character the charset lacks costs one "?". A length of 0 is raised to 1,
                // so a stray 0x80 is also passed and the loop cannot stall.
                pos += std::max<std::size_t>(1, utf8SequenceLength(utf8.substr(pos, runEnd - pos)));
            }
        }
    }
    return out;
}

char16_t cp932CharToUnicode(unsigned code)
{
    // Built once, even with several threads calling; if the converter cannot be opened the
    // exception leaves the table unbuilt and the next call tries again.
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> built(0x10000, u'\xFFFF');
        Converter converter("UTF-16LE", "CP932");
        std::string out;
        const auto convert = [&](unsigned value, std::string_view bytes) {
            out.clear();
            // Accepts only input that is taken whole and gives exactly one UTF-16 unit. For 0x82A0
            // the output bytes 0x42 0x30 combine, low byte first, to 0x3042. Anything else keeps
            // 0xFFFF.
            if (converter.convert(bytes, out) == bytes.size() && out.size() == 2)
                built[value] =
                    static_cast<char16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
        };
        for (unsigned byte = 0; byte < 0x100; ++byte) {
            const char single = static_cast<char>(byte);
            if (byte < 0x80)
                built[byte] = static_cast<char16_t>(byte);
            else if (!isLeadByte(static_cast<unsigned char>(byte)))
                convert(byte, std::string_view(&single, 1));
        }
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLeadByte(static_cast<unsigned char>(lead)))
                continue;
            for (unsigned second = 0; second < 0x100; ++second) {
                const char pair[] = {static_cast<char>(lead), static_cast<char>(second)};
                convert(lead << 8 | second, std::string_view(pair, 2));
            }
        }
        return built;
    }();
    return code < table.size() ? table[code] : u'\xFFFF';
}

Text utf16leToCp932(std::string_view bytes)
{
    return detail::utf16leToCharset("CP932", bytes);
}

Text detail::utf16leToCharset(const char *charset, std::string_view bytes)
{
    // Rounds down, which drops an odd last byte.
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i])
                                     | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    };
    Text out;
    out.reserve(units);
    Converter converter(charset, "UTF-16LE");
    std::size_t i = 0;
    while (i < units) {
        while (i < units && unitAt(i) < 0x80)
            out.push_back(static_cast<char>(unitAt(i++)));
        std::size_t runEnd = i;
        while (runEnd < units && unitAt(runEnd) >= 0x80)
            ++runEnd;
        while (i < runEnd) {
            // convert() counts bytes and i counts code units, hence the halving.
            i += converter.convert(bytes.substr(2 * i, 2 * (runEnd - i)), out) / 2;
            if (i < runEnd) {
                out.push_back('?');
                // A surrogate pair is one character and costs one "?": 0xD83D 0xDE00 advances i by
                // 2, a lone 0xD83D by 1. Both halves are above 0x80, so a run never splits a pair.
                const bool pair = unitAt(i) >= 0xD800 && unitAt(i) <= 0xDBFF && i + 1 < runEnd
                    && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) <= 0xDFFF;
                i += pair ? 2 : 1;
            }
        }
    }
    return out;
}

} // namespace linkgrab

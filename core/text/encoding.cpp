// SPDX-License-Identifier: MIT
#include "encoding.h"

#include "core/editor/linetable.h"
#include "iconvconverter.h"

#include <vector>

namespace linkgrab {

namespace {

// Finds character boundaries in text of a page's encoding and converts such text to and from
// Unicode. Most functions pass Shift_JIS on to a counterpart without an encoding parameter and
// handle UTF-8 and EUC-JP here. Steps backwards rest on charStartAtOrBefore(), which goes back to
// a nearby boundary and then walks forward by character lengths. The length functions give 1 for a
// byte that begins no complete character, and decodeChar() gives 0xFFFF for what has no Unicode
// character, which toUtf8() turns into U+FFFD.
constexpr bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

constexpr bool isEucByte(unsigned char byte)
{
    return byte >= 0xA1 && byte <= 0xFE;
}

// The cast matters where char is signed: bytes from 0x80 up would compare as negative. `pos` must
// be below the size.
constexpr unsigned char byteAt(TextView text, std::size_t pos)
{
    return static_cast<unsigned char>(text[pos]);
}

/// A position at or before `pos` (< text.size()) at which a character surely
/// starts, close to it.
std::size_t characterStartNear(PageEncoding encoding, TextView text, std::size_t pos)
{
    // In UTF-8 three steps back are enough, as a lead byte further away cannot reach `pos`. In
    // EUC-JP a byte of 0xA1-0xFE may be the first or second of a pair, so the whole run of them
    // has to be crossed to learn how it pairs up.
    std::size_t from = pos;
    if (encoding == PageEncoding::Utf8) {
        // A byte that is no continuation byte starts a character; a sequence
        // holds at most three continuation bytes.
        while (from > 0 && pos - from < 3 && isContinuation(byteAt(text, from)))
            --from;
        return from;
    }
    // EUC-JP: a byte outside 0xA1-0xFE is never a second byte.
    while (from > 0 && isEucByte(byteAt(text, from - 1)))
        --from;
    // A prefix before the run shifts the pairing: 8E B1 B2 B3 reads as 8E B1 and B2 B3, while
    // starting at B1 would wrongly pair B1 with B2.
    if (from > 0 && (byteAt(text, from - 1) == 0x8E || byteAt(text, from - 1) == 0x8F))
        --from;
    return from;
}

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

/// The Unicode characters of EUC-JP, by the character's bytes: index
/// (b1 - 0xA1) * 94 + (b2 - 0xA1) for a pair, 94 * 94 + (b2 - 0xA1) after SS2,
/// 94 * 94 + 94 + (b2 - 0xA1) * 94 + (b3 - 0xA1) after SS3. 0xFFFF: none.
/// Built on first use.
const std::vector<char16_t> &eucJpTable()
{
    // A function's static is initialised once, even with several threads calling, so the
    // conversions below run a single time and later calls only read.
    static const std::vector<char16_t> table = [] {
        constexpr std::size_t kPlane = 94 * 94;
        // Room for two planes of 8836 pairs and 94 single kana, 17766 entries in all, each "none"
        // until a conversion succeeds.
        std::vector<char16_t> built(2 * kPlane + 94, u'\xFFFF');
        detail::Converter converter("UTF-16LE", "EUC-JP");
        std::string out;
        const auto convert = [&](std::size_t index, std::string_view bytes) {
            out.clear();
            // An entry is filled only if all its bytes were converted into exactly one UTF-16
            // unit, low byte first. Anything longer, such as a surrogate pair, does not fit a
            // char16_t and stays 0xFFFF.
            if (converter.convert(bytes, out) == bytes.size() && out.size() == 2)
                built[index] =
                    static_cast<char16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
        };
        for (unsigned first = 0; first < 94; ++first) {
            for (unsigned second = 0; second < 94; ++second) {
                const char pair[] = {static_cast<char>(0xA1 + first), static_cast<char>(0xA1 + second)};
                convert(first * 94 + second, std::string_view(pair, 2));
                // The same two bytes behind 0x8F name a character of the second plane, which
                // starts after the first plane and the 94 kana.
                const char triple[] = {'\x8F', pair[0], pair[1]};
                convert(kPlane + 94 + first * 94 + second, std::string_view(triple, 3));
            }
            // One byte follows 0x8E, so this belongs to the outer loop alone.
            const char kana[] = {'\x8E', static_cast<char>(0xA1 + first)};
            convert(kPlane + first, std::string_view(kana, 2));
        }
        return built;
    }();
    return table;
}

} // namespace

// Checks nothing: the caller keeps out surrogates and values above 0x10FFFF, as decodeOne() in
// charrefs.cpp does. U+20AC takes the three-byte branch: 0x20AC >> 12 is 2, giving E2, then 82 and
// AC from the two lower groups of six bits.
void appendUtf8(char32_t code, std::string &out)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool isWellFormedUtf8(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = detail::utf8CharLength(text, pos);
        // Length 1 means either ASCII or a byte that starts no valid sequence; the byte's value
        // tells them apart.
        if (length == 1 && byteAt(text, pos) >= 0x80)
            return false;
        pos += length;
    }
    return true;
}

const char *encodingName(PageEncoding encoding)
{
    switch (encoding) {
    case PageEncoding::ShiftJis:
        return "Shift_JIS";
    case PageEncoding::Utf8:
        return "UTF-8";
    case PageEncoding::EucJp:
        return "EUC-JP";
    }
    return "Shift_JIS";
}

std::size_t detail::utf8CharLength(TextView text, std::size_t pos)
{
    const unsigned char lead = byteAt(text, pos);
    std::size_t length = 0;
    // The bounds of the second byte, narrowed for four leads. After E0 and F0 the low values would
    // spell a character that fits a shorter sequence, and after F4 anything above 8F would pass
    // U+10FFFF. Leads C0, C1 and F5-FF are refused outright.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 1;
    }
    // A sequence cut off by the end of the text counts as single bytes, which also keeps the reads
    // below within bounds.
    if (pos + length > text.size())
        return 1;
    const unsigned char second = byteAt(text, pos + 1);
    if (second < low || second > high)
        return 1;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byteAt(text, pos + i)))
            return 1;
    }
    return length;
}

// A lead byte without its full set of trailing bytes, through the end of the text or a byte
// outside 0xA1-0xFE, has length 1. So 8F B0 A1 gives 3, but 8F B0 41 gives 1.
std::size_t detail::eucJpCharLength(TextView text, std::size_t pos)
{
    const unsigned char lead = byteAt(text, pos);
    const auto eucAt = [&](std::size_t at) { return at < text.size() && isEucByte(byteAt(text, at)); };
    if (lead == 0x8F)
        return eucAt(pos + 1) && eucAt(pos + 2) ? 3 : 1;
    if (lead == 0x8E || isEucByte(lead))
        return eucAt(pos + 1) ? 2 : 1;
    return 1;
}

std::size_t charStartAtOrBefore(PageEncoding encoding, TextView text, std::size_t pos)
{
    if (encoding == PageEncoding::ShiftJis)
        return charStartAtOrBefore(text, pos);
    // A position at or past the end comes back unchanged, so isCharStart() accepts it as a
    // boundary.
    if (pos >= text.size())
        return pos;
    std::size_t start = characterStartNear(encoding, text, pos);
    for (;;) {
        // Walks until a character reaches past `pos`. In 61 C3 A9 with `pos` 2 the walk starts at
        // 1, the next start is 3, and 1 is returned. `start` never passes `pos`.
        const std::size_t next = start + charLength(encoding, text, start);
        if (next > pos)
            return start;
        start = next;
    }
}

bool isCharStart(PageEncoding encoding, TextView text, std::size_t pos)
{
    if (encoding == PageEncoding::ShiftJis)
        return isCharStart(text, pos);
    return charStartAtOrBefore(encoding, text, pos) == pos;
}

// `pos` must be above 0, or the subtraction wraps round. With `pos` at the size this gives the
// start of the last character.
std::size_t previousCharStart(PageEncoding encoding, TextView text, std::size_t pos)
{
    if (encoding == PageEncoding::ShiftJis)
        return previousCharStart(text, pos);
    return charStartAtOrBefore(encoding, text, pos - 1);
}

std::size_t lastCharStart(PageEncoding encoding, TextView text)
{
    if (encoding == PageEncoding::ShiftJis)
        return lastCharStart(text);
    // The test for empty text comes first because size() - 1 would wrap.
    return text.empty() ? TextView::npos : charStartAtOrBefore(encoding, text, text.size() - 1);
}

std::size_t charCount(PageEncoding encoding, TextView text)
{
    if (encoding == PageEncoding::ShiftJis)
        return charCount(text);
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += charLength(encoding, text, pos))
        ++count;
    return count;
}

bool endsWithChar(PageEncoding encoding, TextView text, char c)
{
    if (encoding == PageEncoding::ShiftJis)
        return endsWithChar(text, c);
    const std::size_t last = lastCharStart(encoding, text);
    // Requiring the last character to be one byte long keeps `c` from matching part of a longer
    // one.
    return last != TextView::npos && last + 1 == text.size() && text[last] == c;
}

TextView withoutLastChar(PageEncoding encoding, TextView text)
{
    if (encoding == PageEncoding::ShiftJis)
        return withoutLastChar(text);
    const std::size_t last = lastCharStart(encoding, text);
    return last == TextView::npos ? text : text.substr(0, last);
}

std::size_t lastSlashChar(PageEncoding encoding, TextView text)
{
    if (encoding != PageEncoding::ShiftJis)
        return text.rfind('/'); // never a byte of a longer character
    std::size_t last = TextView::npos;
    // Goes from the front because character lengths are known only from a character's start; the
    // last match wins.
    for (std::size_t pos = 0; pos < text.size(); pos += charLength(text, pos)) {
        if (text[pos] == '/' && charLength(text, pos) == 1)
            last = pos;
    }
    return last;
}

// `length` must be the length of the character that starts at `pos`: the bytes it covers are read
// without a check against the end. 0xFFFF means that there is no character.
char32_t decodeChar(PageEncoding encoding, TextView text, std::size_t pos, std::size_t length)
{
    const unsigned char first = byteAt(text, pos);
    if (first < 0x80 && length == 1)
        return first;
    switch (encoding) {
    case PageEncoding::ShiftJis: {
        // Two bytes are looked up as one number, the first in the high half. A lead byte left
        // alone has no character; other single bytes have their own lookup.
        const char16_t code = length == 2
            ? cp932CharToUnicode(static_cast<unsigned>(first) << 8 | byteAt(text, pos + 1))
            : isLeadByte(first) ? u'\xFFFF'
                                : cp932CharToUnicode(first);
        return code;
    }
    case PageEncoding::Utf8: {
        if (length == 1)
            return 0xFFFF;
        // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. F0
        // 9F 98 80 goes 0, 0x1F, 0x7D8, 0x1F600.
        char32_t code = first & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i)
            code = code << 6 | (byteAt(text, pos + i) & 0x3F);
        return code;
    }
    case PageEncoding::EucJp: {
        if (length == 1)
            return 0xFFFF;
        // ASCII and broken bytes have left by now, so the trailing bytes lie in 0xA1-0xFE and the
        // indices stay inside the table. A4 A2 reads entry 3 * 94 + 1 = 283.
        const std::vector<char16_t> &table = eucJpTable();
        constexpr std::size_t kPlane = 94 * 94;
        if (first == 0x8E)
            return table[kPlane + (byteAt(text, pos + 1) - 0xA1u)];
        if (first == 0x8F)
            return table[kPlane + 94 + (byteAt(text, pos + 1) - 0xA1u) * 94 + (byteAt(text, pos + 2) - 0xA1u)];
        return table[(first - 0xA1u) * 94 + (byteAt(text, pos + 1) - 0xA1u)];
    }
    }
    return 0xFFFF;
}

std::string toUtf8(PageEncoding encoding, TextView text)
{
    if (encoding == PageEncoding::ShiftJis)
        return cp932ToUtf8(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of ASCII are copied in one piece, without decoding each character.
        std::size_t ascii = pos;
        while (ascii < text.size() && byteAt(text, ascii) < 0x80)
            ++ascii;
        out.append(text.substr(pos, ascii - pos));
        pos = ascii;
        if (pos == text.size())
            break;
        const std::size_t length = charLength(encoding, text, pos);
        if (encoding == PageEncoding::Utf8 && length > 1) {
            out.append(text.substr(pos, length)); // well-formed already
        } else {
            const char32_t code = decodeChar(encoding, text, pos, length);
            // Writes one U+FFFD per byte, so a three-byte EUC-JP character without a Unicode
            // counterpart gives three. A valid UTF-8 U+FFFF was copied above and is not taken for
            // this mark.
            if (code == 0xFFFF) {
                for (std::size_t i = 0; i < length; ++i)
                    out.append(kReplacementUtf8);
            } else {
                appendUtf8(code, out);
            }
        }
        pos += length;
    }
    return out;
}

Text fromUtf8(PageEncoding encoding, std::string_view utf8)
{
    switch (encoding) {
    case PageEncoding::ShiftJis:
        return utf8ToCp932(utf8);
    case PageEncoding::EucJp:
        return detail::utf8ToCharset("EUC-JP", utf8);
    case PageEncoding::Utf8:
        break;
    }
    Text out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t length = charLength(PageEncoding::Utf8, utf8, pos);
        // UTF-8 to UTF-8 still filters: each byte outside a valid sequence becomes "?", so the
        // result is well-formed.
        if (length == 1 && byteAt(utf8, pos) >= 0x80)
            out.push_back('?');
        else
            out.append(utf8.substr(pos, length));
        pos += length;
    }
    return out;
}

Text fromUtf16le(PageEncoding encoding, std::string_view bytes)
{
    switch (encoding) {
    case PageEncoding::ShiftJis:
        return utf16leToCp932(bytes);
    case PageEncoding::Utf8:
        return detail::utf16leToCharset("UTF-8", bytes);
    case PageEncoding::EucJp:
        return detail::utf16leToCharset("EUC-JP", bytes);
    }
    // Reached only with a value that is none of the enumerators; it is then treated as Shift_JIS,
    // as in encodingName().
    return utf16leToCp932(bytes);
}

} // namespace linkgrab

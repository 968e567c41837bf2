// SPDX-License-Identifier: MIT
#include "shownchars.h"

#include "core/scratch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace linkgrab {

namespace {

constexpr char16_t kReplacement = u'\xFFFD';

} // namespace

std::size_t shownChar(const unsigned char *data, std::size_t len, bool pictures, char16_t *out, PageEncoding encoding)
{
    const unsigned char byte = data[0];
    if (encoding != PageEncoding::ShiftJis && byte >= 0x80) {
        const char32_t code = decodeChar(encoding, TextView(reinterpret_cast<const char *>(data), len), 0, len);
        if (code == 0xFFFF) {
            if (out)
                std::fill_n(out, len, kReplacement);
            return len;
        }
        if (code >= 0x10000) {
            if (out) {
                out[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                out[1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            }
            return 2;
        }
        if (out)
            out[0] = static_cast<char16_t>(code);
        return 1;
    }
    if (len == 2) {
        const char16_t mapped = cp932CharToUnicode(static_cast<unsigned>(byte << 8 | data[1]));
        if (mapped != u'\xFFFF') {
            if (out)
                out[0] = mapped;
            return 1;
        }
        if (out)
            out[0] = out[1] = kReplacement;
        return 2;
    }
    char16_t shown;
    if (pictures && byte == '\t')
        return 0;
    if (pictures && (byte < 0x20 || byte == 0x7F))
        shown = byte == 0x7F ? u'\x2421' : static_cast<char16_t>(0x2400 + byte);
    else if (isLeadByte(byte))
        shown = kReplacement; // only ever a lone lead byte at the end
    else if (const char16_t mapped = cp932CharToUnicode(byte); mapped != u'\xFFFF')
        shown = mapped;
    else
        shown = kReplacement;
    if (out)
        out[0] = shown;
    return 1;
}

int shownUnits(TextView text, std::size_t pos, PageEncoding encoding)
{
    return static_cast<int>(shownChar(reinterpret_cast<const unsigned char *>(text.data()) + pos,
                                      charLength(encoding, text, pos), false, nullptr, encoding));
}

namespace {

// Decodes the characters in [from, to) into `out`; returns the number of
// UTF-16 units they make, at most one a byte.
std::size_t decodeInto(TextView text, std::size_t from, std::size_t to, char16_t *out, PageEncoding encoding)
{
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t units = 0;
    std::size_t pos = from;
    while (pos < to) {
        // ASCII shows as itself: sixteen bytes, then eight, at a time.
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        while (pos + 16 <= to) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos));
            if (_mm_movemask_epi8(block) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + units), _mm_unpacklo_epi8(block, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + units + 8), _mm_unpackhi_epi8(block, zero));
            units += 16;
            pos += 16;
        }
#endif
        while (pos + 8 <= to) {
            std::uint64_t word;
            std::memcpy(&word, data + pos, 8);
            if (word & kHigh)
                break;
            for (std::size_t i = 0; i < 8; ++i)
                out[units + i] = data[pos + i];
            units += 8;
            pos += 8;
        }
        if (pos >= to)
            break;
        if (data[pos] < 0x80) {
            out[units++] = data[pos++];
            continue;
        }
        const std::size_t len = charLength(encoding, text, pos);
        units += shownChar(data + pos, len, false, out + units, encoding);
        pos += len;
    }
    return units;
}

} // namespace

QString shownText(TextView text, std::size_t from, std::size_t to, PageEncoding encoding)
{
    // Made once at the most units the bytes can make, and cut to those they
    // made: for the whole of a large page it is the one copy the clipboard
    // then keeps, and the room it does not use is never touched.
    QString out(static_cast<qsizetype>(to - from), Qt::Uninitialized);
    adviseHugePages(out.data(), (to - from) * sizeof(char16_t)); // a large copy faults in 2 MiB at a time
    out.resize(static_cast<qsizetype>(decodeInto(text, from, to, reinterpret_cast<char16_t *>(out.data()), encoding)));
    return out;
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "platform/widgets/sourcepane/shownchars.h"
#include "platform/widgets/sourcepane/shownchars_internal.h"

#include "core/support/scratch.h"
#include "core/support/sidebyside.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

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

// The UTF-16 units the characters in [from, to) make, at most one a byte;
// written to `out` when kWrite.
template<bool kWrite>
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
            if constexpr (kWrite) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + units), _mm_unpacklo_epi8(block, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + units + 8), _mm_unpackhi_epi8(block, zero));
            }
            units += 16;
            pos += 16;
        }
#endif
        while (pos + 8 <= to) {
            std::uint64_t word;
            std::memcpy(&word, data + pos, 8);
            if (word & kHigh)
                break;
            if constexpr (kWrite) {
                for (std::size_t i = 0; i < 8; ++i)
                    out[units + i] = data[pos + i];
            }
            units += 8;
            pos += 8;
        }
        if (pos >= to)
            break;
        if (data[pos] < 0x80) {
            if constexpr (kWrite)
                out[units] = data[pos];
            ++units;
            ++pos;
            continue;
        }
        const std::size_t len = charLength(encoding, text, pos);
        units += shownChar(data + pos, len, false, kWrite ? out + units : nullptr, encoding);
        pos += len;
    }
    return units;
}

// True when every character that holds `byte` ends with it, so that a
// character starts just past it (Shift_JIS and EUC-JP).
bool endsItsCharacter(PageEncoding encoding, unsigned char byte)
{
    if (encoding == PageEncoding::ShiftJis)
        return !isLeadByte(byte);
    // EUC-JP: only 0xA1-0xFE follow the first byte of a character.
    return byte != 0x8E && byte != 0x8F && (byte < 0xA1 || byte > 0xFE);
}

// A character start near `pos` (0 < pos < to): in UTF-8 the one at or before
// it, at most 3 bytes back; in the others the one just past the first byte at
// or after pos - 1 that ends its character, or `to` where no byte before it does.
std::size_t charStartNear(TextView text, std::size_t pos, std::size_t to, PageEncoding encoding)
{
    if (encoding == PageEncoding::Utf8)
        return charStartAtOrBefore(encoding, text, pos);
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    const auto *found = std::find_if(data + pos - 1, data + to - 1,
                                     [encoding](unsigned char byte) { return endsItsCharacter(encoding, byte); });
    return static_cast<std::size_t>(found - data) + 1;
}

// decodeInto() for units that end at `end`, the last piece first, each made
// in `piece` (room for kShownTextPieceBytes + 3) and copied into place, so
// that only the memory the units take is written; returns their count.
std::size_t decodeBeforeInto(TextView text, std::size_t from, std::size_t to, char16_t *end, PageEncoding encoding,
                             char16_t *piece)
{
    std::size_t placed = 0;
    while (to > from) {
        std::size_t start = from;
        if (to - from > detail::kShownTextPieceBytes) {
            start = charStartNear(text, to - detail::kShownTextPieceBytes, to, encoding);
            if (start == to) {
                // No character start near: the rest in place, counted first.
                const std::size_t units = decodeInto<false>(text, from, to, nullptr, encoding);
                decodeInto<true>(text, from, to, end - placed - units, encoding);
                return placed + units;
            }
        }
        const std::size_t units = decodeInto<true>(text, start, to, piece, encoding);
        placed += units;
        std::memcpy(end - placed, piece, units * sizeof(char16_t));
        to = start;
    }
    return placed;
}

} // namespace

// Below kShownTextTwoPartsMinimum, starting a second thread costs more than it saves.
QString shownText(TextView text, std::size_t from, std::size_t to, PageEncoding encoding)
{
    return detail::shownTextWith(text, from, to, encoding,
                                 to - from >= kShownTextTwoPartsMinimum && extractor::usableCores() >= 2);
}

std::size_t detail::shownTextCut(TextView text, std::size_t from, std::size_t to, PageEncoding encoding)
{
    if (to - from < 2)
        return to;
    const std::size_t cut = charStartNear(text, from + (to - from) / 2, to, encoding);
    return cut > from ? cut : to;
}

QString detail::shownTextWith(TextView text, std::size_t from, std::size_t to, PageEncoding encoding, bool twoThreads)
{
    // Made once at the most units the bytes can make, and cut to those they
    // made: for the whole of a large page it is the one copy the clipboard
    // then keeps, and the room it does not use is never touched.
    QString out(static_cast<qsizetype>(to - from), Qt::Uninitialized);
    auto *units = reinterpret_cast<char16_t *>(out.data());
    adviseHugePages(units, (to - from) * sizeof(char16_t)); // a large copy faults in 2 MiB at a time
    const std::size_t cut = twoThreads ? shownTextCut(text, from, to, encoding) : to;
    if (cut == to) {
        out.resize(static_cast<qsizetype>(decodeInto<true>(text, from, to, units, encoding)));
        return out;
    }
    // The second part is made where its bytes would be at one unit a byte,
    // the first against it from its end; the string then begins where the
    // first begins, and the room before it is never touched.
    const std::size_t room = cut - from;
    const std::unique_ptr<char16_t[]> piece(new char16_t[detail::kShownTextPieceBytes + 3]);
    std::size_t first = 0;
    std::size_t second = 0;
    extractor::sideBySide(
        extractor::Threads::two,
        [&] { first = decodeBeforeInto(text, from, cut, units + room, encoding, piece.get()); },
        [&] { second = decodeInto<true>(text, cut, to, units + room, encoding); });
    out.resize(static_cast<qsizetype>(room + second));
    out.remove(0, static_cast<qsizetype>(room - first)); // moves where the string begins, not its units
    return out;
}

} // namespace linkgrab

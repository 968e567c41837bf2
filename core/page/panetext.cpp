// SPDX-License-Identifier: MIT
#include "core/page/panetext.h"

#include "core/support/scratch.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace linkgrab {

Text paneText(TextView text, PageEncoding encoding)
{
    text = text.substr(0, text.find('\0'));
    Text result;
    result.reserve(text.size() + text.size() / 64);
    adviseHugePages(result.data(), result.capacity());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Copy up to the next line break byte in one go, stepping over double-byte characters.
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            end += charLength(encoding, text, end);
        end = std::min(end, text.size());
        result.append(text.substr(pos, end - pos));
        if (end == text.size())
            break;
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            pos = end + 2;
        else
            pos = end + 1;
        result.append("\r\n");
    }
    return result;
}

bool isPaneText(TextView bytes)
{
    // Only the zero bytes, CR and LF change; a CR or LF that is the second
    // byte of a double-byte character stays, one that starts a character
    // stays only as CR LF.
    const char *const begin = bytes.data();
    const char *const end = begin + bytes.size();
    const char *in = begin;
    while (in < end) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        unsigned mask = 0;
        for (; end - in >= 16; in += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                _mm_cmpeq_epi8(block, zero), _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)))));
            if (mask != 0)
                break;
        }
        if (mask != 0)
            in += __builtin_ctz(mask);
#endif
        while (in < end && *in != '\0' && *in != '\r' && *in != '\n')
            ++in;
        if (in == end)
            return true;
        if (*in == '\0')
            return false;
        std::size_t leads = 0;
        for (const char *at = in; at > begin && isLeadByte(static_cast<unsigned char>(at[-1])); --at)
            ++leads;
        if (leads % 2 == 1) {
            ++in; // the second byte of a character
            continue;
        }
        if (*in == '\n' || end - in < 2 || in[1] != '\n')
            return false;
        in += 2;
    }
    return true;
}

} // namespace linkgrab

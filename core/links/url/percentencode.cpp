// SPDX-License-Identifier: MIT
// The URL Standard's percent-encode sets, as one table of bits over ASCII.
#include "core/links/url/percentencode.h"

namespace linkgrab::url {

// The lead byte fixes the length and the range of the second byte, and the loop then tests each
// byte that follows. For E2 82 41 it stops at i = 2, so `*bad` is 2 and the caller resumes at 41.
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos, std::size_t *bad)
{
    // Reading past the end gives 0, which is below every `low`, so a sequence cut off by the end
    // of the text fails like one with a wrong byte.
    const auto byte = [&text](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(pos);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second-byte ranges refuse overlong forms (E0, F0), surrogates (ED) and
        // values above U+10FFFF (F4).
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        *bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned next = byte(pos + i);
        if (next < low || next > high) {
            *bad = i;
            return 0;
        }
        // Only the second byte can have a narrowed range.
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

void appendPercentEncoded(std::string &out, std::string_view text, EncodeSet set)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (inEncodeSet(byte, set))
                appendPercentByte(out, byte);
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t length = utf8SequenceLength(text, i, &bad);
        if (length == 0) {
            out += "%EF%BF%BD";
            // `bad` is at least 1 here, so the loop advances.
            i += bad;
            continue;
        }
        for (std::size_t k = 0; k < length; ++k)
            appendPercentByte(out, static_cast<unsigned char>(text[i + k]));
        i += length;
    }
}

} // namespace linkgrab::url

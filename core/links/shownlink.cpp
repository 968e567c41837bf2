// SPDX-License-Identifier: MIT
#include "shownlink.h"

namespace linkgrab {

TextView leadingChars(TextView text, std::size_t maxChars, PageEncoding encoding)
{
    std::size_t pos = 0;
    for (std::size_t chars = 0; chars < maxChars && pos < text.size(); ++chars)
        pos += charLength(encoding, text, pos);
    return text.substr(0, pos);
}

void appendShownUtf16(TextView text, std::u16string &out, PageEncoding encoding)
{
    out.reserve(out.size() + text.size());
    if (encoding != PageEncoding::ShiftJis) {
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t length = charLength(encoding, text, pos);
            const char32_t code = decodeChar(encoding, text, pos, length);
            if (code == 0xFFFF) {
                out.append(length, u'\xFFFD');
            } else if (code >= 0x10000) {
                out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(code));
            }
            pos += length;
        }
        return;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            out.push_back(byte);
            ++pos;
            continue;
        }
        // A run of characters that begin with a byte of 0x80 or above, paired
        // by the double-byte rule, is converted as the display conversion does:
        // a byte that begins no character of the code page becomes U+FFFD, and
        // the conversion starts again at the next byte, pairing within the run.
        std::size_t runEnd = pos;
        while (runEnd < text.size() && static_cast<unsigned char>(text[runEnd]) >= 0x80)
            runEnd += charLength(text, runEnd);
        while (pos < runEnd) {
            const auto first = static_cast<unsigned char>(text[pos]);
            char16_t code = u'\xFFFF';
            std::size_t length = 1;
            if (first < 0x80) {
                code = first;
            } else if (isLeadByte(first)) {
                if (pos + 1 < runEnd) {
                    code = cp932CharToUnicode(static_cast<unsigned>(first) << 8
                                              | static_cast<unsigned char>(text[pos + 1]));
                    length = 2;
                }
            } else {
                code = cp932CharToUnicode(first);
            }
            if (code == u'\xFFFF') {
                out.push_back(u'\xFFFD');
                ++pos;
            } else {
                out.push_back(code);
                pos += length;
            }
        }
    }
}

} // namespace linkgrab

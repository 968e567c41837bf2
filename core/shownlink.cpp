// SPDX-License-Identifier: MIT
#include "shownlink.h"

namespace linkgrab {

TextView leadingChars(TextView text, std::size_t maxChars)
{
    std::size_t pos = 0;
    for (std::size_t chars = 0; chars < maxChars && pos < text.size(); ++chars)
        pos += charLength(text, pos);
    return text.substr(0, pos);
}

void appendShownUtf16(TextView text, std::u16string &out)
{
    out.reserve(out.size() + text.size());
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
                    code = cp932CharToUnicode(first << 8 | static_cast<unsigned char>(text[pos + 1]));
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

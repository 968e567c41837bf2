// SPDX-License-Identifier: MIT
#include "pagetext.h"

#include "core/scratch.h"

#include <algorithm>

namespace linkgrab {

// Decodes a page file into code page 932 text and brings a text into the form the source pane
// holds. The steps chain: in an unmarked file the zero bytes become blanks first, since paneText
// cuts its text at the first zero byte.
Text pageTextFromFile(std::string fileBytes)
{
    const bool marked = fileBytes.size() > 2 && static_cast<unsigned char>(fileBytes[0]) == 0xFF
        && static_cast<unsigned char>(fileBytes[1]) == 0xFE;
    if (marked)
        return utf16leToCp932(std::string_view(fileBytes).substr(2));
    std::replace(fileBytes.begin(), fileBytes.end(), '\0', ' ');
    return fileBytes;
}

Text paneText(TextView text)
{
    text = text.substr(0, text.find('\0'));
    Text result;
    // Each lone CR or LF grows by one byte, so the extra 1/64 covers one such break in every 64
    // bytes before the buffer has to grow.
    result.reserve(text.size() + text.size() / 64);
    adviseHugePages(result.data(), result.capacity());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Copy up to the next line break byte in one go, stepping over double-byte characters.
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            end += charLength(text, end);
        end = std::min(end, text.size());
        result.append(text.substr(pos, end - pos));
        if (end == text.size())
            break;
        // CR LF is consumed as a pair, or it would yield two breaks; "A\n\rB" does become
        // "A\r\n\r\nB".
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            pos = end + 2;
        else
            pos = end + 1;
        result.append("\r\n");
    }
    return result;
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "valuereader.h"

namespace linkgrab::extractor {

Window windowNearEnd(TextView text, std::size_t pos)
{
    Window window;
    for (std::size_t i = 0; pos + i < text.size(); ++i) {
        window.bytes |= std::uint32_t(static_cast<unsigned char>(text[pos + i])) << (8 * i);
        // Lanes past the end stay clear, so first() cannot match there: with two bytes left, lanes
        // is 0x8080.
        window.lanes |= 0x80u << (8 * i);
    }
    return window;
}

} // namespace linkgrab::extractor

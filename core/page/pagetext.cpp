// SPDX-License-Identifier: MIT
#include "core/page/pagetext.h"

#include "core/page/panetextbuilder.h"

#include <algorithm>
#include <utility>

namespace linkgrab {

// Makes page text and pane text from a file's bytes, by a route that isMarkedPageFile chooses. A
// marked file is converted from UTF-16LE as a whole, then paneText sets its line breaks and the
// lines are indexed. Any other file goes through PaneTextBuilder, which does both in one pass.
Text pageTextFromFile(std::string fileBytes, PageEncoding encoding)
{
    if (isMarkedPageFile(fileBytes, fileBytes.size()))
        return fromUtf16le(encoding, std::string_view(fileBytes).substr(2));
    std::replace(fileBytes.begin(), fileBytes.end(), '\0', ' ');
    return fileBytes;
}

bool isMarkedPageFile(TextView head, std::size_t fileSize)
{
    return fileSize > 2 && head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF
        && static_cast<unsigned char>(head[1]) == 0xFE;
}

std::optional<PaneText> paneTextFromFile(std::string fileBytes, std::size_t limit, PageEncoding encoding)
{
    if (isMarkedPageFile(fileBytes, fileBytes.size())) {
        const Text page = pageTextFromFile(std::move(fileBytes), encoding);
        if (page.size() > limit)
            return std::nullopt;
        PaneText pane{paneText(page, encoding), {}};
        // Checked again because lone line breaks grow: ten LFs become 20 bytes.
        if (pane.text.size() > limit)
            return std::nullopt;
        pane.lines.reset(pane.text, encoding);
        return pane;
    }
    // Blanking zero bytes keeps the length, so the file's size is the page text's.
    if (fileBytes.size() > limit)
        return std::nullopt;
    PaneTextBuilder builder(fileBytes.size(), limit, encoding);
    if (!builder.append(fileBytes))
        return std::nullopt;
    return builder.finish();
}

} // namespace linkgrab

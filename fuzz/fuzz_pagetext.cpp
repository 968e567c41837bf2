// SPDX-License-Identifier: MIT
// The page text loader on any file: the pane text it makes has no zero byte,
// only CR LF line breaks, and taking it again changes nothing.
#include "core/page/pagetext.h"
#include "core/page/panetextbuilder.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

using namespace linkgrab;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

/// Every line break of `text`, walked by characters, is a CR followed by LF.
bool onlyCrLf(TextView text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = charLength(text, pos);
        if (len == 1 && text[pos] == '\r') {
            if (pos + 1 >= text.size() || text[pos + 1] != '\n')
                return false;
            pos += 2; // an LF is never a lead byte
            continue;
        }
        if (len == 1 && text[pos] == '\n')
            return false; // an LF no CR comes before
        pos += len;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string file(reinterpret_cast<const char *>(data), size);
    const bool marked = size > 2 && data[0] == 0xFF && data[1] == 0xFE;

    const Text page = pageTextFromFile(file);
    if (!marked) {
        // Unmarked: the same bytes, zero bytes made blanks, nothing else.
        check(page.size() == file.size());
        for (std::size_t i = 0; i < size; ++i)
            check(page[i] == (file[i] == '\0' ? ' ' : file[i]));
    } else {
        // At most one code page byte pair per UTF-16 code unit.
        check(page.size() <= 2 * ((size - 2) / 2));
    }

    const Text pane = paneText(page);
    check(pane.find('\0') == Text::npos);
    check(onlyCrLf(pane));
    check(paneText(pane) == pane);
    // Ends before the first zero, and each line break grows by at most one byte.
    const std::size_t kept = std::min(page.size(), page.find('\0'));
    check(pane.size() <= 2 * kept);
    // The one-pass loader makes the same text and lines, wherever the file is cut.
    const std::optional<PaneText> whole = paneTextFromFile(file, SIZE_MAX);
    check(whole && whole->text == pane);
    const LineTable lines(pane);
    check(whole->lines.lineCount() == lines.lineCount());
    for (std::size_t line = 0; line < lines.lineCount(); ++line)
        check(whole->lines.lineStart(pane, line) == lines.lineStart(pane, line));
    if (!marked) {
        PaneTextBuilder builder(size, SIZE_MAX);
        const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
        check(builder.append(TextView(file).substr(0, cut)) && builder.append(TextView(file).substr(cut)));
        check(builder.finish().text == pane);
        // A reader may take the file as it lies exactly when it is its own pane text.
        check(isPaneText(file) == (pane == file));
    }
    // The display conversion takes every pane text.
    (void)cp932ToUtf8(pane);
    return 0;
}

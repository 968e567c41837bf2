// SPDX-License-Identifier: MIT
// The address functions on any texts and step counts: never a crash, and the
// results keep the shapes the link commands rely on. parentAddress and
// linkFileName are also checked against their literal form through reversal.
#include "core/links/address.h"
#include "tests/support/textops.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace linkgrab;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool startsWith(TextView text, TextView prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

/// Byte offset of the first character that is "/", or npos.
std::size_t firstSlashChar(TextView text)
{
    for (std::size_t pos = 0; pos < text.size(); pos += charLength(text, pos)) {
        if (text[pos] == '/' && charLength(text, pos) == 1)
            return pos;
    }
    return TextView::npos;
}

/// True when the last byte is a lead byte standing alone: reversal moves it in
/// front of another byte, which it then takes, so only such texts do not come
/// back from two reversals.
bool endsInLoneLeadByte(TextView text)
{
    const std::size_t last = lastCharStart(text);
    return last != TextView::npos && last + 1 == text.size() && isLeadByte(static_cast<unsigned char>(text[last]));
}

bool holdsScheme(TextView text)
{
    const Text upper = upperAscii(text);
    return upper.find("HTTPS://") != Text::npos || upper.find("HTTP://") != Text::npos
        || upper.find("FTP://") != Text::npos;
}

/// The cut as first written: reverse, drop through the first "/", reverse back.
Text literalParentAddress(const Text &address, int steps)
{
    Text result = address;
    for (int pass = 0; pass < steps; ++pass) {
        const Text previous = result;
        Text reversed = reversedText(result);
        const std::size_t slash = firstSlashChar(reversed);
        if (slash != TextView::npos)
            reversed.erase(0, slash + 1);
        result = reversedText(reversed);
        if (!holdsScheme(result))
            return previous;
    }
    return result;
}

Text literalLinkFileName(const Text &link)
{
    const Text reversed = reversedText(link);
    return reversedText(TextView(reversed).substr(0, firstSlashChar(reversed)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int pick = input.ConsumeIntegralInRange<int>(0, 15);
    const int steps = pick == 0 ? INT_MAX : pick == 1 ? INT_MIN : input.ConsumeIntegralInRange<int>(-2, 40);
    const Text link = input.ConsumeRandomLengthString(1024);
    const Text page = input.ConsumeRemainingBytesAsString();

    for (const Text &text : {link, page}) {
        const Text reversed = reversedText(text);
        check(reversed.size() == text.size());
        check(charCount(reversed) == charCount(text) || endsInLoneLeadByte(text));
        if (!endsInLoneLeadByte(text))
            check(reversedText(reversed) == text);
    }

    const TextView name = linkFileName(link);
    check(firstSlashChar(name) == TextView::npos);
    check(link.size() >= name.size() && link.compare(link.size() - name.size(), name.size(), name) == 0);
    if (firstSlashChar(link) == TextView::npos)
        check(name == link);
    if (!endsInLoneLeadByte(link))
        check(literalLinkFileName(link) == name);

    const Text parent = parentAddress(page, steps);
    check(startsWith(page, parent));
    if (steps <= 0 || !holdsScheme(page))
        check(parent == page);
    if (parent != page)
        check(holdsScheme(parent));
    if (steps > 0 && steps < INT_MAX) {
        // One more step cuts no less, and steps taken one at a time add up.
        const Text further = parentAddress(page, steps + 1);
        check(startsWith(parent, further));
        check(parentAddress(parentAddress(page, 1), steps - 1) == parent);
    }
    if (!endsInLoneLeadByte(page) && steps <= 64)
        check(literalParentAddress(page, steps) == parent);

    // A dot link is its dots and what follows them; the window joins that to
    // the page's parent (the resolution table of the window's tests).
    if (const std::optional<DotLink> dot = dotLink(link))
        check(dot->dots >= 1 && dot->dots + dot->remainder.size() == link.size());
    return 0;
}

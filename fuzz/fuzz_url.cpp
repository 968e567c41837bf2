// SPDX-License-Identifier: MIT
// The URL parser on any input and base, in each page encoding: never a crash,
// an href that is ASCII with its components in order, and parsing the href
// again gives the same address. Character references decode without a crash.
#include "core/links/urlstandard.h"
#include "core/text/charrefs.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace linkgrab;

namespace {

void check(bool condition)
{
    // Aborting in place of assert keeps the checks working in builds with NDEBUG, and libFuzzer
    // records the input as a crash.
    if (!condition)
        std::abort();
}

void checkShape(const Url &url)
{
    // Plain char may be signed, where a byte such as 0xC3 is negative and would pass the
    // comparison without the cast.
    for (char c : url.href)
        check(static_cast<unsigned char>(c) < 0x80);
    const std::uint32_t size = url.size();
    check(url.schemeEnd > 0 && url.href[url.schemeEnd] == ':');
    // Offsets may be equal, since an absent component is an empty range; only going backwards is
    // an error.
    check(url.usernameStart <= url.usernameEnd && url.usernameEnd <= url.passwordStart);
    check(url.passwordStart <= url.passwordEnd && url.passwordEnd <= url.hostStart);
    check(url.hostStart <= url.hostEnd && url.hostEnd <= url.pathStart && url.pathStart <= url.pathEnd());
    check(url.pathEnd() <= size);
    if (url.queryStart != Url::npos)
        check(url.href[url.queryStart] == '?');
    if (url.fragmentStart != Url::npos)
        check(url.href[url.fragmentStart] == '#'
              && (url.queryStart == Url::npos || url.queryStart < url.fragmentStart));
    // A negative portNumber means no port. Otherwise the port's text must be the plain decimal
    // form, so 81 has to read "81" and not "0081".
    if (url.portNumber >= 0)
        check(url.port() == std::to_string(url.portNumber));
    // A special scheme needs a real host here, except "file", which may have an empty one.
    if (url.isSpecial() && url.schemeKind != 0 && url.scheme() != "file")
        check(url.hostKind != UrlHostKind::None && url.hostKind != UrlHostKind::Empty);
}

void checkReparse(const Url &url)
{
    checkShape(url);
    // No base is passed, so the href has to stand as an absolute address by itself.
    const std::optional<Url> again = parseUrl(url.href);
    check(again.has_value());
    check(again->href == url.href);
    // Equal hrefs could still be split at different offsets, so the components are compared as
    // well.
    check(again->pathname() == url.pathname() && again->hostname() == url.hostname() && again->search() == url.search()
          && again->hash() == url.hash() && again->username() == url.username() && again->password() == url.password());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const auto encoding = static_cast<PageEncoding>(provider.ConsumeIntegralInRange<int>(0, 2));
    const std::string baseText = provider.ConsumeRandomLengthString(256);
    // This takes all that is left of the input, so the encoding and the base must be drawn before
    // it.
    const std::string input = provider.ConsumeRemainingBytesAsString();

    const std::optional<Url> base = parseUrl(baseText);
    if (base)
        checkReparse(*base);
    // Points into base, which therefore has to outlive every parse below; null when the base text
    // did not parse.
    const Url *basePointer = base ? &*base : nullptr;

    const std::optional<Url> url = parseUrl(input, basePointer);
    if (url)
        checkReparse(*url);

    PageBytes page;
    page.encoding = encoding;
    const std::optional<Url> fromPage = parseUrl(input, basePointer, page);
    if (fromPage)
        checkReparse(*fromPage);
    // A UTF-8 page must change nothing against the parse without a page. has_value() is compared
    // first, so neither optional is read while empty.
    if (encoding == PageEncoding::Utf8)
        check(fromPage.has_value() == url.has_value() && (!url || url->href == fromPage->href));

    // The decoded value as the link commands hand it to the parser.
    const std::string decoded = decodeCharacterReferences(input, encoding);
    // A reference starts with "&", so a text without one must come back byte for byte in each
    // encoding.
    if (input.find('&') == std::string::npos)
        check(decoded == input);
    if (const std::optional<Url> link = parseUrl(decoded, basePointer, page))
        checkReparse(*link);
    return 0;
}

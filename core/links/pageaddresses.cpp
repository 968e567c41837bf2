// SPDX-License-Identifier: MIT
#include "pageaddresses.h"

#include "core/text/charrefs.h"

namespace linkgrab {

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// True when `address` begins with a scheme and "://", as the fetch tells
/// an address with a scheme from one it takes as http.
bool hasSchemeAndSlashes(TextView address)
{
    if (address.empty() || !isAsciiLetter(address.front()))
        return false;
    std::size_t i = 1;
    while (i < address.size()
           && (isAsciiLetter(address[i]) || (address[i] >= '0' && address[i] <= '9') || address[i] == '+'
               || address[i] == '-' || address[i] == '.'))
        ++i;
    // `i` is at most the size, so `substr` can't throw, and a short rest just compares unequal.
    // For "localhost:80/x" the scan stops at 9, and ":80" is no "://".
    return address.substr(i, 3) == "://";
}

} // namespace

TextView foundValue(const LinkItems &items, std::size_t index, std::string &scratch)
{
    const TextView item = items[index];
    const LinkItems::TrimmedEnds ends = items.trimmedEnds(index);
    if (!ends.leading && !ends.trailing)
        return item;
    // `scratch` is overwritten, so a view returned by an earlier call with the same buffer ends
    // here.
    scratch.clear();
    if (ends.leading)
        scratch += '/';
    scratch += item;
    if (ends.trailing)
        scratch += '/';
    return scratch;
}

PageAddresses::PageAddresses(TextView pageAddress, PageEncoding addressEncoding, std::optional<TextView> baseHref,
                             PageEncoding pageEncoding)
{
    // Set before the base href is parsed below, which already reads `m_page`.
    m_page.encoding = pageEncoding;
    std::optional<Url> page;
    if (!pageAddress.empty()) {
        const PageBytes addressBytes{addressEncoding, nullptr, nullptr};
        page = hasSchemeAndSlashes(pageAddress) ? parseUrl(pageAddress, nullptr, addressBytes)
                                                : parseUrl("http://" + Text(pageAddress), nullptr, addressBytes);
    }
    if (baseHref) {
        const std::string decoded = decodeCharacterReferences(*baseHref, pageEncoding);
        // With no page address a relative href has nothing to resolve against; a failure leaves
        // `m_base` empty for the fallback below.
        m_base = parseUrl(decoded, page ? &*page : nullptr, m_page);
    }
    if (!m_base)
        m_base = std::move(page);
    // Must come last, since `base()` points into `m_base`, which has its final value only now.
    m_plain = PlainAddresses(base());
}

std::optional<std::string_view> PageAddresses::resolve(TextView found)
{
    TextView input = found;
    // A character reference begins with "&", so a value without one is used as it is, with no
    // copy.
    if (found.find('&') != TextView::npos) {
        m_decoded.clear();
        appendDecodedCharacterReferences(m_decoded, found, m_page.encoding);
        input = m_decoded;
    }
    // Fills in `href` alone; the other parts of `m_url` may be left from an earlier link, so
    // nothing here reads them.
    if (m_plain.resolve(input, m_url.href))
        return std::string_view(m_url.href);
    if (!parseUrlInto(m_url, input, base(), &m_page))
        return std::nullopt;
    return std::string_view(m_url.href);
}

template<typename Rows>
std::size_t PageAddresses::appendEach(const LinkItems &items, std::size_t count, const Rows &rowAt,
                                      std::string_view lineEnd, std::string &out)
{
    // A relative link comes out as long as the base's part it keeps and its
    // own bytes; absolute ones, most often, as long as they are.
    const std::size_t perLink = lineEnd.size() + 2 + (m_base ? m_base->href.size() : 0);
    // `reserve` takes the total capacity, so the count starts from what `out` holds: 100 bytes
    // there, two 10-byte links, a 20-byte base and a 1-byte line end give 100 + 2 * (10 + 23) =
    // 166.
    std::size_t estimate = out.size();
    for (std::size_t i = 0; i < count; ++i)
        estimate += items[rowAt(i)].size() + perLink;
    out.reserve(estimate);
    std::size_t failures = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // `found` may view `m_found`, which `resolve` leaves alone, so it still holds when the
        // link fails.
        const TextView found = foundValue(items, rowAt(i), m_found);
        if (const std::optional<std::string_view> address = resolve(found)) {
            out += *address;
        } else {
            out += found;
            ++failures;
        }
        // Failed links get a line end too, which keeps one entry per row.
        out += lineEnd;
    }
    return failures;
}

std::size_t PageAddresses::appendLines(const LinkItems &items, std::span<const int> rows, std::string_view lineEnd,
                                       std::string &out)
{
    // Each row must be a valid index into `items`; a repeated row is written again.
    return appendEach(
        items, rows.size(), [rows](std::size_t i) { return static_cast<std::size_t>(rows[i]); }, lineEnd, out);
}

std::size_t PageAddresses::appendAllLines(const LinkItems &items, std::string_view lineEnd, std::string &out)
{
    return appendEach(
        items, items.size(), [](std::size_t i) { return i; }, lineEnd, out);
}

} // namespace linkgrab

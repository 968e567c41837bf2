// SPDX-License-Identifier: MIT
// The links of one page as absolute addresses, made as a browser makes them.
#pragma once

#include "core/links/linkitems.h"
#include "core/links/plainaddress.h"
#include "core/links/urlstandard.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace linkgrab {

/// The value the item at `index` of `items` stood as in the page: the item
/// with the "/" its normalising trimmed put back (see LinkItems::trimmedEnds).
/// A view of the item itself when nothing was trimmed, else of `scratch`,
/// which it then holds.
TextView foundValue(const LinkItems &items, std::size_t index, std::string &scratch);

/// Makes the links of one page absolute by the URL Standard, from their
/// values as found in the page: character references decoded as a browser's
/// HTML parser decodes them in an attribute, then parsed against the page's
/// base. On a page that is not UTF-8 the bytes outside ASCII of a path, query
/// or fragment are percent-encoded as they are (see PageBytes). One object
/// serves any number of links; it keeps its buffers from link to link, so
/// that a link costs no allocation of its own.
class PageAddresses {
public:
    /// `pageAddress` is the page's address as it was fetched, its bytes in
    /// `addressEncoding`; one without "scheme://" at its start ("host/x.html")
    /// was fetched as http and is read so. `baseHref` is the value of the
    /// page's first BASE element with an href, as it stands in the page
    /// (nothing when there is none). The base is that value resolved against
    /// the page's address, or the page's address when it fails or there is
    /// none; with neither, only links that are absolute themselves resolve.
    /// The links and the base href are bytes in `pageEncoding`.
    PageAddresses(TextView pageAddress, PageEncoding addressEncoding, std::optional<TextView> baseHref,
                  PageEncoding pageEncoding);

    /// The base the links resolve against; null when there is none.
    const Url *base() const { return m_base ? &*m_base : nullptr; }

    /// `found` (a link's value as it stands in the page) as an absolute
    /// address, ASCII; valid until the next call. Nothing where the Standard
    /// gives failure.
    std::optional<std::string_view> resolve(TextView found);

    /// Appends, for each of the `rows` of `items` in the order given, the
    /// link's absolute address and `lineEnd`; a link that fails goes in as it
    /// was found in the page, unchanged. Returns the number of those that
    /// failed. `out` grows once, by an estimate, and then only when an
    /// address comes out much longer than its link.
    std::size_t appendLines(const LinkItems &items, std::span<const int> rows, std::string_view lineEnd,
                            std::string &out);
    /// appendLines() for every item of `items`.
    std::size_t appendAllLines(const LinkItems &items, std::string_view lineEnd, std::string &out);

    /// Resolves the `rows` of `items` in the order given, calling
    /// `each(row, address, found)` for each: `address` is the absolute
    /// address, nothing where the Standard fails, and `found` the link's
    /// value as it stands in the page; both valid only during the call.
    /// Returns the number of failures. Allocates nothing of its own per link.
    template<typename Each>
    std::size_t eachAddress(const LinkItems &items, std::span<const int> rows, Each &&each)
    {
        std::size_t failures = 0;
        for (const int row : rows) {
            const TextView found = foundValue(items, static_cast<std::size_t>(row), m_found);
            const std::optional<std::string_view> address = resolve(found);
            if (!address)
                ++failures;
            each(row, address, found);
        }
        return failures;
    }

private:
    template<typename Rows>
    std::size_t appendEach(const LinkItems &items, std::size_t count, const Rows &rowAt, std::string_view lineEnd,
                           std::string &out);

    PageBytes m_page;
    std::optional<Url> m_base;
    PlainAddresses m_plain{nullptr};
    Url m_url;             ///< each link's address, in the same room (its href alone where no parser was needed)
    std::string m_found;   ///< a value with its "/" put back
    std::string m_decoded; ///< a value with its character references decoded
};

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// Links made absolute by the web's rules, for handing to other programs.
#pragma once

#include "core/text/text.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace linkgrab {

/// Resolves the links of one page by RFC 3986: against the address its
/// <base href> gives (itself resolved against the page's address; see
/// findBaseHref), or else against the page's address.
class AbsoluteAddresses {
public:
    AbsoluteAddresses(TextView pageAddress, std::optional<TextView> baseHref);

    /// The link made absolute, as ASCII: spaces and bytes of 0x80 and above are
    /// percent-encoded from the link's own bytes, as downloads send them. A link
    /// with a scheme comes back as it is; with no page address (nothing fetched
    /// yet) a relative link stays relative.
    QByteArray resolve(TextView link) const;

    const QUrl &base() const { return m_base; }

private:
    QUrl m_base;
};

} // namespace linkgrab

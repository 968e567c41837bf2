// SPDX-License-Identifier: MIT
#include "absoluteaddress.h"

#include "core/links/address.h"

namespace linkgrab {

namespace {

// Makes a page's links absolute: the constructor settles one base address and resolve() joins each
// link to it. Both percent-encode the text first, so QUrl parses encoded bytes and not raw ones.
QUrl encodedUrl(TextView address)
{
    const std::string encoded = percentEncodeAddress(address);
    return QUrl::fromEncoded(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())), QUrl::TolerantMode);
}

} // namespace

AbsoluteAddresses::AbsoluteAddresses(TextView pageAddress, std::optional<TextView> baseHref)
    : m_base(encodedUrl(pageAddress))
{
    if (baseHref) {
        // A declared base that is invalid or still relative after this leaves the page's address
        // in force.
        const QUrl declared = m_base.resolved(encodedUrl(*baseHref));
        if (declared.isValid() && !declared.isRelative())
            m_base = declared;
    }
}

QByteArray AbsoluteAddresses::resolve(TextView link) const
{
    const QUrl url = encodedUrl(link);
    const QUrl resolved = m_base.isValid() && !m_base.isEmpty() ? m_base.resolved(url) : url;
    // A link QUrl cannot parse still comes back, encoded but not resolved.
    if (!resolved.isValid()) {
        const std::string encoded = percentEncodeAddress(link);
        return QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size()));
    }
    return resolved.toEncoded();
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The absolute copy as it was before the URL Standard parser, kept as the
// peer of the benchmark: each link percent-encoded and resolved with
// QUrl::resolved (RFC 3986), the list's text as listed.
#pragma once

#include "core/links/address.h"
#include "core/text/text.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace linkgrab::bench {

class QUrlAbsoluteAddresses {
public:
    QUrlAbsoluteAddresses(TextView pageAddress, std::optional<TextView> baseHref)
        : m_base(encodedUrl(pageAddress))
    {
        if (baseHref) {
            const QUrl declared = m_base.resolved(encodedUrl(*baseHref));
            if (declared.isValid() && !declared.isRelative())
                m_base = declared;
        }
    }

    QByteArray resolve(TextView link) const
    {
        const QUrl url = encodedUrl(link);
        const QUrl resolved = m_base.isValid() && !m_base.isEmpty() ? m_base.resolved(url) : url;
        if (!resolved.isValid()) {
            const std::string encoded = percentEncodeAddress(link);
            return QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size()));
        }
        return resolved.toEncoded();
    }

private:
    static QUrl encodedUrl(TextView address)
    {
        const std::string encoded = percentEncodeAddress(address);
        return QUrl::fromEncoded(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())),
                                 QUrl::TolerantMode);
    }

    QUrl m_base;
};

} // namespace linkgrab::bench

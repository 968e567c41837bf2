// SPDX-License-Identifier: MIT
// The list's links made into requests for the download queue.
#include "ui/downloadqueue/queuerequests.h"

#include "platform/net/absoluteaddress.h"

#include <QUrl>

namespace linkgrab {

std::vector<QueueRequest> queueRequests(TextView pageAddress, std::optional<TextView> baseHref,
                                        const std::vector<Text> &links, PageEncoding encoding)
{
    // The one place that makes the queue's addresses.
    const AbsoluteAddresses addresses(pageAddress, baseHref);
    QByteArray referer;
    if (!pageAddress.empty()) {
        // The page's own address has a scheme: it comes back whole, made ASCII.
        const QUrl page = QUrl::fromEncoded(addresses.resolve(pageAddress), QUrl::StrictMode);
        if (page.isValid())
            referer = page.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo).toEncoded();
    }
    std::vector<QueueRequest> requests;
    requests.reserve(links.size());
    for (const Text &link : links)
        requests.push_back(QueueRequest{addresses.resolve(link), referer, encoding});
    return requests;
}

} // namespace linkgrab

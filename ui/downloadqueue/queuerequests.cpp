// SPDX-License-Identifier: MIT
// The list's links made into requests for the download queue.
#include "ui/downloadqueue/queuerequests.h"

#include "core/links/pageaddresses.h"

#include <string>

namespace linkgrab {

namespace {

QByteArray refererOf(const ListedPage &page)
{
    // The page's own address, read as the base of a page without <base href>.
    const PageAddresses own(page.address, page.addressEncoding, std::nullopt, page.addressEncoding);
    const Url *url = own.base();
    if (!url || !url->hasHost())
        return {};
    std::string referer(url->protocol());
    referer += "//";
    referer += url->host();
    referer += url->pathname();
    referer += url->search();
    return QByteArray::fromStdString(referer);
}

} // namespace

std::vector<QueueRequest> queueRequests(const ListedPage &page, const LinkItems &items, std::span<const int> rows,
                                        PageEncoding encoding)
{
    PageAddresses addresses(page.address, page.addressEncoding, page.baseHref, encoding);
    const QByteArray referer = refererOf(page);
    std::vector<QueueRequest> requests;
    requests.reserve(rows.size());
    addresses.eachAddress(items, rows, [&](int, std::optional<std::string_view> address, TextView found) {
        const std::string_view url = address ? *address : found;
        requests.push_back(QueueRequest{QByteArray(url.data(), static_cast<qsizetype>(url.size())), referer, encoding});
    });
    return requests;
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The list's links made into requests for the download queue.
#pragma once

#include "core/links/linkitems.h"
#include "core/text/encoding.h"
#include "core/text/text.h"
#include "platform/net/queue/queuetypes.h"

#include <optional>
#include <span>
#include <vector>

namespace linkgrab {

/// The page a list was filled from: its address as fetched (bytes in
/// `addressEncoding`) and its first <base href> as it stands in the page.
struct ListedPage {
    TextView address;
    PageEncoding addressEncoding = PageEncoding::ShiftJis;
    std::optional<TextView> baseHref;
};

/// One request per row of `items`, in the order given: the link's value as
/// found in the page made absolute by the URL Standard (PageAddresses), with
/// the page's address as Referer (without its user, password and fragment).
/// A link the Standard cannot make absolute goes as it was found, and its row
/// fails with the queue's reason. The links are bytes in `encoding`.
std::vector<QueueRequest> queueRequests(const ListedPage &page, const LinkItems &items, std::span<const int> rows,
                                        PageEncoding encoding);

} // namespace linkgrab

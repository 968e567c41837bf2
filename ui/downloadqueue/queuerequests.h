// SPDX-License-Identifier: MIT
// The list's links made into requests for the download queue.
#pragma once

#include "core/text/encoding.h"
#include "core/text/text.h"
#include "platform/net/queue/queuetypes.h"

#include <optional>
#include <vector>

namespace linkgrab {

/// One request per link, in the order given: the link made absolute against
/// `pageAddress` (or the page's <base href>, itself resolved against it), with
/// the page address as Referer (without its fragment). With no page address a
/// relative link stays relative, and its row fails with the queue's reason.
std::vector<QueueRequest> queueRequests(TextView pageAddress, std::optional<TextView> baseHref,
                                        const std::vector<Text> &links, PageEncoding encoding);

} // namespace linkgrab

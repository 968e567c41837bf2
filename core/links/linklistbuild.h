// SPDX-License-Identifier: MIT
// The link list made from a run's links, with the list options beside the
// extractor: the second pass's addresses, and the order of the page.
#pragma once

#include "core/links/linkextractor.h"
#include "core/links/linkitems.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

#include <memory>

namespace linkgrab {

/// The options of the link list; each is off unless the user turns it on.
struct LinkListOptions {
    /// The addresses of findExtraLinks() join the list.
    bool extraLinks = false;
    /// The list stands in the order the links stand in the page, not sorted.
    bool pageOrder = false;
};

class ExtraLinks;

/// Appends to `found` (a run's links) each address of `extra` normalised as
/// the extractor normalises a value (one "/" off each end), unless it begins
/// with "#" or equals a link of `found` or an address appended before it,
/// byte for byte; the views point into `extra`. Returns how many it appended.
std::size_t appendExtraLinks(LinkViews &found, const ExtraLinks &extra, PageEncoding encoding);

/// The link list of `found`, the links a run of the extractor found in
/// `*text` (views into it, in the order the run added them).
///
/// With both options off this is LinkItems::sortedIn(text, found): exactly
/// the extractor's list. With extraLinks, each address of the second pass,
/// normalised as the extractor normalises a value (one "/" off each end), is
/// added after the run's links unless it begins with "#" or equals a link
/// listed already, byte for byte; the list is then sorted as the extractor's
/// is, so that an address equal to others under the list's order goes after
/// them. With pageOrder the list is not sorted: each link stands where it
/// stands in the text (the place the extractor took it from; for the second
/// pass's addresses, the place of their first byte), and of two at one place
/// the extractor's goes first. `text` may be null, for an empty text. The
/// items share `text` (with the options on and addresses added, a copy of
/// it with the addresses after it), so that the list knows the ends the
/// normalising trimmed off each, as it knows them of the extractor's list.
/// Throws what LinkItems throws (std::bad_alloc, std::length_error), and
/// std::invalid_argument with an option on when a link of `found` lies
/// outside `text`.
LinkItems makeLinkList(std::shared_ptr<const Text> text, LinkViews &&found, PageEncoding encoding,
                       const LinkListOptions &options);

} // namespace linkgrab

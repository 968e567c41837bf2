// SPDX-License-Identifier: MIT
#include "linklistbuild.h"

#include "core/links/extractor/valuehash.h"
#include "core/links/extralinks.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace linkgrab {

namespace {

/// The extractor's normalising: one "/" off the front, then one off the end.
TextView normalised(TextView value, PageEncoding encoding)
{
    if (!value.empty() && value.front() == '/')
        value.remove_prefix(1);
    if (endsWithChar(encoding, value, '/'))
        value.remove_suffix(1);
    return value;
}

/// The value hash under the process's secret key, so that no page can choose
/// addresses that meet in the table.
struct KeyedHash {
    std::size_t operator()(TextView value) const
    {
        return static_cast<std::size_t>(extractor::hashOtherValue(value, extractor::HashKey::ofProcess()));
    }
};

/// A link and where it stands in the text.
struct PlacedLink {
    std::size_t position;
    TextView value;
};

/// The second pass's addresses that the list lacks, each once, in the order found.
std::vector<PlacedLink> addedAddresses(const ExtraLinks &extra, const LinkViews &found, PageEncoding encoding)
{
    std::vector<PlacedLink> added;
    if (extra.empty())
        return added;
    std::unordered_map<TextView, std::size_t, KeyedHash> index;
    index.reserve(extra.size());
    for (std::size_t i = 0; i < extra.size(); ++i) {
        const ExtraLink link = extra[i];
        const TextView value = normalised(link.value, encoding);
        if (!value.empty() && value.front() == '#')
            continue;
        if (index.emplace(value, added.size()).second)
            added.push_back({link.position, value});
    }
    // The run's links were listed first: an address equal to one of them goes.
    std::vector<char> listed(added.size(), 0);
    for (const TextView link : found) {
        const auto at = index.find(link);
        if (at != index.end())
            listed[at->second] = 1;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < added.size(); ++i)
        if (!listed[i])
            added[kept++] = added[i];
    added.resize(kept);
    return added;
}

} // namespace

LinkItems makeLinkList(std::shared_ptr<const Text> text, LinkViews &&found, PageEncoding encoding,
                       const LinkListOptions &options)
{
    if (!options.extraLinks && !options.pageOrder)
        return LinkItems::sortedIn(std::move(text), std::move(found));
    const ExtraLinks extra = options.extraLinks && text ? findExtraLinks(*text, encoding) : ExtraLinks();
    const std::vector<PlacedLink> added = addedAddresses(extra, found, encoding);
    if (!options.pageOrder) {
        if (added.empty())
            return LinkItems::sortedIn(std::move(text), std::move(found));
        found.reserve(found.size() + added.size());
        for (const PlacedLink &link : added)
            found.push_back(link.value);
        return LinkItems::sorted(std::move(found));
    }
    std::vector<PlacedLink> placed;
    placed.reserve(found.size() + added.size());
    const auto base = text ? reinterpret_cast<std::uintptr_t>(text->data()) : 0;
    const std::size_t size = text ? text->size() : 0;
    for (const TextView link : found) {
        const auto at = reinterpret_cast<std::uintptr_t>(link.data());
        // A link that lies elsewhere has no place in the text: it goes last.
        const bool inText = text && at >= base && at - base <= size;
        placed.push_back({inText ? static_cast<std::size_t>(at - base) : SIZE_MAX, link});
    }
    LinkViews().swap(found);
    placed.insert(placed.end(), added.begin(), added.end());
    std::stable_sort(placed.begin(), placed.end(),
                     [](const PlacedLink &a, const PlacedLink &b) { return a.position < b.position; });
    std::vector<Text> items;
    items.reserve(placed.size());
    for (const PlacedLink &link : placed)
        items.emplace_back(link.value);
    return LinkItems(items);
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "linkitems.h"

#include "core/linkorder.h"
#include "core/scratch.h"

#include <cstring>
#include <stdexcept>

namespace linkgrab {

namespace {

/// The bytes of one block that offsets of 32 bits reach.
constexpr std::size_t kMaxBytes = 0xFFFFFFFFu;

} // namespace

LinkItems::LinkItems(const std::vector<Text> &sortedItems)
{
    std::size_t total = 0;
    for (const Text &item : sortedItems)
        total += item.size();
    if (total >= kMaxBytes)
        throw std::length_error("link items of 4 GiB or more");
    m_bytes.reserve(total);
    m_items.reserve(sortedItems.size());
    for (const Text &item : sortedItems) {
        m_items.push_back({0, static_cast<std::uint32_t>(m_bytes.size()), static_cast<std::uint32_t>(item.size())});
        m_bytes.append(item);
    }
}

LinkItems LinkItems::sorted(std::span<const TextView> added)
{
    return copied(added, nullptr);
}

LinkItems LinkItems::sorted(LinkViews &&added)
{
    return copied(added, &added);
}

LinkItems LinkItems::copied(std::span<const TextView> added, LinkViews *release)
{
    LinkItems result;
    std::size_t total = 0;
    for (const TextView link : added)
        total += link.size();
    if (total >= kMaxBytes)
        throw std::length_error("link items of 4 GiB or more");
    // Copied in the order found, which is near the order they lie in the
    // text, so the text is read front to back; sorted after, in the block.
    result.m_bytes.reserve(total);
    adviseHugePages(result.m_bytes.data(), result.m_bytes.capacity());
    result.m_items.resize(added.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
        result.m_items[i] = {0, static_cast<std::uint32_t>(result.m_bytes.size()),
                             static_cast<std::uint32_t>(added[i].size())};
        result.m_bytes.append(added[i]);
    }
    if (release)
        LinkViews().swap(*release);
    sortBlockLinks(result.m_bytes.data(), result.m_items);
    return result;
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "linkitems.h"

#include "core/linkorder.h"
#include "core/scratch.h"

#include <cstring>

namespace linkgrab {

LinkItems::LinkItems(const std::vector<Text> &sortedItems)
{
    std::size_t total = 0;
    for (const Text &item : sortedItems)
        total += item.size();
    m_bytes.reserve(total);
    m_items.reserve(sortedItems.size());
    for (const Text &item : sortedItems) {
        m_items.push_back({m_bytes.size(), item.size()});
        m_bytes.append(item);
    }
}

LinkItems LinkItems::sorted(std::span<TextView> added)
{
    LinkItems result;
    std::size_t total = 0;
    for (const TextView link : added)
        total += link.size();
    // Copied in the order found, which is near the order they lie in the
    // text, so the text is read front to back; sorted after, in the block.
    result.m_bytes.reserve(total);
    adviseHugePages(result.m_bytes.data(), result.m_bytes.capacity());
    std::span<TextView> views = added;
    for (TextView &link : views) {
        const std::size_t offset = result.m_bytes.size();
        result.m_bytes.append(link);
        link = TextView(result.m_bytes.data() + offset, link.size());
    }
    sortLinks(views);
    result.m_items.resize(views.size());
    for (std::size_t i = 0; i < views.size(); ++i)
        result.m_items[i] = {static_cast<std::size_t>(views[i].data() - result.m_bytes.data()), views[i].size()};
    return result;
}

} // namespace linkgrab

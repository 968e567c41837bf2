// SPDX-License-Identifier: MIT
// The items of the link list, held in one block.
#pragma once

#include "core/text.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace linkgrab {

/// The items of the link list in list order. Their bytes lie in one block, in
/// the order the items were added, so a list of a million links costs its
/// bytes and 16 bytes an item rather than a string object and a heap block each.
class LinkItems {
public:
    LinkItems() = default;
    /// The items `sortedItems`, already in list order, as they are.
    explicit LinkItems(const std::vector<Text> &sortedItems);
    /// The links of a run in the order it added them, put in list order as
    /// sortLinks() puts them. The views are read once, in the order given,
    /// and then used for the sort: they end pointing into the result.
    static LinkItems sorted(std::span<TextView> added);

    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    /// The item at `index` (< size()); valid while this object lives unchanged.
    TextView operator[](std::size_t index) const
    {
        const Item item = m_items[index];
        return TextView(m_bytes.data() + item.offset, item.size);
    }
    /// The bytes of all items together.
    std::size_t totalBytes() const { return m_bytes.size(); }

private:
    struct Item {
        std::size_t offset;
        std::size_t size;
    };

    Text m_bytes;
    std::vector<Item> m_items;
};

} // namespace linkgrab

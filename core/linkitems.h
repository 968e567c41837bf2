// SPDX-License-Identifier: MIT
// The items of the link list, held in one block.
#pragma once

#include "core/linkextractor.h"
#include "core/linkorder.h"
#include "core/scratch.h"
#include "core/text.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace linkgrab {

/// The items of the link list in list order. Their bytes lie in one block
/// of less than 4 GiB, in the order the items were added, so a list of a
/// million links costs its bytes and 16 bytes an item rather than a string
/// object and a heap block each; the items are sorted in those 16 bytes.
class LinkItems {
public:
    LinkItems() = default;
    /// The items `sortedItems`, already in list order, as they are. Throws
    /// std::length_error when their bytes come to 4 GiB or more.
    explicit LinkItems(const std::vector<Text> &sortedItems);
    /// The links of a run in the order it added them, put in list order as
    /// sortLinks() puts them. The views are read once, in the order given.
    /// Throws std::length_error as the constructor does.
    static LinkItems sorted(std::span<const TextView> added);
    /// sorted(), giving back the memory of `added` before the sort.
    static LinkItems sorted(LinkViews &&added);

    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    /// The item at `index` (< size()); valid while this object lives unchanged.
    TextView operator[](std::size_t index) const
    {
        const BlockLink item = m_items[index];
        return TextView(m_bytes.data() + item.offset, item.size);
    }
    /// The bytes of all items together.
    std::size_t totalBytes() const { return m_bytes.size(); }

private:
    static LinkItems copied(std::span<const TextView> added, LinkViews *release);

    ScratchVector<char> m_bytes;
    ScratchVector<BlockLink> m_items;
};

} // namespace linkgrab

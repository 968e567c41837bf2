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
/// million links costs its bytes and 8 bytes an item rather than a string
/// object and a heap block each. The items are sorted in 16 bytes each, which
/// are then packed into 8 and the rest given back.
class LinkItems {
public:
    LinkItems() = default;
    ~LinkItems();
    LinkItems(LinkItems &&other) noexcept;
    LinkItems &operator=(LinkItems &&other) noexcept;
    LinkItems(const LinkItems &) = delete;
    LinkItems &operator=(const LinkItems &) = delete;
    /// The items `sortedItems`, already in list order, as they are. Throws
    /// std::length_error when their bytes come to 4 GiB or more.
    explicit LinkItems(const std::vector<Text> &sortedItems);
    /// The links of a run in the order it added them, put in list order as
    /// sortLinks() puts them. The views are read once, in the order given.
    /// Throws std::length_error as the constructor does.
    static LinkItems sorted(std::span<const TextView> added);
    /// sorted(), giving back the memory of `added` before the sort.
    static LinkItems sorted(LinkViews &&added);

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    /// The item at `index` (< size()); valid while this object lives unchanged.
    TextView operator[](std::size_t index) const
    {
        const Item item = m_items[index];
        return TextView(m_bytes + item.offset, item.size);
    }
    /// The bytes of all items together.
    std::size_t totalBytes() const { return m_byteCount; }

private:
    /// Where an item's bytes lie in the block.
    struct Item {
        std::uint32_t offset;
        std::uint32_t size;
    };

    static LinkItems copied(std::span<const TextView> added, LinkViews *release);
    /// Room for `count` items of `itemBytes` (at least those of an Item)
    /// each, at m_items; no items yet.
    void allocateItems(std::size_t count, std::size_t itemBytes);
    /// Room for the items' `bytes`, at m_bytes.
    void allocateBytes(std::size_t bytes);
    /// Makes the `count` sorted links that lie where m_items is the items, in
    /// 8 bytes each, and gives back the room no longer taken.
    void packSorted(std::size_t count) noexcept;
    void release() noexcept;

    char *m_bytes = nullptr;
    std::size_t m_byteCount = 0;
    std::size_t m_byteBlockBytes = 0; ///< as freeScratch() takes it
    Item *m_items = nullptr;
    std::size_t m_count = 0;
    std::size_t m_itemBlockBytes = 0; ///< as freeScratch() takes it
};

} // namespace linkgrab

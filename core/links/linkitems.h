// SPDX-License-Identifier: MIT
// The items of the link list, held in one block.
#pragma once

#include "core/support/scratch.h"
#include "core/text/text.h"
#include "linkextractor.h"
#include "linkorder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace linkgrab {

/// The items of the link list in list order. Their bytes lie in one block of
/// less than 4 GiB: a block of their own, or the text they were found in, which
/// they then share and keep alive.
///
/// Cost: the items' bytes plus 8 bytes an item (16 while they are sorted).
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
    /// The links a run found in `text`, in the order it added them (views
    /// into `text`), put in list order as sorted() puts them, without a copy
    /// of their bytes: the items share `text`. The views' memory serves the
    /// sort, and is given back. Links that lie elsewhere, or not in the
    /// order of the run's two passes (each pass's in the order they lie in
    /// the text, the first pass's first), are copied as sorted() copies them.
    /// Should it throw (std::bad_alloc), `added` holds no views any more.
    static LinkItems sortedIn(std::shared_ptr<const Text> text, LinkViews &&added);
    /// `items`, views into `text` already in list order, as they are, sharing
    /// `text` as sortedIn()'s items do (their trimmed ends known alike).
    /// Throws std::invalid_argument when a view lies outside `text`, and
    /// std::length_error when `text` is 4 GiB or more.
    static LinkItems inOrderIn(std::shared_ptr<const Text> text, std::span<const TextView> items);

    /// True while the items' bytes are those of the text they were found in.
    bool sharesText() const { return m_text != nullptr; }
    /// Copies the items' bytes into a block of their own, in list order, and
    /// lets go of the text they shared; nothing when they share none. Throws
    /// std::bad_alloc, the items staying as they were.
    void ownBytes();

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    /// The item at `index` (< size()); valid while this object lives unchanged
    /// and keeps its bytes where they are (ownBytes() moves them).
    TextView operator[](std::size_t index) const
    {
        const Item item = m_items[index];
        return TextView(m_bytes + item.offset, item.size);
    }
    /// The bytes of all items together.
    std::size_t totalBytes() const { return m_byteCount; }

    /// What the extractor's normalising took off an item: the "/" at its
    /// start, the one at its end. The value as it stood in the page is then
    /// "/" (when leading), the item, "/" (when trailing).
    struct TrimmedEnds {
        bool leading = false;
        bool trailing = false;
    };
    /// The ends trimmed off the item at `index` (< size()). Known for the
    /// items of sortedIn() that share their text, and kept when they take
    /// their own bytes; items made in any other way report none.
    TrimmedEnds trimmedEnds(std::size_t index) const
    {
        if (m_text) {
            // A value begins after "=", a quote or a blank and ends at a quote,
            // a blank or ">" (or the text's end): a "/" next to an item was
            // its value's. An empty item is a trimmed "/" or "//" only when a
            // "/" stands before it; else it is an empty value, or an unclosed
            // quote's, which the bytes after it do not belong to.
            const Item item = m_items[index];
            const bool leading = item.offset > 0 && m_bytes[item.offset - 1] == '/';
            const std::size_t end = std::size_t{item.offset} + item.size;
            const bool trailing = (item.size > 0 || leading) && end < m_text->size() && m_bytes[end] == '/';
            return {leading, trailing};
        }
        if (!m_trimmed)
            return {};
        const unsigned bits = m_trimmed[index / 4] >> (index % 4 * 2);
        return {(bits & 1u) != 0, (bits & 2u) != 0};
    }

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
    void swap(LinkItems &other) noexcept;

    const char *m_bytes = nullptr; ///< where the items' offsets count from
    std::size_t m_byteCount = 0;
    char *m_byteBlock = nullptr;        ///< the items' own bytes, when not shared
    std::size_t m_byteBlockBytes = 0;   ///< as freeScratch() takes it
    std::shared_ptr<const Text> m_text; ///< the text whose bytes they are, when shared
    Item *m_items = nullptr;
    std::size_t m_count = 0;
    /// Two bits an item (leading, trailing) once items that shared their text own their bytes.
    std::unique_ptr<unsigned char[]> m_trimmed;
    std::size_t m_itemBlockBytes = 0; ///< as freeScratch() takes it
};

} // namespace linkgrab

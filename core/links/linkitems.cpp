// SPDX-License-Identifier: MIT
#include "linkitems.h"

#include "core/links/linkorder_internal.h"
#include "core/support/scratch.h"
#include "core/support/sidebyside.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

// The items' bytes lie in one block so that a list of a million links costs
// its bytes and 8 bytes an item rather than a string object and a heap block
// each; sharing the text they were found in costs them nothing more.

namespace linkgrab {

namespace {

/// The bytes of one block that offsets of 32 bits reach.
constexpr std::size_t kMaxBytes = 0xFFFFFFFFu;

} // namespace

LinkItems::~LinkItems()
{
    release();
}

LinkItems::LinkItems(LinkItems &&other) noexcept
{
    swap(other);
}

LinkItems &LinkItems::operator=(LinkItems &&other) noexcept
{
    if (this != &other) {
        release();
        swap(other);
    }
    return *this;
}

void LinkItems::swap(LinkItems &other) noexcept
{
    std::swap(m_bytes, other.m_bytes);
    std::swap(m_byteCount, other.m_byteCount);
    std::swap(m_byteBlock, other.m_byteBlock);
    std::swap(m_byteBlockBytes, other.m_byteBlockBytes);
    std::swap(m_text, other.m_text);
    std::swap(m_items, other.m_items);
    std::swap(m_count, other.m_count);
    std::swap(m_itemBlockBytes, other.m_itemBlockBytes);
    std::swap(m_trimmed, other.m_trimmed);
}

void LinkItems::release() noexcept
{
    freeScratch(m_items, m_itemBlockBytes);
    freeScratch(m_byteBlock, m_byteBlockBytes);
    m_bytes = nullptr;
    m_byteCount = 0;
    m_byteBlock = nullptr;
    m_byteBlockBytes = 0;
    m_text.reset();
    m_items = nullptr;
    m_count = 0;
    m_itemBlockBytes = 0;
    m_trimmed.reset();
}

void LinkItems::allocateItems(std::size_t count, std::size_t itemBytes)
{
    if (count == 0)
        return;
    if (count > SIZE_MAX / itemBytes)
        throw std::bad_alloc();
    m_items = static_cast<Item *>(allocateScratch(count * itemBytes));
    m_itemBlockBytes = count * itemBytes;
}

void LinkItems::allocateBytes(std::size_t bytes)
{
    if (bytes == 0)
        return;
    m_byteBlock = static_cast<char *>(allocateScratch(bytes));
    m_bytes = m_byteBlock;
    m_byteBlockBytes = bytes;
    m_byteCount = bytes;
}

void LinkItems::packSorted(std::size_t count) noexcept
{
    if (count == 0)
        return;
    auto *const room = reinterpret_cast<unsigned char *>(m_items);
    // Item i is written over bytes that held links up to link i, each read
    // before: never over one still to be read. Byte copies keep the reads and
    // writes in this order.
    for (std::size_t i = 0; i < count; ++i) {
        BlockLink link;
        std::memcpy(&link, room + i * sizeof(BlockLink), sizeof link);
        const Item item{link.offset, link.size};
        std::memcpy(room + i * sizeof(Item), &item, sizeof item);
    }
    m_items = std::launder(reinterpret_cast<Item *>(room));
    m_count = count;
    m_itemBlockBytes = shrinkScratch(room, m_itemBlockBytes, count * sizeof(Item));
    m_byteBlockBytes = shrinkScratch(m_byteBlock, m_byteBlockBytes, m_byteCount);
}

LinkItems::LinkItems(const std::vector<Text> &sortedItems)
{
    std::size_t total = 0;
    for (const Text &item : sortedItems)
        total += item.size();
    if (total >= kMaxBytes)
        throw std::length_error("link items of 4 GiB or more");
    try {
        allocateItems(sortedItems.size(), sizeof(Item));
        allocateBytes(total);
    } catch (...) {
        release();
        throw;
    }
    std::size_t offset = 0;
    for (const Text &item : sortedItems) {
        m_items[m_count++] = {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(item.size())};
        if (!item.empty())
            std::memcpy(m_byteBlock + offset, item.data(), item.size());
        offset += item.size();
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
    // Each link holds where its bytes lie until they are copied, so that the
    // views can be given back before the block is made: the views, the links
    // and the bytes are never all held at once. A long list is gone through
    // in two halves side by side.
    const std::size_t count = added.size();
    const std::size_t half = extractor::halfwayPoint(count);
    const auto inHalves = [&](const auto &work) { extractor::inTwoParts(count, half, work); };
    std::size_t firstHalfBytes = 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == half)
            firstHalfBytes = total;
        total += added[i].size();
        if (total >= kMaxBytes)
            throw std::length_error("link items of 4 GiB or more");
    }
    LinkItems result;
    result.allocateItems(count, sizeof(BlockLink));
    auto *const links = reinterpret_cast<BlockLink *>(result.m_items);
    std::uninitialized_default_construct_n(links, count);
    inHalves([&](std::size_t begin, std::size_t end) {
        std::size_t offset = begin == 0 ? 0 : firstHalfBytes;
        for (std::size_t i = begin; i < end; ++i) {
            const TextView link = added[i];
            links[i] = {reinterpret_cast<std::uintptr_t>(link.data()), static_cast<std::uint32_t>(offset),
                        static_cast<std::uint32_t>(link.size())};
            offset += link.size();
        }
    });
    if (release)
        LinkViews().swap(*release);
    // Copied in the order found, which is near the order they lie in the
    // text, so the text is read front to back; sorted after, in the block.
    result.allocateBytes(total);
    char *const bytes = result.m_byteBlock;
    inHalves([&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const BlockLink &link = links[i];
            if (link.size > 0)
                std::memcpy(bytes + link.offset, reinterpret_cast<const char *>(link.chunk), link.size);
        }
    });
    sortBlockLinks(bytes, std::span<BlockLink>(links, count));
    result.packSorted(count);
    return result;
}

namespace {

/// How links found in `text` lie in it, as sortedIn() takes them: where the
/// second pass's links begin (`count` when there are none) and the bytes of
/// all together.
struct TwoRuns {
    std::size_t secondRun;
    std::size_t totalBytes;
};

/// TwoRuns of `links` when each lies in `text` (of less than 2 GiB) and
/// after the one before it, but for one place where a second run of them
/// begins; nothing otherwise.
std::optional<TwoRuns> twoRunsOf(const Text &text, std::span<const TextView> links)
{
    if (text.size() >= TextLink::kSecondRun)
        return std::nullopt;
    const auto base = reinterpret_cast<std::uintptr_t>(text.data());
    TwoRuns runs{links.size(), 0};
    std::size_t previous = 0;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const auto at = reinterpret_cast<std::uintptr_t>(links[i].data());
        if (at < base || links[i].size() > text.size() || at - base > text.size() - links[i].size())
            return std::nullopt;
        const std::size_t offset = at - base;
        if (i > 0 && offset <= previous) {
            if (runs.secondRun != links.size())
                return std::nullopt;
            runs.secondRun = i;
        }
        previous = offset;
        runs.totalBytes += links[i].size();
    }
    if (runs.totalBytes >= kMaxBytes)
        return std::nullopt;
    return runs;
}

} // namespace

LinkItems LinkItems::sortedIn(std::shared_ptr<const Text> text, LinkViews &&added)
{
    const std::optional<TwoRuns> runs = text ? twoRunsOf(*text, added) : std::nullopt;
    if (!runs)
        return sorted(std::move(added));
    const std::size_t count = added.size();
    if (count == 0)
        return {};
    const char *const base = text->data();
    const std::span<const TextLink> links = sortLinksInText(base, added, runs->secondRun);
    LinkItems result;
    result.allocateItems(count, sizeof(Item));
    for (std::size_t i = 0; i < count; ++i)
        result.m_items[i] = {links[i].offset(), links[i].size};
    result.m_count = count;
    result.m_bytes = base;
    result.m_byteCount = runs->totalBytes;
    result.m_text = std::move(text);
    LinkViews().swap(added); // its room held the links: a view is trivially destructible
    return result;
}

LinkItems LinkItems::inOrderIn(std::shared_ptr<const Text> text, std::span<const TextView> items)
{
    if (!text || items.empty())
        return {};
    if (text->size() >= kMaxBytes)
        throw std::length_error("link items of 4 GiB or more");
    const auto base = reinterpret_cast<std::uintptr_t>(text->data());
    LinkItems result;
    result.allocateItems(items.size(), sizeof(Item));
    std::size_t total = 0;
    for (const TextView item : items) {
        const auto at = reinterpret_cast<std::uintptr_t>(item.data());
        if (at < base || item.size() > text->size() || at - base > text->size() - item.size()) {
            result.release();
            throw std::invalid_argument("a link item outside its text");
        }
        result.m_items[result.m_count++] = {static_cast<std::uint32_t>(at - base),
                                            static_cast<std::uint32_t>(item.size())};
        total += item.size();
    }
    result.m_bytes = text->data();
    result.m_byteCount = total;
    result.m_text = std::move(text);
    return result;
}

void LinkItems::ownBytes()
{
    if (!m_text)
        return;
    // What the text's bytes next to each item tell is kept, two bits an item.
    std::unique_ptr<unsigned char[]> trimmed(new unsigned char[(m_count + 3) / 4]());
    char *const block = m_byteCount > 0 ? static_cast<char *>(allocateScratch(m_byteCount)) : nullptr;
    // In list order, so the links lie anywhere in the text: each is asked
    // for ahead of its copy, and a long list goes in two halves side by side.
    // Halves cut at a multiple of four items, so that each writes whole bytes of `trimmed`.
    const std::size_t halfway = extractor::halfwayPoint(m_count);
    const std::size_t half = halfway < m_count ? halfway & ~std::size_t{3} : m_count;
    std::size_t firstHalfBytes = 0;
    for (std::size_t i = 0; i < half && half < m_count; ++i)
        firstHalfBytes += m_items[i].size;
    extractor::inTwoParts(m_count, half, [&](std::size_t begin, std::size_t end) {
        constexpr std::size_t kAhead = 16;
        auto offset = static_cast<std::uint32_t>(begin == 0 ? 0 : firstHalfBytes);
        for (std::size_t i = begin; i < end; ++i) {
            if (i + kAhead < end)
                __builtin_prefetch(m_bytes + m_items[i + kAhead].offset);
            const TrimmedEnds ends = trimmedEnds(i);
            const unsigned bits = (ends.leading ? 1u : 0u) | (ends.trailing ? 2u : 0u);
            trimmed[i / 4] = static_cast<unsigned char>(trimmed[i / 4] | bits << (i % 4 * 2));
            Item &item = m_items[i];
            if (item.size > 0)
                std::memcpy(block + offset, m_bytes + item.offset, item.size);
            item.offset = offset;
            offset += item.size;
        }
    });
    m_byteBlock = block;
    m_byteBlockBytes = m_byteCount;
    m_bytes = block;
    m_text.reset();
    m_trimmed = std::move(trimmed);
}

} // namespace linkgrab

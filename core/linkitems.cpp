// SPDX-License-Identifier: MIT
#include "linkitems.h"

#include "core/extractor/sidebyside.h"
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
        m_bytes.insert(m_bytes.end(), item.begin(), item.end());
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
    // Each item holds where its link lies until its bytes are copied, so
    // that the views can be given back before the block is made: the views,
    // the items and the bytes are never all held at once. A long list is
    // gone through in two halves side by side.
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
    result.m_items.resize(count);
    inHalves([&](std::size_t begin, std::size_t end) {
        std::size_t offset = begin == 0 ? 0 : firstHalfBytes;
        for (std::size_t i = begin; i < end; ++i) {
            const TextView link = added[i];
            result.m_items[i] = {reinterpret_cast<std::uintptr_t>(link.data()), static_cast<std::uint32_t>(offset),
                                 static_cast<std::uint32_t>(link.size())};
            offset += link.size();
        }
    });
    if (release)
        LinkViews().swap(*release);
    // Copied in the order found, which is near the order they lie in the
    // text, so the text is read front to back; sorted after, in the block.
    result.m_bytes.resize(total);
    char *const bytes = result.m_bytes.data();
    inHalves([&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const BlockLink &item = result.m_items[i];
            if (item.size > 0)
                std::memcpy(bytes + item.offset, reinterpret_cast<const char *>(item.chunk), item.size);
        }
    });
    sortBlockLinks(bytes, result.m_items);
    return result;
}

} // namespace linkgrab

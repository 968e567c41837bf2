// SPDX-License-Identifier: MIT
#include "linklistbuild.h"

#include "core/links/extractor/valuehash.h"
#include "core/links/extralinks.h"

#include <algorithm>
#include <cstdint>
#include <new>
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

/// A link and where it stands in the text.
struct PlacedLink {
    std::size_t position;
    TextView value;
};

/// A set of texts in one flat table, open addressing with linear probing,
/// under the value hash with the process's secret key, so that no page can
/// choose addresses that meet in it. Each slot holds the top half of a hash
/// and the index of its text (0 for an empty slot, else index + 1).
class TextSet {
public:
    explicit TextSet(std::size_t most)
    {
        std::size_t capacity = 16;
        while (capacity < most * 2)
            capacity *= 2;
        m_slots.assign(capacity, Slot{0, 0});
        m_mask = capacity - 1;
    }

    static std::uint64_t hashOf(TextView text)
    {
        return extractor::hashOtherValue(text, extractor::HashKey::ofProcess());
    }

    void prefetch(std::uint64_t hash) const { __builtin_prefetch(&m_slots[static_cast<std::size_t>(hash) & m_mask]); }

    /// The index of a text equal to `text` among `texts`, or `absent` after
    /// adding `text` as index `absent` when `add` is set.
    template<typename Texts>
    std::size_t find(TextView text, std::uint64_t hash, const Texts &texts, bool add, std::size_t absent)
    {
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t at = static_cast<std::size_t>(hash) & m_mask;; at = (at + 1) & m_mask) {
            Slot &slot = m_slots[at];
            if (slot.index == 0) {
                if (add)
                    slot = {tag, static_cast<std::uint32_t>(absent + 1)};
                return absent;
            }
            if (slot.tag == tag && texts[slot.index - 1].value == text)
                return slot.index - 1;
        }
    }

private:
    struct Slot {
        std::uint32_t tag;
        std::uint32_t index;
    };
    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
};

/// Calls `visit(i, hash)` for each of `count` texts in order, the hash of
/// each taken and its slot asked for a few texts ahead, so that the table's
/// misses overlap.
template<typename TextAt, typename Visit>
void inHashOrder(std::size_t count, const TextSet &set, const TextAt &textAt, const Visit &visit)
{
    constexpr std::size_t kAhead = 16;
    std::uint64_t hashes[kAhead];
    for (std::size_t i = 0; i < count + kAhead; ++i) {
        if (i >= kAhead)
            visit(i - kAhead, hashes[i % kAhead]);
        if (i < count) {
            hashes[i % kAhead] = TextSet::hashOf(textAt(i));
            set.prefetch(hashes[i % kAhead]);
        }
    }
}

/// The second pass's addresses that the list lacks, each once, in the order found.
std::vector<PlacedLink> addedAddresses(const ExtraLinks &extra, const LinkViews &found, PageEncoding encoding)
{
    std::vector<PlacedLink> added;
    if (extra.empty())
        return added;
    // Fewer than 2^32 addresses fit the table's indexes; a text holds far fewer.
    if (extra.size() >= UINT32_MAX / 2)
        throw std::bad_alloc();
    added.reserve(extra.size());
    TextSet set(extra.size());
    inHashOrder(
        extra.size(), set, [&](std::size_t i) { return normalised(extra[i].value, encoding); },
        [&](std::size_t i, std::uint64_t hash) {
            const ExtraLink link = extra[i];
            const TextView value = normalised(link.value, encoding);
            if (!value.empty() && value.front() == '#')
                return;
            if (set.find(value, hash, added, true, added.size()) == added.size())
                added.push_back({link.position, value});
        });
    // The run's links were listed first: an address equal to one of them goes.
    std::vector<char> listed(added.size(), 0);
    const std::size_t none = added.size();
    inHashOrder(
        found.size(), set, [&](std::size_t i) { return found[i]; },
        [&](std::size_t i, std::uint64_t hash) {
            const std::size_t at = set.find(found[i], hash, added, false, none);
            if (at != none)
                listed[at] = 1;
        });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < added.size(); ++i)
        if (!listed[i])
            added[kept++] = added[i];
    added.resize(kept);
    return added;
}

} // namespace

std::size_t appendExtraLinks(LinkViews &found, const ExtraLinks &extra, PageEncoding encoding)
{
    const std::vector<PlacedLink> added = addedAddresses(extra, found, encoding);
    found.reserve(found.size() + added.size());
    for (const PlacedLink &link : added)
        found.push_back(link.value);
    return added.size();
}

LinkItems makeLinkList(std::shared_ptr<const Text> text, LinkViews &&found, PageEncoding encoding,
                       const LinkListOptions &options)
{
    if (!options.extraLinks && !options.pageOrder)
        return LinkItems::sortedIn(std::move(text), std::move(found));
    const ExtraLinks extra = options.extraLinks && text ? findExtraLinks(*text, encoding) : ExtraLinks();
    if (!options.pageOrder) {
        if (appendExtraLinks(found, extra, encoding) == 0)
            return LinkItems::sortedIn(std::move(text), std::move(found));
        return LinkItems::sorted(std::move(found));
    }
    const std::vector<PlacedLink> added = addedAddresses(extra, found, encoding);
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

// SPDX-License-Identifier: MIT
#include "linklistbuild.h"

#include "core/links/extractor/valuehash.h"
#include "core/links/extralinks.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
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

/// A link and where it stands in the text; for an address of the second
/// pass also its value before normalising, which `value` lies within.
struct PlacedLink {
    std::size_t position;
    TextView value;
    TextView raw = {};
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
                added.push_back({link.position, value, link.value});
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
    if (!text)
        return LinkItems::sortedIn(nullptr, std::move(found));
    const auto base = reinterpret_cast<std::uintptr_t>(text->data());
    const auto offsetOf = [&](TextView link) {
        return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(link.data()) - base);
    };
    for (const TextView link : found) {
        const auto at = reinterpret_cast<std::uintptr_t>(link.data());
        if (at < base || at - base > text->size() || link.size() > text->size() - (at - base))
            throw std::invalid_argument("a link outside the text it was found in");
    }
    const ExtraLinks extra = options.extraLinks ? findExtraLinks(*text, encoding) : ExtraLinks();
    const std::vector<PlacedLink> added = addedAddresses(extra, found, encoding);

    // Every item lies in one text, so that the list knows what the
    // extractor's normalising trimmed off each (the bytes beside it): the
    // run's links where they stand, the second pass's addresses after the
    // text, each as found and followed by a line break.
    std::shared_ptr<const Text> all = text;
    std::vector<TextView> addedViews;
    if (!added.empty()) {
        auto joined = std::make_shared<Text>();
        std::size_t bytes = text->size() + 1;
        for (const PlacedLink &link : added)
            bytes += link.raw.size() + 1;
        joined->reserve(bytes);
        joined->append(*text);
        joined->push_back('\n');
        std::vector<std::size_t> starts;
        starts.reserve(added.size());
        for (const PlacedLink &link : added) {
            starts.push_back(joined->size() + static_cast<std::size_t>(link.value.data() - link.raw.data()));
            joined->append(link.raw);
            joined->push_back('\n');
        }
        addedViews.reserve(added.size());
        for (std::size_t i = 0; i < added.size(); ++i)
            addedViews.push_back(TextView(*joined).substr(starts[i], added[i].value.size()));
        for (TextView &link : found)
            link = TextView(joined->data() + offsetOf(link), link.size());
        all = std::move(joined);
    }
    if (!options.pageOrder) {
        found.insert(found.end(), addedViews.begin(), addedViews.end());
        return LinkItems::sortedIn(std::move(all), std::move(found));
    }
    std::vector<PlacedLink> placed;
    placed.reserve(found.size() + added.size());
    const auto allBase = reinterpret_cast<std::uintptr_t>(all->data());
    for (const TextView link : found)
        placed.push_back({static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(link.data()) - allBase), link});
    LinkViews().swap(found);
    for (std::size_t i = 0; i < added.size(); ++i)
        placed.push_back({added[i].position, addedViews[i]});
    std::stable_sort(placed.begin(), placed.end(),
                     [](const PlacedLink &a, const PlacedLink &b) { return a.position < b.position; });
    std::vector<TextView> items;
    items.reserve(placed.size());
    for (const PlacedLink &link : placed)
        items.push_back(link.value);
    return LinkItems::inOrderIn(std::move(all), items);
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The run, in outline. The text is swept for both keywords at once, a slice
// at a time (keywordsweep); each pass takes its occurrences from the starts
// of a slice while the slice is in the cache (keywordpass, valuereader),
// hashes each value it may list (valuehash) and keeps it in a list of its
// own (duplicatetest); the figures are counted as the passes go (progress).
// Last the first of each set of equal values is kept (duplicatetest). On a
// large text the "HREF" pass runs on a second thread, fed through a queue
// (startqueue, sidebyside).
#include "linkextractor.h"

#include "core/extractor/duplicatetest.h"
#include "core/extractor/keywordpass.h"
#include "core/extractor/keywordsweep.h"
#include "core/extractor/progress.h"
#include "core/extractor/sidebyside.h"
#include "core/extractor/startqueue.h"
#include "core/extractor/valuehash.h"

#include <algorithm>
#include <cstdint>

namespace linkgrab {

using namespace extractor;

namespace {

/// The text is searched for keywords in slices of this size, which the passes
/// then read again from the cache.
constexpr std::size_t kSlice = 64 * 1024;

/// Texts from this size on take a second thread where there is a second core:
/// below it, starting the thread would cost more than it saves.
constexpr std::size_t kTwoThreadsMinimum = std::size_t(4) << 20;

/// Calls `take(from, limit)` for each slice [from, limit) of the text that
/// some pass still needs: `from` lies past what `position()` says no pass
/// needs any more.
template<typename Position, typename Take>
void forEachSlice(TextView source, Position &&position, Take &&take)
{
    const std::size_t size = source.size();
    for (std::size_t start = 0; start < size;) {
        const std::size_t limit = start + std::min(kSlice, size - start);
        const std::size_t from = std::max(start, position());
        start = limit;
        if (from < limit)
            take(from, limit);
    }
}

/// The two passes of a run; `takeSrc` and `takeHref` get each value the list
/// may take, in the order of their pass. On one thread the passes go over
/// each slice side by side, so the second reads it from the cache; on two,
/// the "HREF" pass runs on the second, a little behind the sweep (which hands
/// it 32-bit offsets: a source of less than 4 GiB).
template<typename TakeSrc, typename TakeHref>
void runPasses(TextView source, char apostrophe, const ProgressSink &progress, Threads threads, TakeSrc &&takeSrc,
               TakeHref &&takeHref, bool doubleByte)
{
    const auto size = static_cast<std::int64_t>(source.size());
    Figures srcFigureOf(size, 0);
    Figures hrefFigureOf(size, 1);
    const auto srcReached = [&](std::size_t pos) {
        if (progress)
            progress(srcFigureOf.at(pos));
    };
    // The "HREF" figures come after all "SRC" ones.
    CountedFigures hrefFigures;
    const auto hrefReached = [&](std::size_t pos) { hrefFigures.add(hrefFigureOf.at(pos)); };
    KeywordPass srcPass(source, apostrophe, "src", doubleByte);
    KeywordPass hrefPass(source, apostrophe, "href", doubleByte);

    const std::size_t room = std::min(kSlice, source.size());
    if (threads == Threads::one) {
        Candidates candidates(room);
        forEachSlice(
            source, [&] { return std::min(srcPass.position(), hrefPass.position()); },
            [&](std::size_t from, std::size_t limit) {
                findCandidates(source, from, limit, candidates);
                srcPass.take(from, candidates.src, takeSrc, srcReached);
                hrefPass.take(from, candidates.href, takeHref, hrefReached);
            });
    } else {
        StartQueue hrefStarts(source.size() / 4 + 1); // "href" cannot overlap itself
        sideBySide(
            threads,
            [&] {
                struct Closer {
                    StartQueue &queue;
                    ~Closer() { queue.close(); } // also when the pass throws
                } closer{hrefStarts};
                Candidates candidates(room);
                // All of the text: the "HREF" pass may need what the "SRC" one passes over.
                forEachSlice(
                    source, [] { return std::size_t(0); },
                    [&](std::size_t from, std::size_t limit) {
                        findCandidates(source, from, limit, candidates);
                        hrefStarts.push(from, {candidates.href.begin(), candidates.href.end()});
                        srcPass.take(from, candidates.src, takeSrc, srcReached);
                    });
            },
            [&] {
                hrefStarts.takeAll(
                    [&](std::span<const std::uint32_t> starts) { hrefPass.take(0, starts, takeHref, hrefReached); });
            });
    }
    if (progress)
        hrefFigures.tellAll(progress);
}

/// findLinks() with each value's hash and'ed with `hashMask`.
LinkViews findLinks(TextView source, char apostrophe, const ProgressSink &progress, Threads threads,
                    std::uint64_t hashMask, bool doubleByte = true)
{
    const HashKey &key = HashKey::ofProcess();
    const ScratchReuse reuse;           // the list takes the pages of the duplicate test's entries
    if (source.size() >= 0xFFFFFFFFu) { // beyond 32-bit offsets, which the second thread is handed
        LinkViews src;
        LinkViews href;
        runPasses(
            source, apostrophe, progress, Threads::one, [&src](TextView value) { src.push_back(value); },
            [&href](TextView value) { href.push_back(value); }, doubleByte);
        return keepFirstOfEach(std::move(src), href, key);
    }
    ValueList src;
    ValueList href;
    RecentValues srcRecent(source.data(), source.data() + source.size());
    RecentValues hrefRecent(source.data(), source.data() + source.size());
    const auto add = [source, hashMask, key = key](ValueList &values, RecentValues &recent, TextView value) {
        const Value added{hashValue(value, source.data() + source.size(), key) & hashMask,
                          static_cast<std::uint32_t>(value.data() - source.data()),
                          static_cast<std::uint32_t>(value.size())};
        if (!recent.repeats(added))
            values.add(added);
    };
    runPasses(
        source, apostrophe, progress, threads, [&](TextView value) { add(src, srcRecent, value); },
        [&](TextView value) { add(href, hrefRecent, value); }, doubleByte);
    return keepFirstOfEach(source, src, href, threads);
}

} // namespace

LinkViews findLinks(TextView source, char apostrophe, const ProgressSink &progress, PageEncoding encoding)
{
    const Threads threads = source.size() >= kTwoThreadsMinimum && usableCores() >= 2 ? Threads::two : Threads::one;
    return findLinks(source, apostrophe, progress, threads, ~std::uint64_t(0), encoding == PageEncoding::ShiftJis);
}

LinkViews detail::findLinksWith(TextView source, char apostrophe, const ProgressSink &progress, bool twoThreads,
                                int hashBits)
{
    return findLinks(source, apostrophe, progress, twoThreads ? Threads::two : Threads::one,
                     hashBits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << hashBits) - 1);
}

} // namespace linkgrab

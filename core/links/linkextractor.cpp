// SPDX-License-Identifier: MIT
// The run, in outline. The text is swept for both keywords at once, a slice
// at a time (keywordsweep); each pass takes its occurrences from the starts
// of a slice while the slice is in the cache (keywordpass, valuereader),
// hashes each value it may list (valuehash) and keeps its place in a list
// of its own (duplicatetest); the figures are counted as the passes go
// (progress). Last the first of each set of equal values is kept
// (duplicatetest), the figures still owed being told meanwhile. On a large
// text the "HREF" pass runs on a second thread, fed through a queue
// (startqueue, sidebyside).
#include "core/links/linkextractor.h"
#include "core/links/linkextractor_internal.h"

#include "core/links/extractor/duplicatetest.h"
#include "core/links/extractor/keywordpass.h"
#include "core/links/extractor/keywordsweep.h"
#include "core/links/extractor/progress.h"
#include "core/links/extractor/startqueue.h"
#include "core/links/extractor/valuehash.h"
#include "core/support/sidebyside.h"

#include <algorithm>
#include <cstdint>
#include <functional>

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
/// it 32-bit offsets: a source of less than 4 GiB). The "SRC" figures go to
/// `progress`; the "HREF" ones, which come after all of them, are counted in
/// `hrefFigures`.
template<typename TakeSrc, typename TakeHref>
void runPasses(TextView source, char apostrophe, const ProgressSink &progress, Threads threads, TakeSrc &&takeSrc,
               TakeHref &&takeHref, bool doubleByte, CountedFigures &hrefFigures)
{
    const auto size = static_cast<std::int64_t>(source.size());
    Figures srcFigureOf(size, 0);
    Figures hrefFigureOf(size, 1);
    FigureRuns srcFigures(progress);
    const auto srcReached = [&](std::size_t pos) {
        if (progress)
            srcFigures.add(srcFigureOf.at(pos));
    };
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
    srcFigures.flush();
}

/// Adds `value`, a view into `source` (less than 4 GiB), to the values of its
/// pass unless it repeats one the pass has just had.
void addValue(ValueList &values, RecentValues &recent, TextView source, TextView value, const ValueHash &hash)
{
    const Value added{static_cast<std::uint32_t>(value.data() - source.data()),
                      static_cast<std::uint32_t>(value.size())};
    const std::uint64_t hashed = hash(source, added);
    if (!recent.repeats(added, hashed))
        values.add(added, hashed);
}

/// The threads a run over `source` shares its work with.
Threads threadsFor(TextView source)
{
    return source.size() >= kTwoThreadsMinimum && usableCores() >= 2 ? Threads::two : Threads::one;
}

/// findLinks() with each value's hash and'ed with `hashMask`.
LinkViews findLinks(TextView source, char apostrophe, const ProgressSink &progress, Threads threads,
                    std::uint64_t hashMask, bool doubleByte = true)
{
    const ValueHash hash{HashKey::ofProcess(), hashMask};
    const ScratchReuse reuse;           // the list takes the pages of the duplicate test's entries
    if (source.size() >= 0xFFFFFFFFu) { // beyond 32-bit offsets, which the second thread is handed
        LinkViews src;
        LinkViews href;
        CountedFigures hrefFigures;
        runPasses(
            source, apostrophe, progress, Threads::one, [&src](TextView value) { src.push_back(value); },
            [&href](TextView value) { href.push_back(value); }, doubleByte, hrefFigures);
        if (progress)
            hrefFigures.tellAll(progress);
        return keepFirstOfEach(std::move(src), href, hash.key);
    }
    ValueList src;
    ValueList href;
    RecentValues srcRecent(source.data(), source.data() + source.size());
    RecentValues hrefRecent(source.data(), source.data() + source.size());
    const auto add = [source, &hash](ValueList &values, RecentValues &recent, TextView value) {
        addValue(values, recent, source, value, hash);
    };
    CountedFigures hrefFigures;
    runPasses(
        source, apostrophe, progress, threads, [&](TextView value) { add(src, srcRecent, value); },
        [&](TextView value) { add(href, hrefRecent, value); }, doubleByte, hrefFigures);
    // The "HREF" figures are told while the values are spread.
    const auto tellHrefFigures = [&] { hrefFigures.tellAll(progress); };
    return keepFirstOfEach(source, src, href, hash, threads,
                           progress ? std::function<void()>(tellHrefFigures) : std::function<void()>());
}

} // namespace

// Time stays linear whatever the text: the duplicate test hashes with a key
// drawn once per process, which no text can know, so unequal values meet in
// its tables only by chance.
LinkViews findLinks(TextView source, char apostrophe, const ProgressSink &progress, PageEncoding encoding)
{
    return findLinks(source, apostrophe, progress, threadsFor(source), ~std::uint64_t(0),
                     encoding == PageEncoding::ShiftJis);
}

namespace {

/// Where each occurrence of a pass ended, kept until the text's length gives
/// their figures: each as its distance from the one before, seven bits a
/// byte, so that a page of occurrences a few bytes apart costs a byte each.
class PositionLog {
public:
    void add(std::size_t pos)
    {
        std::size_t step = pos - m_last;
        m_last = pos;
        for (; step >= 0x80; step >>= 7)
            m_bytes.push_back(static_cast<unsigned char>(step | 0x80));
        m_bytes.push_back(static_cast<unsigned char>(step));
    }

    /// Calls `f` with each position added, in order.
    template<typename F>
    void forEach(F &&f) const
    {
        std::size_t pos = 0;
        std::size_t step = 0;
        unsigned shift = 0;
        for (const unsigned char byte : m_bytes) {
            step |= std::size_t(byte & 0x7F) << shift;
            if (byte & 0x80) {
                shift += 7;
                continue;
            }
            pos += step;
            f(pos);
            step = 0;
            shift = 0;
        }
    }

private:
    ScratchVector<unsigned char> m_bytes;
    std::size_t m_last = 0;
};

/// Bytes at the end of a growing text in which no keyword is looked for yet:
/// a keyword, the four bytes after it and the four after an "=" fit in them.
constexpr std::size_t kGrowingMargin = 16;

} // namespace

/// The passes of a run that follows a growing text, one thread doing both
/// over each slice. A pass that stops at an occurrence its bytes do not
/// decide yet falls behind: the sweep goes on for the other, and the one
/// behind later catches up alone, from where it stopped.
struct LinkRunAhead::State {
    State(char apostrophe, bool doubleByte)
        : hash{HashKey::ofProcess()}
        , srcPass(TextView(), apostrophe, "src", doubleByte)
        , hrefPass(TextView(), apostrophe, "href", doubleByte)
        , srcRecent(nullptr, nullptr)
        , hrefRecent(nullptr, nullptr)
        , candidates(0)
    {
    }

    void extend(TextView longer)
    {
        // Room for the starts of a slice, or of the whole text while it is shorter.
        if (room < kSlice && longer.size() > room) {
            room = std::min(kSlice, std::max(2 * room, longer.size()));
            candidates = Candidates(room);
        }
        text = longer;
        srcPass.extend(longer);
        hrefPass.extend(longer);
        srcRecent.extend(longer.data(), longer.data() + longer.size());
        hrefRecent.extend(longer.data(), longer.data() + longer.size());
    }

    /// Hands both passes the keyword starts before `end`; with `kGrowing`,
    /// `end` leaves kGrowingMargin bytes of the text after it.
    template<bool kGrowing, typename SrcReached, typename HrefReached>
    void sweepTo(std::size_t end, SrcReached &&srcReached, HrefReached &&hrefReached)
    {
        const auto takeSrc = [this](TextView value) { addValue(src, srcRecent, text, value, hash); };
        const auto takeHref = [this](TextView value) { addValue(href, hrefRecent, text, value, hash); };
        // A pass behind tries again once the text has grown by a slice (or
        // doubled, while shorter): a value left open long is not looked at
        // again for every few bytes.
        if (srcBehind && (!kGrowing || text.size() >= srcRetry))
            stalled(srcBehind, srcRetry, !catchUp<kGrowing>(srcPass, candidates.src, takeSrc, srcReached));
        if (hrefBehind && (!kGrowing || text.size() >= hrefRetry))
            stalled(hrefBehind, hrefRetry, !catchUp<kGrowing>(hrefPass, candidates.href, takeHref, hrefReached));
        while (swept < end && !(srcBehind && hrefBehind)) {
            const std::size_t limit = std::min(swept + room, end);
            const std::size_t from =
                std::max(swept, std::min(srcBehind ? end : srcPass.position(), hrefBehind ? end : hrefPass.position()));
            if (from < limit) {
                findCandidates(text, from, limit, candidates);
                if (!srcBehind)
                    stalled(srcBehind, srcRetry, !srcPass.take<kGrowing>(from, candidates.src, takeSrc, srcReached));
                if (!hrefBehind)
                    stalled(hrefBehind, hrefRetry,
                            !hrefPass.take<kGrowing>(from, candidates.href, takeHref, hrefReached));
            }
            swept = limit;
        }
    }

    /// How far both passes have taken the text: a pass that is not behind
    /// has taken every occurrence the sweep has handed it.
    std::size_t reached() const
    {
        return std::min(srcBehind ? srcPass.position() : swept, hrefBehind ? hrefPass.position() : swept);
    }

    /// Notes whether a pass is behind, and when it tries again.
    void stalled(bool &behind, std::size_t &retry, bool stopped)
    {
        behind = stopped;
        if (stopped)
            retry = text.size() + std::min(kSlice, text.size());
    }

    /// Takes the occurrences of one pass from where it stopped up to where
    /// the sweep has reached; true when it got there.
    template<bool kGrowing, typename Take, typename Reached>
    bool catchUp(KeywordPass &pass, const Starts &starts, Take &&take, Reached &&reached)
    {
        for (std::size_t cursor = pass.position(); cursor < swept;) {
            const std::size_t limit = std::min(cursor + room, swept);
            const std::size_t from = std::max(cursor, pass.position());
            if (from < limit) {
                findCandidates(text, from, limit, candidates);
                if (!pass.take<kGrowing>(from, starts, take, reached))
                    return false;
            }
            cursor = limit;
        }
        return true;
    }

    const ValueHash hash;
    TextView text;
    KeywordPass srcPass;
    KeywordPass hrefPass;
    ValueList src;
    ValueList href;
    RecentValues srcRecent;
    RecentValues hrefRecent;
    std::size_t room = 0; // of `candidates`
    Candidates candidates;
    PositionLog srcEnds;
    PositionLog hrefEnds;
    std::size_t swept = 0; // keyword starts before it have been handed to the passes not behind
    bool srcBehind = false;
    bool hrefBehind = false;
    std::size_t srcRetry = 0; // the text's size at which a pass behind tries again
    std::size_t hrefRetry = 0;
};

LinkRunAhead::LinkRunAhead(char apostrophe, PageEncoding encoding)
    : m_apostrophe(apostrophe)
    , m_encoding(encoding)
{
}

LinkRunAhead::~LinkRunAhead() = default;
LinkRunAhead::LinkRunAhead(LinkRunAhead &&) noexcept = default;
LinkRunAhead &LinkRunAhead::operator=(LinkRunAhead &&) noexcept = default;

void LinkRunAhead::follow(TextView textSoFar) noexcept
{
    if (m_failed)
        return;
    try {
        if (textSoFar.size() >= 0xFFFFFFFFu) { // beyond 32-bit offsets: left to finish()
            m_failed = true;
            return;
        }
        if (!m_state)
            m_state = std::make_unique<State>(m_apostrophe, m_encoding == PageEncoding::ShiftJis);
        State &state = *m_state;
        state.extend(textSoFar);
        const std::size_t end = textSoFar.size() > kGrowingMargin ? textSoFar.size() - kGrowingMargin : 0;
        state.sweepTo<true>(
            end, [&state](std::size_t pos) { state.srcEnds.add(pos); },
            [&state](std::size_t pos) { state.hrefEnds.add(pos); });
    } catch (...) {
        m_failed = true;
    }
    if (m_failed)
        m_state.reset();
}

LinkViews LinkRunAhead::finish(TextView text, const ProgressSink &progress)
{
    const std::unique_ptr<State> state = std::move(m_state);
    // Where nothing was followed, or the run fell so far behind that the
    // rest on one thread would take longer than all of it on two, the whole
    // text is read again.
    const bool ahead = state && !m_failed && text.size() < 0xFFFFFFFFu && text.size() >= state->text.size()
        && (threadsFor(text) == Threads::one || state->reached() >= text.size() / 2);
    if (!ahead)
        return findLinks(text, m_apostrophe, progress, m_encoding);
    const ScratchReuse reuse;
    state->extend(text);
    // The rest is taken first, its positions logged as those before it were,
    // so that the figures are told while the values are spread.
    state->sweepTo<false>(
        text.size(), [&run = *state](std::size_t pos) { run.srcEnds.add(pos); },
        [&run = *state](std::size_t pos) { run.hrefEnds.add(pos); });
    const auto tellFigures = [&] {
        const auto size = static_cast<std::int64_t>(text.size());
        Figures srcFigureOf(size, 0);
        Figures hrefFigureOf(size, 1);
        FigureRuns srcFigures(progress);
        state->srcEnds.forEach([&](std::size_t pos) { srcFigures.add(srcFigureOf.at(pos)); });
        srcFigures.flush();
        FigureRuns hrefFigures(progress);
        state->hrefEnds.forEach([&](std::size_t pos) { hrefFigures.add(hrefFigureOf.at(pos)); });
        hrefFigures.flush();
        state->srcEnds = PositionLog();
        state->hrefEnds = PositionLog();
    };
    return keepFirstOfEach(text, state->src, state->href, state->hash, threadsFor(text),
                           progress ? std::function<void()>(tellFigures) : std::function<void()>());
}

LinkViews detail::findLinksWith(TextView source, char apostrophe, const ProgressSink &progress, bool twoThreads,
                                int hashBits)
{
    return findLinks(source, apostrophe, progress, twoThreads ? Threads::two : Threads::one,
                     hashBits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << hashBits) - 1);
}

} // namespace linkgrab

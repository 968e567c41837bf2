// SPDX-License-Identifier: MIT
#include "linkextractor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <atomic>
#include <future>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_set>

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace linkgrab {

namespace {

constexpr std::size_t kWindow = 4;

/// What each pass of a run writes as it goes begins a cache line of its own:
/// when the passes run on two threads, a line both wrote to would move between
/// the cores at nearly every step.
constexpr std::size_t kCacheLine = 64;

/// Keeps the compiler from reasoning about `value`, so that it computes with
/// it rather than branching on it where the branch would be unpredictable.
template<typename T>
inline void hideFromOptimizer(T &value)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(value));
#else
    (void)value;
#endif
}

/// The keyword test on one byte: folding with 0x20 maps only 'X' and 'x' onto
/// 'x', so it is exact for the letters of the keywords.
inline bool foldedEquals(unsigned char byte, char lower)
{
    return (byte | 0x20) == static_cast<unsigned char>(lower);
}

/// Starts of one keyword in a stretch of at most `capacity` bytes, relative
/// to the stretch: room for all of them, so adding checks nothing.
class Starts {
public:
    explicit Starts(std::size_t capacity)
        : m_starts(capacity + kSpare)
        , m_end(m_starts.data())
    {
    }

    void clear() { m_end = m_starts.data(); }
    void add(std::uint32_t start) { *m_end++ = start; }
    /// Adds `start` when `taken`, without a branch on it: there is room either way.
    void addIf(std::uint32_t start, bool taken)
    {
        *m_end = start;
        m_end += taken;
    }
    const std::uint32_t *begin() const { return m_starts.data(); }
    const std::uint32_t *end() const { return m_end; }

private:
    static constexpr std::size_t kSpare = 1; // for addIf
    ScratchVector<std::uint32_t> m_starts;
    std::uint32_t *m_end;
};

/// Offsets of the keywords "src" and "href" (any ASCII letter case) that
/// begin in one stretch of the text, in increasing order.
struct Candidates {
    explicit Candidates(std::size_t capacity)
        : src(capacity)
        , href(capacity)
    {
    }

    /// Adds the start at `at` + each set bit of `mask` (bit 0: `at`, as
    /// `base` in the stretch) to the list of its keyword. The bytes at each
    /// are "s" or "h" and then "r" in any case, and four of them can be read.
    void addEach(const unsigned char *data, std::size_t at, std::uint32_t base, std::uint64_t mask)
    {
        // Each is one keyword or neither: the third and fourth bytes tell,
        // and which one it is varies from start to start.
        for (; mask != 0; mask &= mask - 1) {
            const auto offset = static_cast<unsigned>(std::countr_zero(mask));
            std::uint32_t word;
            std::memcpy(&word, data + at + offset, 4);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap32(word);
            word |= 0x20202020u;
            src.addIf(base + offset, (word & 0xFFFFFFu) == kSrcWord);
            href.addIf(base + offset, word == kHrefWord);
        }
    }

    Starts src;
    Starts href;

private:
    static constexpr std::uint32_t kSrcWord = 's' | 'r' << 8 | 'c' << 16;
    static constexpr std::uint32_t kHrefWord = 'h' | 'r' << 8 | 'e' << 16 | std::uint32_t('f') << 24;
};

#if defined(__x86_64__)
/// findCandidates() 64 starts at a time, for processors with AVX2 (which all
/// have BMI): whole blocks whose bytes lie in the text; returns where it
/// stopped.
__attribute__((target("avx2,bmi"))) std::size_t findCandidatesAvx2(const unsigned char *data, std::size_t from,
                                                                   std::size_t end, Candidates &out)
{
    const __m256i fold = _mm256_set1_epi8(0x20);
    const __m256i s = _mm256_set1_epi8('s');
    const __m256i h = _mm256_set1_epi8('h');
    const __m256i r = _mm256_set1_epi8('r');
#define LINKGRAB_AT(pos) \
    _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + (pos))), fold)
    std::size_t i = from;
    for (; i + 64 <= end; i += 64) {
        std::uint64_t starts = 0; // "sr" or "hr", in any case
        for (int half = 0; half < 2; ++half) {
            const std::size_t at = i + 32 * half;
            const __m256i first = LINKGRAB_AT(at);
            const __m256i second = _mm256_cmpeq_epi8(LINKGRAB_AT(at + 1), r);
            const __m256i either = _mm256_or_si256(_mm256_cmpeq_epi8(first, s), _mm256_cmpeq_epi8(first, h));
            starts |= std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(either, second))))
                << (32 * half);
        }
        out.addEach(data, i, static_cast<std::uint32_t>(i - from), starts);
    }
#undef LINKGRAB_AT
    return i;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#endif

/// Fills `out` with the keyword starts in [from, limit) (limit - from within
/// the room of `out`). A keyword must end within the text.
void findCandidates(TextView text, std::size_t from, std::size_t limit, Candidates &out)
{
    out.src.clear();
    out.href.clear();
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    // Blocks read up to 3 bytes past their last start.
    const std::size_t blockLimit = size >= 3 ? std::min(limit, size - 3) : 0;
    std::size_t i = from;
#if defined(__x86_64__)
    if (kHasAvx2 && i < blockLimit)
        i = findCandidatesAvx2(data, i, blockLimit, out);
#endif
#if defined(__SSE2__)
    const __m128i fold = _mm_set1_epi8(0x20);
    const auto at = [&](std::size_t pos) {
        return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos)), fold);
    };
    for (; i + 16 <= blockLimit; i += 16) {
        const __m128i first = at(i);
        const __m128i second = _mm_cmpeq_epi8(at(i + 1), _mm_set1_epi8('r'));
        const __m128i either =
            _mm_or_si128(_mm_cmpeq_epi8(first, _mm_set1_epi8('s')), _mm_cmpeq_epi8(first, _mm_set1_epi8('h')));
        out.addEach(data, i, static_cast<std::uint32_t>(i - from),
                    static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(either, second))));
    }
#endif
    for (; i < limit; ++i) {
        const auto base = static_cast<std::uint32_t>(i - from);
        if (i + 3 <= size && foldedEquals(data[i], 's') && foldedEquals(data[i + 1], 'r')
            && foldedEquals(data[i + 2], 'c'))
            out.src.add(base);
        if (i + 4 <= size && foldedEquals(data[i], 'h') && foldedEquals(data[i + 1], 'r')
            && foldedEquals(data[i + 2], 'e') && foldedEquals(data[i + 3], 'f'))
            out.href.add(base);
    }
}

/// The (up to) four bytes of a text at one position, as one word with the
/// first byte lowest; `lanes` has bit 7 set in the byte lanes that lie in the
/// text.
struct Window {
    std::uint32_t bytes = 0;
    std::uint32_t lanes = 0;

    /// Offset of the first `byte` in the window, or kWindow when none.
    unsigned first(char byte) const
    {
        // A lane holding `byte` turns zero. Subtracting 1 from each lane sets
        // bit 7 of the zero lanes; a borrow only runs upward, into later
        // lanes, so the lowest lane flagged is exact.
        // Bit 32 stands for "none" and keeps the count from branching on zero.
        const std::uint32_t x = bytes ^ (0x01010101u * static_cast<unsigned char>(byte));
        const std::uint64_t hits = (x - 0x01010101u) & ~x & lanes;
        return static_cast<unsigned>(std::countr_zero(hits | std::uint64_t(1) << 32)) / 8;
    }
};

/// windowAt() where fewer than kWindow bytes are left.
[[gnu::noinline]] Window windowNearEnd(TextView text, std::size_t pos)
{
    Window window;
    for (std::size_t i = 0; pos + i < text.size(); ++i) {
        window.bytes |= std::uint32_t(static_cast<unsigned char>(text[pos + i])) << (8 * i);
        window.lanes |= 0x80u << (8 * i);
    }
    return window;
}

/// The window at `pos`. It and nearFirst() run two and one times per
/// occurrence: inlined, with the rare end of the text out of line.
[[gnu::always_inline]] inline Window windowAt(TextView text, std::size_t pos)
{
    if (pos + kWindow > text.size()) [[unlikely]]
        return windowNearEnd(text, pos);
    Window window;
    std::memcpy(&window.bytes, text.data() + pos, kWindow);
    if constexpr (std::endian::native == std::endian::big)
        window.bytes = __builtin_bswap32(window.bytes);
    window.lanes = 0x80808080u;
    return window;
}

/// How far a delimiter is looked for right behind a value's start before the
/// searches that may run to the end of the text take over.
constexpr std::size_t kNear = 64;

/// Offset of the first `a` or `b` among the kNear bytes at `from`; npos when
/// there is none among them or fewer bytes are left.
[[gnu::always_inline]] inline std::size_t nearFirst(TextView text, std::size_t from, char a, char b)
{
#if defined(__SSE2__)
    if (text.size() - from < kNear)
        return TextView::npos;
    const auto *data = reinterpret_cast<const __m128i *>(text.data() + from);
    const __m128i wantA = _mm_set1_epi8(a);
    const __m128i wantB = _mm_set1_epi8(b);
    const auto hitsIn = [&](int chunk) {
        const __m128i bytes = _mm_loadu_si128(data + chunk);
        return std::uint64_t(static_cast<std::uint16_t>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, wantA), _mm_cmpeq_epi8(bytes, wantB)))));
    };
    const std::uint64_t hits = hitsIn(0) | hitsIn(1) << 16 | hitsIn(2) << 32 | hitsIn(3) << 48;
    return hits != 0 ? from + static_cast<std::size_t>(std::countr_zero(hits)) : TextView::npos;
#else
    (void)text, (void)from, (void)a, (void)b;
    return TextView::npos;
#endif
}

/// Forward search for one byte over starts that never go back. A search that
/// starts within the stretch a former one covered reuses its answer, so all
/// searches of a run together read each byte at most once.
class ByteFinder {
public:
    ByteFinder(TextView text, char byte)
        : m_text(text)
        , m_byte(byte)
    {
    }

    /// First offset >= from holding the byte; text.size() when there is none.
    std::size_t next(std::size_t from)
    {
        if (from >= m_from && from <= m_found)
            return m_found;
        m_from = from;
        const void *hit = std::memchr(m_text.data() + from, m_byte, m_text.size() - from);
        m_found = hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - m_text.data()) : m_text.size();
        return m_found;
    }

private:
    TextView m_text;
    char m_byte;
    std::size_t m_from = TextView::npos; // no search yet
    std::size_t m_found = 0;
};

/// The delimiter searches of one run; the value rules after an "=".
class ValueReader {
public:
    ValueReader(TextView source, char apostrophe)
        : m_source(source)
        , m_apostrophe(apostrophe)
        , m_quotes(source, '"')
        , m_apostrophes(source, apostrophe)
        , m_blanks(source, ' ')
        , m_greaters(source, '>')
    {
    }

    /// Reads the value after the "=" at `eq`. Sets `begin` to where the
    /// remaining text then begins, which is where the value starts. Returns the
    /// value's end, or npos when a bare value has no delimiter after it.
    /// Runs for nearly every occurrence: inlined, it saves a call's spills.
    [[gnu::always_inline]] std::size_t read(std::size_t eq, std::size_t &begin)
    {
        // The value opens after the first double quote among the four bytes
        // after the "=", else after the first apostrophe there, else after
        // the first blank there, else right after the "=". Which one it is
        // varies from value to value, so it is chosen by masks, not by branch.
        const std::size_t pos = eq + 1;
        const Window window = windowAt(m_source, pos);
        const unsigned quote = window.first('"');
        const unsigned apostrophe = window.first(m_apostrophe);
        // All ones for the kind of value it is, zero for the others.
        unsigned quoted = 0u - (quote < kWindow);
        hideFromOptimizer(quoted); // or the compiler would branch on it
        const unsigned apostrophed = ~quoted & (0u - (apostrophe < kWindow));
        const unsigned bare = ~(quoted | apostrophed);
        const unsigned open = (quote & quoted) | (apostrophe & apostrophed) | (window.first(' ') & bare);
        begin = pos + (open + 1) * (open < kWindow);
        const auto apostropheByte = static_cast<unsigned char>(m_apostrophe);
        const unsigned closer = ('"' & quoted) | (apostropheByte & apostrophed) | (' ' & bare);
        const unsigned otherCloser = ('"' & quoted) | (apostropheByte & apostrophed) | ('>' & bare);
        if (const std::size_t end =
                nearFirst(m_source, begin, static_cast<char>(closer), static_cast<char>(otherCloser));
            end != TextView::npos)
            return end;

        if (!bare) { // up to the next such quote, or empty without one
            const std::size_t end = (quoted ? m_quotes : m_apostrophes).next(begin);
            return end == m_source.size() ? begin : end;
        }
        const std::size_t end = std::min(m_blanks.next(begin), m_greaters.next(begin));
        return end == m_source.size() ? TextView::npos : end;
    }

private:
    TextView m_source;
    char m_apostrophe;
    ByteFinder m_quotes;
    ByteFinder m_apostrophes;
    ByteFinder m_blanks;
    ByteFinder m_greaters;
};

/// Eight bytes as a word, the first lowest.
inline std::uint64_t wordAt(const char *data)
{
    std::uint64_t word;
    std::memcpy(&word, data, 8);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

/// The 128-bit product of two words folded to 64 bits.
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

/// Masks that keep the first `size` (<= 32) bytes of four words read from
/// one place: `size` bytes of 0xFF, then zeros.
inline const char *keptBytes(std::size_t size)
{
    static constexpr unsigned char kKeep[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return reinterpret_cast<const char *>(kKeep) + 32 - size;
}

/// Whether the `size` bytes at `a` and at `b`, both in a text ending at
/// `textEnd`, are the same; short ones are compared as four masked words.
inline bool sameBytes(const char *a, const char *b, std::size_t size, const char *textEnd)
{
    if (size <= 32 && textEnd - a >= 32 && textEnd - b >= 32) {
        const char *keep = keptBytes(size);
        std::uint64_t differ = 0;
        for (std::size_t i = 0; i < 32; i += 8)
            differ |= (wordAt(a + i) ^ wordAt(b + i)) & wordAt(keep + i);
        return differ == 0;
    }
    return std::memcmp(a, b, size) == 0;
}

constexpr std::uint64_t kHashKeys[4] = {0x9E3779B97F4A7C15u, 0xD6E8FEB86659FD93u, 0xA0761D6478BD642Fu,
                                        0xE7037ED1A0B428DBu};

/// hashValue() of a value of up to 32 bytes whose 32 bytes from its start
/// can be read.
inline std::uint64_t hashShortValue(const char *data, std::size_t size)
{
    const char *keep = keptBytes(size);
    return mix((wordAt(data) & wordAt(keep)) ^ kHashKeys[0], (wordAt(data + 8) & wordAt(keep + 8)) ^ kHashKeys[1])
        ^ mix((wordAt(data + 16) & wordAt(keep + 16)) ^ kHashKeys[2],
              (wordAt(data + 24) & wordAt(keep + 24)) ^ kHashKeys[3] ^ size);
}

/// hashValue() of the values it does not take in one go.
[[gnu::noinline]] std::uint64_t hashOtherValue(TextView value)
{
    const char *data = value.data();
    const std::size_t size = value.size();
    if (size <= 32) { // near the end of the text: read from a copy
        char copy[32] = {};
        std::memcpy(copy, data, size);
        return hashShortValue(copy, size);
    }
    std::uint64_t hash = size * kHashKeys[2];
    for (std::size_t i = 0; size - i > 32; i += 32)
        hash = mix(wordAt(data + i) ^ kHashKeys[0], wordAt(data + i + 8) ^ kHashKeys[1] ^ hash)
            ^ mix(wordAt(data + i + 16) ^ kHashKeys[2], wordAt(data + i + 24) ^ kHashKeys[3]);
    const char *last = data + size - 32; // overlapping the bytes before
    return mix(wordAt(last) ^ kHashKeys[0], wordAt(last + 8) ^ kHashKeys[1] ^ hash)
        ^ mix(wordAt(last + 16) ^ kHashKeys[2], wordAt(last + 24) ^ kHashKeys[3]);
}

/// 64-bit hash of a value that lies in a text ending at `textEnd`: of its
/// bytes alone, wherever it lies. A value of up to 32 bytes is read as four
/// words, the bytes past its end masked off, without a branch on its size.
inline std::uint64_t hashValue(TextView value, const char *textEnd)
{
    if (value.size() <= 32 && textEnd - value.data() >= 32) [[likely]]
        return hashShortValue(value.data(), value.size());
    return hashOtherValue(value);
}

/// One pass of the run for one keyword, taken in slices.
class alignas(kCacheLine) KeywordPass {
public:
    KeywordPass(TextView source, char apostrophe, TextView keyword)
        : m_source(source)
        , m_keyword(keyword)
        , m_reader(source, apostrophe)
    {
    }

    /// Where the remaining text begins.
    std::size_t position() const { return m_pos; }

    /// Takes the occurrences that begin at `from` + each of `starts` (in
    /// increasing order) and not in a stretch already taken, calling `found`
    /// with each value the list may take (normalised, not beginning with "#")
    /// and then `reached` with where the remaining text begins.
    template<typename Range, typename Found, typename Reached>
    void take(std::size_t from, const Range &starts, Found &&found, Reached &&reached)
    {
        for (const std::uint32_t start : starts) {
            const std::size_t match = from + start;
            if (match < m_pos)
                continue;
            m_pos = match + m_keyword.size();
            if (const unsigned eq = windowAt(m_source, m_pos).first('='); eq < kWindow) {
                std::size_t begin = 0;
                const std::size_t end = m_reader.read(m_pos + eq, begin);
                m_pos = begin;
                if (end != TextView::npos) {
                    // One "/" goes at each end, a trailing one only when it is
                    // a character of its own rather than the second byte of one.
                    const char *data = m_source.data();
                    std::size_t first = begin;
                    std::size_t last = end;
                    if (first < last) {
                        first += data[first] == '/';
                        unsigned trailing = first < last && data[last - 1] == '/';
                        const bool afterLeadByte =
                            last - first >= 2 && isLeadByte(static_cast<unsigned char>(data[last - 2]));
                        if (trailing & afterLeadByte) [[unlikely]]
                            trailing = endsWithChar(TextView(data + first, last - first), '/');
                        hideFromOptimizer(trailing);
                        last -= trailing;
                    }
                    if (first == last || data[first] != '#')
                        found(TextView(data + first, last - first));
                    m_pos += last - first;
                }
            }
            reached(m_pos);
        }
    }

private:
    TextView m_source;
    TextView m_keyword;
    ValueReader m_reader;
    std::size_t m_pos = 0; // where the remaining text begins
};

/// Whether a run shares its work with a second thread.
enum class Threads { one, two };

/// Runs `here` on this thread and `there` on the same one after it, or side
/// by side on a second one; returns when both have ended, with the exception
/// of either if one threw (`here`'s when both did). Where no thread can be
/// started, the two run one after the other.
template<typename Here, typename There>
void sideBySide(Threads threads, Here &&here, There &&there)
{
    std::future<void> other;
    if (threads == Threads::two) {
        try {
            other = std::async(std::launch::async, [&there] { there(); });
        } catch (const std::system_error &) {
            // none to be had: both run here, below
        }
    }
    if (!other.valid()) {
        here();
        there();
        return;
    }
    try {
        here();
    } catch (...) {
        other.wait();
        throw;
    }
    other.get();
}

/// Keyword starts (offsets in the text) that one thread hands to another in
/// order, written once each into room for all of them. The counter of those
/// ready, with a flag for the last, is the only state the two share.
class StartQueue {
public:
    explicit StartQueue(std::size_t capacity)
        : m_starts(capacity)
    {
    }

    /// Hands over `from` + each of `starts`.
    void push(std::size_t from, const Starts &starts)
    {
        for (const std::uint32_t start : starts)
            m_starts[m_pushed++] = static_cast<std::uint32_t>(from + start);
        m_ready.store(m_pushed, std::memory_order_release);
        m_ready.notify_one();
    }

    /// Says that no more will come. Must be called, or takeAll() never returns.
    void close()
    {
        m_ready.store(m_pushed | kClosed, std::memory_order_release);
        m_ready.notify_one();
    }

    /// Calls `take(span)` with each stretch of the starts as they become
    /// ready, until the queue is closed.
    template<typename Take>
    void takeAll(Take &&take)
    {
        std::size_t taken = 0;
        for (;;) {
            const std::size_t ready = m_ready.load(std::memory_order_acquire);
            const std::size_t count = ready & ~kClosed;
            if (count > taken) {
                take(std::span<const std::uint32_t>(m_starts.data() + taken, count - taken));
                taken = count;
            } else if (ready & kClosed) {
                return;
            } else if (!awaitChange(ready)) {
                m_ready.wait(ready, std::memory_order_acquire);
            }
        }
    }

private:
    /// Looks for a change of the counter from `ready` for a while (some tens
    /// of microseconds, the time the writer takes for a few slices); whether
    /// it came. Sleeping at once would make nearly every hand-over a system
    /// call on both sides.
    bool awaitChange(std::size_t ready) const
    {
        for (int look = 0; look < 4096; ++look) {
            if (m_ready.load(std::memory_order_relaxed) != ready)
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        return false;
    }

    static constexpr std::size_t kClosed = std::size_t(1) << (8 * sizeof(std::size_t) - 1);
    ScratchVector<std::uint32_t> m_starts;
    std::size_t m_pushed = 0; // the writer's own count
    alignas(kCacheLine) std::atomic<std::size_t> m_ready{0};
};

/// A value of a run as an offset into the source (less than 4 GiB), with its
/// hash taken while its bytes are in the cache.
struct Value {
    std::uint64_t hash;
    std::uint32_t start;
    std::uint32_t size;
};

/// Bits of a hash that choose its bucket when values are grouped for the
/// duplicate test (at most).
constexpr int kMaxBucketBits = 12;

/// The values of one pass, in blocks that are never moved: growing copies
/// nothing. Blocks grow from a few kilobytes to 2 MiB, so that a small text
/// takes little memory and a large one whole huge pages. Counts the values by
/// the top bits of their hashes as they come.
class alignas(kCacheLine) ValueList {
public:
    void add(const Value &value)
    {
        if (m_blocks.empty() || m_blocks.back().size() == m_blocks.back().capacity())
            addBlock();
        m_blocks.back().push_back(value);
        ++m_size;
        ++m_counts[value.hash >> (64 - kMaxBucketBits)];
    }

    std::size_t size() const { return m_size; }
    std::size_t count(std::size_t topBits) const { return m_counts[topBits]; }

    /// Calls `f` with each value in order.
    template<typename F>
    void forEach(F &&f) const
    {
        for (const ScratchVector<Value> &block : m_blocks) {
            for (const Value &value : block)
                f(value);
        }
    }

private:
    void addBlock()
    {
        constexpr std::size_t kFirst = 256;
        constexpr std::size_t kLargest = (std::size_t(2) << 20) / sizeof(Value);
        ScratchVector<Value> block;
        block.reserve(m_blocks.empty() ? kFirst : std::min(2 * m_blocks.back().capacity(), kLargest));
        m_blocks.push_back(std::move(block));
    }

    std::vector<ScratchVector<Value>> m_blocks;
    std::size_t m_size = 0;
    std::array<std::uint32_t, std::size_t(1) << kMaxBucketBits> m_counts{};
};

/// A value as the duplicate test groups it.
struct BucketEntry {
    std::uint32_t start; // in the source
    std::uint32_t size;
    std::uint32_t hash; // low half: independent of the bucket bits
    std::uint32_t index; // in the run
};

/// Slots of a bucket's table packed into words: 1 + an entry's place in the
/// bucket in the low half (0: free), the top bits of its half hash above. A
/// bucket of fewer than 65535 entries takes 32-bit words, which halves its
/// table (64 KiB for 4096 entries, within the second-level cache and mostly
/// the first); a larger one 64-bit words.
template<typename Word>
struct PackedSlots {
    static constexpr int kPlaceBits = 4 * sizeof(Word);
    static constexpr Word kPlaceMask = (Word(1) << kPlaceBits) - 1;
    static constexpr std::size_t kMaxEntries = kPlaceMask;

    static Word tag(std::uint32_t hash) { return (Word(hash) << (2 * kPlaceBits - 32)) & ~kPlaceMask; }
};

/// Sets matches[e] to 1 + the place of the first entry before e with the same
/// half hash and size for which `same` holds, or 0 when there is none, and
/// lists in `matched` the places e that have such an entry. The low bits of
/// the half hash choose the slot; the table has room for four times the
/// entries.
template<typename Word, typename Same>
void matchBucket(const BucketEntry *bucket, std::size_t size, std::vector<Word> &slots, std::uint32_t *matches,
                 std::vector<std::uint32_t> &matched, Same &&same)
{
    matched.clear();
    using Slots = PackedSlots<Word>;
    std::size_t capacity = 16;
    while (capacity < 4 * size)
        capacity *= 2;
    const std::size_t mask = capacity - 1;
    slots.assign(capacity, 0);
    for (std::size_t e = 0; e < size; ++e) {
        const BucketEntry entry = bucket[e];
        const Word tag = Slots::tag(entry.hash);
        for (std::size_t at = entry.hash & mask;; at = (at + 1) & mask) {
            Word &slot = slots[at];
            if (slot == 0) {
                slot = tag | static_cast<Word>(e + 1);
                matches[e] = 0;
                break;
            }
            if ((slot & ~Slots::kPlaceMask) == tag) {
                const auto place = static_cast<std::uint32_t>(slot & Slots::kPlaceMask);
                const BucketEntry &seen = bucket[place - 1];
                if (seen.hash == entry.hash && seen.size == entry.size && same(seen, entry)) {
                    matches[e] = place;
                    matched.push_back(static_cast<std::uint32_t>(e));
                    break;
                }
            }
        }
    }
}

/// Marks the first of each set of equal values, all views into `source` (less
/// than 4 GiB), by their place in the run: the "SRC" pass's values, then the
/// "HREF" pass's. The values are first spread over buckets by the top bits of
/// their hashes, keeping their order; each bucket then gets a table small
/// enough for the cache. On a large page a single table would miss the cache
/// at nearly every probe. What remains are the byte comparisons of likely
/// duplicates, which lie anywhere in the source. On two threads each pass's
/// values are spread by a thread of their own, and the threads then share
/// out the buckets.
ScratchVector<unsigned char> markFirsts(TextView source, const ValueList &src, const ValueList &href,
                                        Threads threads)
{
    const std::size_t count = src.size() + href.size();
    const char *const textEnd = source.data() + source.size();
    int bits = 0; // about 4096 values a bucket
    while (bits < kMaxBucketBits && (count >> bits) > 4096)
        ++bits;
    const std::size_t buckets = std::size_t(1) << bits;
    const auto bucketOf = [bits](std::uint64_t hash) {
        return bits == 0 ? std::size_t(0) : static_cast<std::size_t>(hash >> (64 - bits));
    };

    // A bucket holds its "SRC" values, then its "HREF" ones.
    std::vector<std::size_t> starts(buckets + 1, 0);
    std::vector<std::size_t> srcNext(buckets, 0);
    std::vector<std::size_t> hrefNext(buckets, 0);
    for (std::size_t top = 0; top < (std::size_t(1) << kMaxBucketBits); ++top) {
        const std::size_t b = top >> (kMaxBucketBits - bits);
        srcNext[b] += src.count(top);
        hrefNext[b] += href.count(top);
    }
    for (std::size_t b = 0; b < buckets; ++b) {
        starts[b + 1] = starts[b] + srcNext[b] + hrefNext[b];
        hrefNext[b] = starts[b] + srcNext[b];
        srcNext[b] = starts[b];
    }
    ScratchVector<BucketEntry> entries(count);
    const auto spread = [&](const ValueList &values, std::vector<std::size_t> &next, std::uint32_t index) {
        values.forEach([&](const Value &value) {
            entries[next[bucketOf(value.hash)]++] =
                BucketEntry{value.start, value.size, static_cast<std::uint32_t>(value.hash), index++};
        });
    };
    sideBySide(
        threads, [&] { spread(src, srcNext, 0); },
        [&] { spread(href, hrefNext, static_cast<std::uint32_t>(src.size())); });

    const auto sameEntries = [&](const BucketEntry &seen, const BucketEntry &entry) {
        return sameBytes(source.data() + seen.start, source.data() + entry.start, entry.size, textEnd);
    };
    // The buckets go out a few at a time to whichever thread asks: the cores
    // here need not be equally fast.
    constexpr std::size_t kBucketsAtATime = 4;
    std::atomic<std::size_t> nextBucket{0};
    const auto matchBuckets = [&](ScratchVector<unsigned char> &first) {
        std::vector<std::uint32_t> narrowSlots;
        std::vector<std::uint64_t> wideSlots;
        std::vector<std::uint32_t> matches; // per entry of a bucket: 1 + the place of the one it matched, or 0
        std::vector<std::uint32_t> matched; // the places of the entries that matched one before them
        const auto matchOne = [&](std::size_t b) {
            const BucketEntry *bucket = entries.data() + starts[b];
            const std::size_t size = starts[b + 1] - starts[b];
            const auto match = [&](bool compareBytes) {
                const auto same = [&](const BucketEntry &seen, const BucketEntry &entry) {
                    return !compareBytes || sameEntries(seen, entry);
                };
                if (size < PackedSlots<std::uint32_t>::kMaxEntries)
                    matchBucket(bucket, size, narrowSlots, matches.data(), matched, same);
                else
                    matchBucket(bucket, size, wideSlots, matches.data(), matched, same);
            };
            matches.resize(size);
            match(false);
            // Then the bytes of every match. Should a pair differ (their half
            // hashes collide), the bucket is matched again comparing bytes.
            const bool allSame = std::all_of(matched.begin(), matched.end(), [&](std::uint32_t e) {
                return sameEntries(bucket[matches[e] - 1], bucket[e]);
            });
            if (!allSame)
                match(true);
            for (std::size_t e = 0; e < size; ++e)
                first[bucket[e].index] = matches[e] == 0;
        };
        for (std::size_t group = nextBucket.fetch_add(kBucketsAtATime); group < buckets;
             group = nextBucket.fetch_add(kBucketsAtATime)) {
            for (std::size_t b = group; b < std::min(group + kBucketsAtATime, buckets); ++b)
                matchOne(b);
        }
    };
    // Each thread marks in a set of flags of its own: bytes that two threads
    // write at random would keep moving their cache lines between them.
    ScratchVector<unsigned char> first(count, 0);
    ScratchVector<unsigned char> secondFirst(threads == Threads::two ? count : 0, 0);
    sideBySide(
        threads, [&] { matchBuckets(first); }, [&] { matchBuckets(threads == Threads::two ? secondFirst : first); });
    for (std::size_t i = 0; i < secondFirst.size(); ++i)
        first[i] |= secondFirst[i];
    return first;
}

/// The list of a run: the values of the "SRC" pass, then those of the "HREF"
/// pass, each the first time it comes.
LinkViews keepFirstOfEach(TextView source, const ValueList &src, const ValueList &href, Threads threads)
{
    const ScratchVector<unsigned char> first = markFirsts(source, src, href, threads);
    LinkViews links;
    links.reserve(first.size()); // pages never written are never touched
    std::size_t i = 0;
    const auto keepFirsts = [&](const Value &value) {
        if (first[i++])
            links.push_back(source.substr(value.start, value.size));
    };
    src.forEach(keepFirsts);
    href.forEach(keepFirsts);
    return links;
}

/// The list of a run on a source too large for 32-bit offsets.
LinkViews keepFirstOfEach(LinkViews src, const LinkViews &href)
{
    LinkViews links = std::move(src);
    links.insert(links.end(), href.begin(), href.end());
    std::unordered_set<TextView> seen;
    std::erase_if(links, [&seen](TextView value) { return !seen.insert(value).second; });
    return links;
}

/// The progress figure ((k+1)*L - R)*100/(2*L) of pass k at each position
/// of a pass, without a division while the figure stays the same: a figure
/// is at least g exactly when (k*L + pos)*100 >= g*2*L.
class alignas(kCacheLine) Figures {
public:
    Figures(std::int64_t total, std::int64_t k)
        : m_total(total)
        , m_k(k)
    {
    }

    int at(std::size_t pos)
    {
        const auto p = static_cast<std::int64_t>(pos);
        if (p < m_from || p >= m_to) { // positions of a pass never go back: rarely taken
            m_figure = static_cast<int>((m_k * m_total + p) * 100 / (2 * m_total));
            m_from = startOf(m_figure);
            m_to = startOf(m_figure + 1);
        }
        return m_figure;
    }

private:
    /// First position whose figure is at least g (may lie outside the text).
    std::int64_t startOf(std::int64_t g) const
    {
        const std::int64_t scaled = g * 2 * m_total; // the position is ceil(scaled / 100) - k*L
        return (scaled + 99) / 100 - m_k * m_total;
    }

    std::int64_t m_total;
    std::int64_t m_k;
    int m_figure = 0;
    std::int64_t m_from = 0;
    std::int64_t m_to = 0; // empty: the first position computes
};

/// The text is searched for keywords in slices of this size, which the passes
/// then read again from the cache.
constexpr std::size_t kSlice = 64 * 1024;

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
/// may take, in the order of their pass. The text is searched slice by slice
/// for both keywords at once. On one thread the passes then go over each
/// slice side by side, so the second reads it from the cache; on two, the
/// "HREF" pass runs on the second, a little behind the search (which hands it
/// 32-bit offsets: a source of less than 4 GiB).
template<typename TakeSrc, typename TakeHref>
void runPasses(TextView source, char apostrophe, const ProgressSink &progress, Threads threads, TakeSrc &&takeSrc,
               TakeHref &&takeHref)
{
    const auto size = static_cast<std::int64_t>(source.size());
    Figures srcFigureOf(size, 0);
    Figures hrefFigureOf(size, 1);
    const auto srcReached = [&](std::size_t pos) {
        if (progress)
            progress(srcFigureOf.at(pos));
    };
    // The "HREF" figures come after all "SRC" ones. They never go down, so
    // counting each figure keeps the whole sequence.
    alignas(kCacheLine) std::size_t hrefFigures[101] = {};
    const auto hrefReached = [&](std::size_t pos) { ++hrefFigures[hrefFigureOf.at(pos)]; };
    KeywordPass srcPass(source, apostrophe, "src");
    KeywordPass hrefPass(source, apostrophe, "href");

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
        // This thread searches the text and takes the "SRC" starts; the second
        // takes the "HREF" ones as they come, reading the text from the cache
        // the two cores share.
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
                forEachSlice(source, [] { return std::size_t(0); }, [&](std::size_t from, std::size_t limit) {
                    findCandidates(source, from, limit, candidates);
                    hrefStarts.push(from, candidates.href);
                    srcPass.take(from, candidates.src, takeSrc, srcReached);
                });
            },
            [&] {
                hrefStarts.takeAll([&](std::span<const std::uint32_t> starts) {
                    hrefPass.take(0, starts, takeHref, hrefReached);
                });
            });
    }
    if (progress) {
        for (int f = 50; f <= 100; ++f) {
            for (std::size_t n = hrefFigures[f]; n > 0; --n)
                progress(f);
        }
    }
}

/// Cores this process may run on.
unsigned usableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

/// Texts from this size on take a second thread where there is a second core:
/// below it, starting the thread would cost more than it saves.
constexpr std::size_t kTwoThreadsMinimum = std::size_t(4) << 20;

/// findLinks() with each value's hash and'ed with `hashMask`.
LinkViews findLinks(TextView source, char apostrophe, const ProgressSink &progress, Threads threads,
                    std::uint64_t hashMask)
{
    const ScratchReuse reuse; // the list takes the pages of the duplicate test's entries
    if (source.size() >= 0xFFFFFFFFu) { // beyond 32-bit offsets, which the second thread is handed
        LinkViews src;
        LinkViews href;
        runPasses(
            source, apostrophe, progress, Threads::one, [&src](TextView value) { src.push_back(value); },
            [&href](TextView value) { href.push_back(value); });
        return keepFirstOfEach(std::move(src), href);
    }
    ValueList src;
    ValueList href;
    const auto add = [source, hashMask](ValueList &values, TextView value) {
        values.add(Value{hashValue(value, source.data() + source.size()) & hashMask,
                         static_cast<std::uint32_t>(value.data() - source.data()),
                         static_cast<std::uint32_t>(value.size())});
    };
    runPasses(
        source, apostrophe, progress, threads, [&](TextView value) { add(src, value); },
        [&](TextView value) { add(href, value); });
    return keepFirstOfEach(source, src, href, threads);
}

} // namespace

LinkViews findLinks(TextView source, char apostrophe, const ProgressSink &progress)
{
    const Threads threads =
        source.size() >= kTwoThreadsMinimum && usableCores() >= 2 ? Threads::two : Threads::one;
    return findLinks(source, apostrophe, progress, threads, ~std::uint64_t(0));
}

LinkViews detail::findLinksWith(TextView source, char apostrophe, const ProgressSink &progress, bool twoThreads,
                                int hashBits)
{
    return findLinks(source, apostrophe, progress, twoThreads ? Threads::two : Threads::one,
                     hashBits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << hashBits) - 1);
}

std::vector<Text> extractLinks(TextView source, char apostrophe, const ProgressSink &progress)
{
    const LinkViews views = findLinks(source, apostrophe, progress);
    return {views.begin(), views.end()};
}

} // namespace linkgrab

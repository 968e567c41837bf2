// SPDX-License-Identifier: MIT
// The value reader: the four-byte window after a keyword or an "=", and the
// value that follows an "=" (quoted, apostrophe-quoted or bare), read with
// word-wide masks and searches that together read each byte at most once.
#pragma once

#include "core/support/machine.h"
#include "core/text/text.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace linkgrab::extractor {

/// Bytes after a keyword or an "=" in which "=", a quote or a blank counts.
constexpr std::size_t kWindow = 4;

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
[[gnu::noinline]] Window windowNearEnd(TextView text, std::size_t pos);

/// The window at `pos` (at most the text's size). It and nearFirst() run two
/// and one times per occurrence: inlined, with the rare end of the text out
/// of line.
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
/// there is none among them, fewer bytes are left, or the build has no SIMD.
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
    /// `from` is at most the text's size and never less than the one before.
    std::size_t next(std::size_t from)
    {
        if (from >= m_from && from <= m_found)
            return m_found;
        m_from = from;
        m_found = search(from);
        return m_found;
    }

    /// Goes on in `longer`, a text that begins with this one's bytes. An
    /// answer of "none" is searched on from the old end, so that a text read
    /// as it grows is still read once.
    void extend(TextView longer)
    {
        const std::size_t oldEnd = m_text.size();
        m_text = longer;
        if (m_from != TextView::npos && m_found == oldEnd)
            m_found = search(oldEnd);
    }

private:
    std::size_t search(std::size_t from) const
    {
        const void *hit = std::memchr(m_text.data() + from, m_byte, m_text.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - m_text.data()) : m_text.size();
    }

    TextView m_text;
    char m_byte;
    std::size_t m_from = TextView::npos; // no search yet
    std::size_t m_found = 0;
};

/// The delimiter searches of one pass over a text; the value rules after an
/// "=". Positions handed in never go back.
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

    /// What read() returns in a text that is still growing when its bytes so
    /// far do not decide the value: the delimiter it needs is not among them.
    static constexpr std::size_t kUndecided = TextView::npos - 1;

    /// Goes on in `longer`, a text that begins with this one's bytes.
    void extend(TextView longer)
    {
        m_source = longer;
        m_quotes.extend(longer);
        m_apostrophes.extend(longer);
        m_blanks.extend(longer);
        m_greaters.extend(longer);
    }

    /// Reads the value after the "=" at `eq`. Sets `begin` to where the
    /// remaining text then begins, which is where the value starts. Returns the
    /// value's end, or npos when a bare value has no delimiter after it. A
    /// quoted value without its closing quote ends where it begins (empty).
    /// With `kGrowing` the text is only the first part of one still being
    /// written, at least 2 * kWindow bytes of it after `eq`: where the end of
    /// the text would decide the value, it returns kUndecided instead.
    /// Runs for nearly every occurrence: inlined, it saves a call's spills.
    template<bool kGrowing = false>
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
            if (end == m_source.size())
                return kGrowing ? kUndecided : begin;
            return end;
        }
        const std::size_t end = std::min(m_blanks.next(begin), m_greaters.next(begin));
        if (end == m_source.size())
            return kGrowing ? kUndecided : TextView::npos;
        return end;
    }

private:
    TextView m_source;
    char m_apostrophe;
    ByteFinder m_quotes;
    ByteFinder m_apostrophes;
    ByteFinder m_blanks;
    ByteFinder m_greaters;
};

} // namespace linkgrab::extractor

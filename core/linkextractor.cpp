// SPDX-License-Identifier: MIT
#include "linkextractor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace linkgrab {

namespace {

constexpr std::size_t kWindow = 4;

/// First offset >= from at which the lower-case ASCII keyword `lower` occurs in
/// `text` in any letter case; text.size() when it does not. Folding with 0x20
/// maps only 'X' and 'x' onto 'x', so it is exact for letters.
std::size_t findKeyword(TextView text, std::size_t from, TextView lower)
{
    const std::size_t size = text.size();
    const std::size_t m = lower.size();
    if (size < m)
        return size;
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i fold = _mm_set1_epi8(0x20);
    const __m128i k0 = _mm_set1_epi8(lower[0]);
    const __m128i k1 = _mm_set1_epi8(lower[1]);
    const __m128i k2 = _mm_set1_epi8(lower[2]);
    const __m128i k3 = _mm_set1_epi8(m > 3 ? lower[3] : 0);
    auto at = [&](std::size_t pos, __m128i key) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos));
        return _mm_cmpeq_epi8(_mm_or_si128(bytes, fold), key);
    };
    // Each block tests 16 start positions; the last load reads up to i + m + 14.
    for (; i + 16 + m - 1 <= size; i += 16) {
        __m128i hit = _mm_and_si128(at(i, k0), at(i + 1, k1));
        hit = _mm_and_si128(hit, at(i + 2, k2));
        if (m > 3)
            hit = _mm_and_si128(hit, at(i + 3, k3));
        if (const int mask = _mm_movemask_epi8(hit))
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i + m <= size; ++i) {
        std::size_t j = 0;
        while (j < m && (data[i + j] | 0x20) == static_cast<unsigned char>(lower[j]))
            ++j;
        if (j == m)
            return i;
    }
    return size;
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
        const void *hit = std::memchr(m_text.data() + from, m_byte, m_text.size() - from);
        m_from = from;
        m_found = hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - m_text.data()) : m_text.size();
        return m_found;
    }

private:
    TextView m_text;
    char m_byte;
    std::size_t m_from = TextView::npos; // no search yet
    std::size_t m_found = 0;
};

/// Offset of `byte` among the (up to) four bytes at `from`, or npos.
std::size_t inWindow(TextView text, std::size_t from, char byte)
{
    const std::size_t len = std::min(kWindow, text.size() - from);
    const void *hit = std::memchr(text.data() + from, byte, len);
    return hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - text.data()) : TextView::npos;
}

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
    std::size_t read(std::size_t eq, std::size_t &begin)
    {
        const std::size_t pos = eq + 1;
        if (const std::size_t q = inWindow(m_source, pos, '"'); q != TextView::npos)
            return quoted(q, m_quotes, begin);
        if (const std::size_t q = inWindow(m_source, pos, m_apostrophe); q != TextView::npos)
            return quoted(q, m_apostrophes, begin);
        const std::size_t b = inWindow(m_source, pos, ' ');
        begin = b == TextView::npos ? pos : b + 1;
        const std::size_t end = std::min(m_blanks.next(begin), m_greaters.next(begin));
        return end == m_source.size() ? TextView::npos : end;
    }

private:
    /// A value opened at `open`: up to the next such quote, or empty without one.
    std::size_t quoted(std::size_t open, ByteFinder &finder, std::size_t &begin)
    {
        begin = open + 1;
        const std::size_t close = finder.next(begin);
        return close == m_source.size() ? begin : close;
    }

    TextView m_source;
    char m_apostrophe;
    ByteFinder m_quotes;
    ByteFinder m_apostrophes;
    ByteFinder m_blanks;
    ByteFinder m_greaters;
};

} // namespace

std::vector<TextView> findLinks(TextView source, char apostrophe, const ProgressSink &progress)
{
    std::vector<TextView> links;
    std::unordered_set<TextView> listed;
    const std::size_t size = source.size();
    const auto total = static_cast<std::int64_t>(size);
    static constexpr TextView keywords[] = {"src", "href"};

    ValueReader reader(source, apostrophe);
    for (std::int64_t k = 0; k < 2; ++k) {
        const TextView keyword = keywords[k];
        std::size_t pos = 0; // where the remaining text begins
        for (;;) {
            const std::size_t match = findKeyword(source, pos, keyword);
            if (match == size)
                break;
            pos = match + keyword.size();
            if (const std::size_t eq = inWindow(source, pos, '='); eq != TextView::npos) {
                std::size_t begin = 0;
                const std::size_t end = reader.read(eq, begin);
                pos = begin;
                if (end != TextView::npos) {
                    TextView value = source.substr(begin, end - begin);
                    if (!value.empty() && value.front() == '/')
                        value.remove_prefix(1);
                    if (endsWithChar(value, '/'))
                        value.remove_suffix(1);
                    if ((value.empty() || value.front() != '#') && listed.insert(value).second)
                        links.push_back(value);
                    pos += value.size();
                }
            }
            if (progress) {
                const auto remaining = static_cast<std::int64_t>(size - pos);
                progress(static_cast<int>(((k + 1) * total - remaining) * 100 / (2 * total)));
            }
        }
    }
    return links;
}

std::vector<Text> extractLinks(TextView source, char apostrophe, const ProgressSink &progress)
{
    const std::vector<TextView> views = findLinks(source, apostrophe, progress);
    return {views.begin(), views.end()};
}

} // namespace linkgrab

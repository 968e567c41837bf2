// SPDX-License-Identifier: MIT
#include "basehref.h"

#include "core/text/asciichars.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace linkgrab {

namespace {

/// The HREF value of the tag whose attributes start at `pos`; `end` is set past the tag.
std::optional<TextView> hrefOfTag(TextView source, std::size_t pos, std::size_t &end)
{
    std::optional<TextView> href;
    while (pos < source.size() && source[pos] != '>') {
        if (isHtmlSpace(source[pos]) || source[pos] == '/') {
            ++pos;
            continue;
        }
        const std::size_t nameStart = pos;
        while (pos < source.size() && !isHtmlSpace(source[pos]) && source[pos] != '=' && source[pos] != '>')
            ++pos;
        const TextView name = source.substr(nameStart, pos - nameStart);
        while (pos < source.size() && isHtmlSpace(source[pos]))
            ++pos;
        if (pos >= source.size() || source[pos] != '=')
            continue; // an attribute without a value
        ++pos;
        while (pos < source.size() && isHtmlSpace(source[pos]))
            ++pos;
        std::size_t valueStart = pos;
        std::size_t valueEnd;
        if (pos < source.size() && (source[pos] == '"' || source[pos] == '\'')) {
            const char quote = source[pos];
            valueStart = pos + 1;
            valueEnd = source.find(quote, valueStart);
            if (valueEnd == TextView::npos)
                valueEnd = source.size();
            pos = valueEnd < source.size() ? valueEnd + 1 : valueEnd;
        } else {
            while (pos < source.size() && !isHtmlSpace(source[pos]) && source[pos] != '>')
                ++pos;
            valueEnd = pos;
        }
        if (!href && name.size() == 4 && startsWithLower(name, 0, "href"))
            href = trimmedHtmlSpace(source.substr(valueStart, valueEnd - valueStart));
    }
    end = pos;
    return href;
}

/// The first "<" at or after `from` with "b" or "B" after it, or npos. Only
/// such a "<" can open a BASE tag; a page has millions of others, and looking
/// at each on its own would take longer than the whole scan.
std::size_t nextTagB(TextView source, std::size_t from)
{
    const char *const data = source.data();
    std::size_t pos = from;
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('<');
    const __m128i lowerB = _mm_set1_epi8('b');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    // Sixteen places at a time, each with the byte after it; sixty-four
    // looked at before one test of the results.
    const auto matches = [&](std::size_t at) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + 1));
        return _mm_and_si128(_mm_cmpeq_epi8(here, open), _mm_cmpeq_epi8(_mm_or_si128(next, caseBit), lowerB));
    };
    while (pos < source.size() && source.size() - pos > 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(matches(pos), matches(pos + 16)),
                                         _mm_or_si128(matches(pos + 32), matches(pos + 48)));
        if (_mm_movemask_epi8(any) != 0)
            break;
        pos += 64;
    }
    for (; pos < source.size() && source.size() - pos > 16; pos += 16) {
        const int mask = _mm_movemask_epi8(matches(pos));
        if (mask != 0)
            return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; pos + 1 < source.size(); ++pos) {
        if (data[pos] == '<' && (data[pos + 1] | 0x20) == 'b')
            return pos;
    }
    return TextView::npos;
}

} // namespace

std::optional<TextView> findBaseHref(TextView source)
{
    std::size_t pos = 0;
    while (pos < source.size()) {
        const std::size_t found = nextTagB(source, pos);
        if (found == TextView::npos)
            return std::nullopt;
        pos = found + 1;
        if (!startsWithLower(source, pos, "base"))
            continue;
        const std::size_t afterName = pos + 4;
        if (afterName < source.size() && !isHtmlSpace(source[afterName]) && source[afterName] != '/'
            && source[afterName] != '>')
            continue; // <basefont> and the like
        std::size_t end = afterName;
        if (const std::optional<TextView> href = hrefOfTag(source, afterName, end))
            return href;
        pos = end;
    }
    return std::nullopt;
}

} // namespace linkgrab

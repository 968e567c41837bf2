// SPDX-License-Identifier: MIT
#include "keywordsweep.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace linkgrab::extractor {

namespace {

/// The keyword test on one byte: folding with 0x20 maps only 'X' and 'x' onto
/// 'x', so it is exact for the letters of the keywords.
inline bool foldedEquals(unsigned char byte, char lower)
{
    return (byte | 0x20) == static_cast<unsigned char>(lower);
}

#if defined(__x86_64__)
/// The sweep 64 starts at a time, for processors with AVX2 (which all have
/// BMI): whole blocks whose bytes lie before `end`; returns where it stopped.
__attribute__((target("avx2,bmi"))) std::size_t sweepAvx2(const unsigned char *data, std::size_t from, std::size_t end,
                                                          Candidates &out)
{
    const __m256i fold = _mm256_set1_epi8(0x20);
    const __m256i s = _mm256_set1_epi8('s');
    const __m256i h = _mm256_set1_epi8('h');
    const __m256i r = _mm256_set1_epi8('r');
#define LINKGRAB_AT(pos) _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + (pos))), fold)
    std::size_t i = from;
    for (; i + 64 <= end; i += 64) {
        std::uint64_t starts = 0; // "sr" or "hr", in any case
        for (unsigned half = 0; half < 2; ++half) {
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

#if defined(__SSE2__)
/// The sweep 16 starts at a time, as sweepAvx2(); `base` is the stretch's start.
inline std::size_t sweepSse2(const unsigned char *data, std::size_t from, std::size_t base, std::size_t end,
                             Candidates &out)
{
    const __m128i fold = _mm_set1_epi8(0x20);
    const auto at = [&](std::size_t pos) {
        return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos)), fold);
    };
    std::size_t i = from;
    for (; i + 16 <= end; i += 16) {
        const __m128i first = at(i);
        const __m128i second = _mm_cmpeq_epi8(at(i + 1), _mm_set1_epi8('r'));
        const __m128i either =
            _mm_or_si128(_mm_cmpeq_epi8(first, _mm_set1_epi8('s')), _mm_cmpeq_epi8(first, _mm_set1_epi8('h')));
        out.addEach(data, i, static_cast<std::uint32_t>(i - base),
                    static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(either, second))));
    }
    return i;
}
#endif

} // namespace

bool sweepKernelRuns(SweepKernel kernel)
{
    switch (kernel) {
    case SweepKernel::bytes:
        return true;
    case SweepKernel::sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case SweepKernel::avx2:
#if defined(__x86_64__)
        return kHasAvx2;
#else
        return false;
#endif
    }
    return false;
}

SweepKernel bestSweepKernel()
{
#if defined(__x86_64__)
    if (kHasAvx2)
        return SweepKernel::avx2;
#endif
#if defined(__SSE2__)
    return SweepKernel::sse2;
#else
    return SweepKernel::bytes;
#endif
}

void findCandidates(TextView text, std::size_t from, std::size_t limit, Candidates &out, SweepKernel kernel)
{
    out.src.clear();
    out.href.clear();
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    // Blocks read up to 3 bytes past their last start.
    const std::size_t blockLimit = size >= 3 ? std::min(limit, size - 3) : 0;
    std::size_t i = from;
#if defined(__x86_64__)
    if (kernel == SweepKernel::avx2 && i < blockLimit)
        i = sweepAvx2(data, i, blockLimit, out);
#endif
#if defined(__SSE2__)
    if (kernel != SweepKernel::bytes)
        i = sweepSse2(data, i, from, blockLimit, out);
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

} // namespace linkgrab::extractor

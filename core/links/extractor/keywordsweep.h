// SPDX-License-Identifier: MIT
// The keyword sweep: where "src" and "href" begin in a stretch of a text, in
// any ASCII letter case, found with SIMD where the processor has it.
#pragma once

#include "core/support/scratch.h"
#include "core/text/text.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace linkgrab::extractor {

/// Starts of one keyword in a stretch of at most `capacity` bytes, relative
/// to the stretch, in increasing order: room for all of them, so adding
/// checks nothing.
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

/// The starts of "src" and of "href" in one stretch.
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

/// How the sweep reads the text: a byte at a time, 16 bytes at a time
/// (SSE2), or 64 (AVX2 with BMI). Each gives the same starts.
enum class SweepKernel { bytes, sse2, avx2 };

/// Whether `kernel` runs on this processor in this build.
bool sweepKernelRuns(SweepKernel kernel);

/// The fastest kernel that runs here.
SweepKernel bestSweepKernel();

/// Fills `out` with the keyword starts in [from, limit) of `text`, limit -
/// from within the room of `out`: a keyword must begin there and end within
/// the text. `kernel` must run here (sweepKernelRuns()); a wide kernel leaves
/// the last bytes to the narrower ones.
void findCandidates(TextView text, std::size_t from, std::size_t limit, Candidates &out,
                    SweepKernel kernel = bestSweepKernel());

} // namespace linkgrab::extractor

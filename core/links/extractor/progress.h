// SPDX-License-Identifier: MIT
// The progress figures of a run: ((k+1)*L - R)*100/(2*L) for pass k, text
// length L and R bytes of the text still to read.
#pragma once

#include "core/support/machine.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace linkgrab::extractor {

/// The progress figure of pass `k` at each position of the pass, without a
/// division while the figure stays the same: a figure is at least g exactly
/// when (k*L + pos)*100 >= g*2*L. Positions never go back; L is not 0.
class alignas(kCacheLine) Figures {
public:
    Figures(std::int64_t total, std::int64_t k)
        : m_total(total)
        , m_k(k)
    {
    }

    /// The figure where the remaining text begins at `pos` (at most L).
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

/// Figures handed on a run of equal ones at a time: `tell(figure, times)`
/// once for each run of `times` equal figures added in a row. flush() tells
/// the last run.
template<typename Tell>
class FigureRuns {
public:
    explicit FigureRuns(const Tell &tell)
        : m_tell(tell)
    {
    }

    void add(int figure)
    {
        if (figure != m_figure)
            flush();
        m_figure = figure;
        ++m_times;
    }

    void flush()
    {
        if (m_times > 0)
            m_tell(m_figure, std::exchange(m_times, 0));
    }

private:
    const Tell &m_tell;
    int m_figure = -1;
    std::size_t m_times = 0;
};

/// Figures that never go down, counted as they come and told later in the
/// same sequence: for a pass that may run on another thread than the one
/// that tells them.
class alignas(kCacheLine) CountedFigures {
public:
    /// Counts `figure` (0-100), no less than the one counted before.
    void add(int figure) { ++m_counts[figure]; }

    /// Calls `tell(figure, times)` for each figure added, with how many
    /// times it was, in the order they came.
    template<typename Tell>
    void tellAll(Tell &&tell) const
    {
        for (int figure = 0; figure <= 100; ++figure) {
            if (m_counts[figure] > 0)
                tell(figure, m_counts[figure]);
        }
    }

private:
    std::size_t m_counts[101] = {};
};

} // namespace linkgrab::extractor

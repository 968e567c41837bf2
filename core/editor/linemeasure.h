// SPDX-License-Identifier: MIT
// Widths and x positions along the lines of the source pane's text, without a window.
#pragma once

#include "core/text/text.h"
#include "panemodel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace linkgrab {

/// Measures the lines of a PaneModel's text
/// from the advance of each character, which a function gives: in the pane,
/// the font's; in tests, a fixed one.
///
/// An x is in pixels from the start of a line. A character is as wide as its
/// advance, so a run is as wide as its advances added up; a tab reaches the
/// next multiple of eight spaces. Long lines keep marks of their x every few
/// kilobytes, so no query walks a long line from its start and an edit in one
/// measures only the stretch around it.
class LineMeasure {
public:
    /// The advance of one character of the model's encoding: its one byte (a
    /// lone lead byte among them) or its bytes. Never asked for a tab.
    using Advance = std::function<double(TextView character)>;

    explicit LineMeasure(const PaneModel &model);

    /// Takes a new advance function: asks it for every single byte now, and
    /// for each longer character the first time one is measured. Forgets
    /// every width measured before; call measureAllLines() after it, and call
    /// it again when the model's encoding changes.
    void setAdvance(Advance advance);

    /// Measures every line anew (after the text was set or the advances changed).
    void measureAllLines();
    /// Starts measuring every line anew, a stretch at a time with
    /// measureMore(): until the last stretch, maxWidth() is the widest of the
    /// lines measured so far and of those edited since.
    void startMeasuring();
    /// Measures on from where the last stretch ended, through the lines that
    /// start within the next `bytes` bytes (a line is never cut: a long one
    /// is measured whole). True once every line is measured.
    bool measureMore(std::size_t bytes);
    /// True while some line is not measured yet (see startMeasuring()).
    bool measuring() const { return !m_allMeasured; }
    /// Follows an edit of the text: measures only what it changed, and widens
    /// maxWidth() to the edited lines. The width only grows with edits.
    void edited(const PaneEdit &edit);

    /// The widest line's width as last measured (see edited() and measureMore()).
    double maxWidth() const { return m_maxWidth; }
    /// The advance of the single byte `byte` (for a tab: 0).
    double singleAdvance(unsigned char byte) const { return m_single[byte]; }
    /// The width of the character at `pos` when it starts at `x`.
    double advanceAt(std::size_t pos, double x) const;
    double lineWidth(std::size_t line) const;
    /// The x of the character at `pos`, a position of the text.
    double lineX(std::size_t pos) const;
    /// The character of `line` at `x`: the first whose right edge (with
    /// `nearest`, its middle) lies past `x`, or the line's end. Its x goes to
    /// `charX` when that is given.
    std::size_t charAtX(std::size_t line, double x, double *charX, bool nearest) const;

private:
    struct Mark {
        std::size_t offset; // from the line start, a character start
        double x;
    };
    struct LineMarks {
        std::vector<Mark> marks{{0, 0.0}};
        bool complete = false;
        double width = 0;
        std::size_t lastTab = SIZE_MAX; // offset of the line's last tab, or past it; SIZE_MAX: none
    };

    double pairAdvance(unsigned char lead, unsigned char second) const;
    double longCharAdvance(std::size_t pos, std::size_t len) const;
    double scan(std::size_t from, std::size_t to, double x, LineMarks *marks, std::size_t lineStart) const;
    double scanInUnits(std::size_t from, std::size_t to, double x, LineMarks *marks, std::size_t lineStart) const;
    /// How a walk over the lines ended.
    enum class Walk {
        done,   ///< every line measured
        paused, ///< at the first line start at or past the walk's limit
        plain,  ///< at a line to measure the plain way: an advance was not a whole number of 64ths
    };
    template<bool kDoubleByte>
    Walk measureLinesInUnits(std::size_t &lineAt, std::size_t &startAt, double &widestSoFar, std::size_t limit);
    std::size_t longUnitsIndex(const unsigned char *bytes, std::size_t len) const;
    /// Makes the table of longer characters in 64ths ready for the text's encoding, but code page 932's.
    void prepareLongUnits();
    LineMarks *marksFor(std::size_t line) const;
    bool shiftMarks(std::size_t line, std::size_t offset, std::size_t removed, std::size_t inserted);
    Mark startNear(std::size_t line, std::size_t offset, double x) const;

    const PaneModel &m_model;
    Advance m_advance;
    double m_tabWidth = 8;
    std::array<double, 256> m_single{};
    // The advances in 64ths of a pixel, where every advance measured so far is
    // a whole number of them (as font engines give them): sums are then exact
    // in any order, and lines are measured eight ASCII bytes at a time.
    std::array<std::int64_t, 256> m_singleUnits{};
    // Two bytes below 0x80 added up, by the first | the second << 8, where
    // the advances are whole 64ths: runs of ASCII take two bytes a lookup.
    std::vector<std::int64_t> m_asciiPairUnits;
    mutable bool m_wholeUnits = false;
    mutable std::vector<float> m_pair; // by lead and second byte; negative: not measured yet
    // The same in 64ths, where measured and a whole number of them from 0 up;
    // else -1. m_pairRow: for a lead byte, where its row starts; -1 for any other.
    mutable std::vector<std::int32_t> m_pairUnits;
    std::array<std::int32_t, 256> m_pairRow{};
    // Longer characters of UTF-8 (two and three bytes) and EUC-JP as measured
    // in m_longChars, in 64ths as m_pairUnits, by longUnitsIndex(); for m_longUnitsEncoding.
    mutable std::vector<std::int32_t> m_longUnits;
    mutable PageEncoding m_longUnitsEncoding = PageEncoding::ShiftJis;
    mutable std::unordered_map<std::uint64_t, double> m_longChars; // UTF-8 and EUC-JP, by length and bytes
    mutable std::unordered_map<std::size_t, LineMarks> m_marks;    // long lines only
    double m_maxWidth = 0;
    // Where measureMore() goes on: a line and its start; every line before it is measured.
    std::size_t m_nextLine = 0;
    std::size_t m_nextStart = 0;
    bool m_allMeasured = true;
};

} // namespace linkgrab

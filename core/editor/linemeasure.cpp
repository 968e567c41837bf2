// SPDX-License-Identifier: MIT
#include "linemeasure.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace linkgrab {

namespace {

// Lines at least this long keep marks of their x, one per this many bytes.
constexpr std::size_t kMarkSpacing = 4096;
// Lines up to this long are measured a byte at a time in one walk.
constexpr std::size_t kShortLine = 8;
constexpr int kLeadCount = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);

int leadIndex(unsigned char lead)
{
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1);
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = 0x8080808080808080u;
constexpr std::uint64_t kFourBreaks = 0x0A0D0A0D0A0D0A0Du;

// An advance in 64ths that is not a whole number of them.
constexpr std::int64_t kNotWhole = INT64_MIN;

// The eight bytes at `pos`; past the end of the text, bytes of 0x80, which stop a run.
inline std::uint64_t wordAt(const unsigned char *data, std::size_t pos, std::size_t size)
{
    std::uint64_t word = kHigh;
    if (pos + 8 <= size) {
        std::memcpy(&word, data + pos, 8);
    } else {
        unsigned char last[8];
        std::memcpy(last, &word, 8);
        std::memcpy(last, data + pos, size - pos);
        std::memcpy(&word, last, 8);
    }
    return word;
}

// The high bit of each byte of `word` that stops a run of ASCII: 0x80 or
// more, a tab or a CR. The lowest byte marked is the first such byte: a false
// mark of a zero test stands only above a true one.
inline std::uint64_t stopsIn(std::uint64_t word)
{
    const std::uint64_t tabs = word ^ (kOnes * '\t');
    const std::uint64_t crs = word ^ (kOnes * '\r');
    return (word | ((tabs - kOnes) & ~tabs) | ((crs - kOnes) & ~crs)) & kHigh;
}

// Steps `pos` over empty lines four at a time (CR LF CR LF CR LF CR LF) while
// they lie before `limit`, counting them into `line`.
inline void skipEmptyLines(const unsigned char *data, std::size_t &pos, std::size_t size, std::size_t limit,
                           std::size_t &line)
{
    for (std::uint64_t breaks;
         pos + 8 <= size && pos < limit && (std::memcpy(&breaks, data + pos, 8), breaks == kFourBreaks);) {
        pos += 8;
        line += 4;
    }
}

} // namespace

LineMeasure::LineMeasure(const PaneModel &model)
    : m_model(model)
{
}

void LineMeasure::setAdvance(Advance advance)
{
    m_advance = std::move(advance);
    m_marks.clear();
    const char space = ' ';
    m_tabWidth = 8 * m_advance(TextView(&space, 1));
    if (m_tabWidth <= 0)
        m_tabWidth = 8;
    for (int byte = 0; byte < 256; ++byte) {
        const char single = static_cast<char>(byte);
        m_single[static_cast<std::size_t>(byte)] = byte == '\t' ? 0 : m_advance(TextView(&single, 1));
    }
    m_wholeUnits = std::floor(m_tabWidth * 64) == m_tabWidth * 64;
    for (std::size_t byte = 0; byte < 256; ++byte) {
        const double units = m_single[byte] * 64;
        m_wholeUnits = m_wholeUnits && std::floor(units) == units && units < 1e9;
        m_singleUnits[byte] = static_cast<std::int64_t>(units);
    }
    m_asciiPairUnits.assign(0x8000, 0);
    for (std::size_t second = 0; second < 0x80 && m_wholeUnits; ++second) {
        for (std::size_t first = 0; first < 0x80; ++first)
            m_asciiPairUnits[first | second << 8] = m_singleUnits[first] + m_singleUnits[second];
    }
    m_pair.assign(std::size_t{kLeadCount} * 256, -1.0f);
    m_pairUnits.assign(m_pair.size(), -1);
    for (int byte = 0; byte < 256; ++byte)
        m_pairRow[static_cast<std::size_t>(byte)] =
            isLeadByte(static_cast<unsigned char>(byte)) ? leadIndex(static_cast<unsigned char>(byte)) * 256 : -1;
    m_longChars.clear();
    m_longUnits.clear();
}

double LineMeasure::pairAdvance(unsigned char lead, unsigned char second) const
{
    float &width = m_pair[static_cast<std::size_t>(leadIndex(lead)) * 256 + second];
    if (width < 0) {
        const char bytes[] = {static_cast<char>(lead), static_cast<char>(second)};
        width = static_cast<float>(m_advance(TextView(bytes, 2)));
        if (std::floor(width * 64.0) != width * 64.0)
            m_wholeUnits = false;
    }
    return width;
}

// A character of two or more bytes outside code page 932.
double LineMeasure::longCharAdvance(std::size_t pos, std::size_t len) const
{
    std::uint64_t key = len;
    for (std::size_t i = 0; i < len; ++i)
        key = key << 8 | static_cast<unsigned char>(m_model.text()[pos + i]);
    const auto [entry, added] = m_longChars.try_emplace(key, 0.0);
    if (added) {
        entry->second = m_advance(TextView(m_model.text()).substr(pos, len));
        if (std::floor(entry->second * 64.0) != entry->second * 64.0)
            m_wholeUnits = false;
    }
    return entry->second;
}

double LineMeasure::advanceAt(std::size_t pos, double x) const
{
    const auto byte = static_cast<unsigned char>(m_model.text()[pos]);
    if (byte >= 0x80 && m_model.encoding() != PageEncoding::ShiftJis) {
        const std::size_t len = charLength(m_model.encoding(), m_model.text(), pos);
        return len == 1 ? m_single[byte] : longCharAdvance(pos, len);
    }
    if (isLeadByte(byte) && pos + 1 < m_model.text().size())
        return pairAdvance(byte, static_cast<unsigned char>(m_model.text()[pos + 1]));
    if (byte == '\t')
        return m_tabWidth - std::fmod(x, m_tabWidth);
    return m_single[byte];
}

double LineMeasure::scan(std::size_t from, std::size_t to, double x, LineMarks *marks, std::size_t lineStart) const
{
    if (m_wholeUnits && std::floor(x * 64) == x * 64)
        return scanInUnits(from, to, x, marks, lineStart);
    const auto *data = reinterpret_cast<const unsigned char *>(m_model.text().data());
    const std::size_t size = m_model.text().size();
    const bool doubleByte = m_model.encoding() == PageEncoding::ShiftJis;
    std::size_t nextMark = marks ? from + kMarkSpacing : SIZE_MAX;
    std::size_t pos = from;
    while (pos < to) {
        const unsigned char byte = data[pos];
        if (byte >= 0x80 && !doubleByte) {
            const std::size_t len = charLength(m_model.encoding(), m_model.text(), pos);
            x += len == 1 ? m_single[byte] : longCharAdvance(pos, len);
            pos += len;
        } else if (isLeadByte(byte) && pos + 1 < size) {
            x += pairAdvance(byte, data[pos + 1]);
            pos += 2;
        } else {
            x += byte == '\t' ? m_tabWidth - std::fmod(x, m_tabWidth) : m_single[byte];
            ++pos;
        }
        if (pos >= nextMark && pos < to) {
            marks->marks.push_back({pos - lineStart, x});
            nextMark = pos + kMarkSpacing;
        }
    }
    return x;
}

// scan() in whole 64ths of a pixel: the same x, since every partial sum of
// such advances is exact, and eight ASCII bytes without a tab at a time.
double LineMeasure::scanInUnits(std::size_t from, std::size_t to, double x, LineMarks *marks,
                                std::size_t lineStart) const
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const auto *data = reinterpret_cast<const unsigned char *>(m_model.text().data());
    const std::size_t size = m_model.text().size();
    const auto *units = m_singleUnits.data();
    const bool doubleByte = m_model.encoding() == PageEncoding::ShiftJis;
    std::int64_t at = static_cast<std::int64_t>(x * 64);
    const std::size_t marksBefore = marks ? marks->marks.size() : 0;
    std::size_t nextMark = marks ? from + kMarkSpacing : SIZE_MAX;
    std::size_t pos = from;
    while (pos < to) {
        const std::size_t stop = std::min(to, nextMark);
        while (pos + 8 <= stop) {
            std::uint64_t word;
            std::memcpy(&word, data + pos, 8);
            const std::uint64_t tabs = word ^ (kOnes * '\t');
            if (((word | ((tabs - kOnes) & ~tabs)) & kHigh) != 0)
                break; // a byte of 0x80 or more (perhaps a lead byte), or a tab
            at += units[data[pos]] + units[data[pos + 1]] + units[data[pos + 2]] + units[data[pos + 3]]
                + units[data[pos + 4]] + units[data[pos + 5]] + units[data[pos + 6]] + units[data[pos + 7]];
            pos += 8;
        }
        if (pos >= to)
            break;
        const unsigned char byte = data[pos];
        if (byte >= 0x80 && !doubleByte) {
            const std::size_t len = charLength(m_model.encoding(), m_model.text(), pos);
            at += static_cast<std::int64_t>((len == 1 ? m_single[byte] : longCharAdvance(pos, len)) * 64);
            pos += len;
        } else if (isLeadByte(byte) && pos + 1 < size) {
            at += static_cast<std::int64_t>(pairAdvance(byte, data[pos + 1]) * 64);
            pos += 2;
        } else if (byte == '\t') {
            const double here = static_cast<double>(at) / 64;
            at += static_cast<std::int64_t>((m_tabWidth - std::fmod(here, m_tabWidth)) * 64);
            ++pos;
        } else {
            at += units[byte];
            ++pos;
        }
        if (pos >= nextMark && pos < to) {
            marks->marks.push_back({pos - lineStart, static_cast<double>(at) / 64});
            nextMark = pos + kMarkSpacing;
        }
    }
    if (!m_wholeUnits) {
        // A pair measured on the way was not a whole number of 64ths: measure again the plain way.
        if (marks)
            marks->marks.resize(marksBefore);
        return scan(from, to, x, marks, lineStart);
    }
    return static_cast<double>(at) / 64;
}

LineMeasure::LineMarks *LineMeasure::marksFor(std::size_t line) const
{
    const std::size_t start = m_model.lineStart(line);
    const std::size_t end = m_model.lineEnd(line);
    if (end - start < kMarkSpacing)
        return nullptr;
    LineMarks &marks = m_marks[line];
    if (!marks.complete) {
        marks.marks.assign(1, {0, 0.0});
        marks.width = scan(start, end, 0.0, &marks, start);
        const void *tab = ::memrchr(m_model.text().data() + start, '\t', end - start);
        marks.lastTab =
            tab ? static_cast<std::size_t>(static_cast<const char *>(tab) - m_model.text().data()) - start : SIZE_MAX;
        marks.complete = true;
    }
    return &marks;
}

// After an edit within a long line whose marks are complete, measures only
// the edited stretch and moves the marks behind it: advances do not depend on
// where a character stands, but for tabs, so this holds when no tab follows
// the edit. False when the marks must be made anew.
bool LineMeasure::shiftMarks(std::size_t line, std::size_t offset, std::size_t removed, std::size_t inserted)
{
    const auto found = m_marks.find(line);
    if (found == m_marks.end() || !found->second.complete)
        return false;
    LineMarks &marks = found->second;
    if (marks.lastTab != SIZE_MAX && marks.lastTab >= offset)
        return false;
    const std::size_t start = m_model.lineStart(line);
    const std::size_t length = m_model.lineEnd(line) - start;
    if (length < kMarkSpacing)
        return false;
    std::vector<Mark> &all = marks.marks;
    // The last mark at or before the edit, and the first one after what it removed.
    const auto before = std::upper_bound(all.begin(), all.end(), offset,
                                         [](std::size_t value, const Mark &mark) { return value < mark.offset; })
        - 1;
    auto after = std::lower_bound(before + 1, all.end(), offset + removed,
                                  [](const Mark &mark, std::size_t value) { return mark.offset < value; });
    const std::size_t stretchEnd = after == all.end() ? length : after->offset - removed + inserted;
    LineMarks stretch;
    stretch.marks.clear();
    const double endX = scan(start + before->offset, start + stretchEnd, before->x, &stretch, start);
    const double shift = endX - (after == all.end() ? marks.width : after->x);
    for (auto it = after; it != all.end(); ++it) {
        it->offset = it->offset - removed + inserted;
        it->x += shift;
    }
    const auto at = all.erase(before + 1, after);
    all.insert(at, stretch.marks.begin(), stretch.marks.end());
    marks.width += shift;
    const void *tab = inserted ? ::memrchr(m_model.text().data() + start + offset, '\t', inserted) : nullptr;
    if (tab) // else the last tab, if any, stands before the edit where it stood
        marks.lastTab = static_cast<std::size_t>(static_cast<const char *>(tab) - m_model.text().data()) - start;
    return true;
}

LineMeasure::Mark LineMeasure::startNear(std::size_t line, std::size_t offset, double x) const
{
    const LineMarks *marks = marksFor(line);
    if (!marks)
        return {0, 0.0};
    const std::vector<Mark> &all = marks->marks;
    const auto after = x >= 0
        ? std::upper_bound(all.begin(), all.end(), x, [](double value, const Mark &mark) { return value < mark.x; })
        : std::upper_bound(all.begin(), all.end(), offset,
                           [](std::size_t value, const Mark &mark) { return value < mark.offset; });
    return after == all.begin() ? all.front() : *(after - 1);
}

double LineMeasure::lineWidth(std::size_t line) const
{
    if (const LineMarks *marks = marksFor(line))
        return marks->width;
    return scan(m_model.lineStart(line), m_model.lineEnd(line), 0.0, nullptr, 0);
}

// Where longCharAdvance()'s character of `len` bytes at `bytes` keeps its
// advance in m_longUnits: UTF-8 of two and three bytes, EUC-JP of two and
// three; SIZE_MAX for the rest. Only characters as charLength() finds them
// are asked for, so no two share a place.
std::size_t LineMeasure::longUnitsIndex(const unsigned char *bytes, std::size_t len) const
{
    constexpr std::size_t kEucRow = 0xFE - 0xA1 + 1;
    if (m_model.encoding() == PageEncoding::Utf8) {
        if (len == 3)
            return std::size_t{bytes[0] & 0x0Fu} << 12 | std::size_t{bytes[1] & 0x3Fu} << 6 | (bytes[2] & 0x3Fu);
        if (len == 2)
            return 0x10000 + std::size_t{bytes[0] - 0xC2u} * 64 + (bytes[1] & 0x3Fu);
        return SIZE_MAX;
    }
    if (len == 2 && bytes[0] == 0x8E)
        return kEucRow * kEucRow + (bytes[1] - 0xA1u);
    if (len == 2)
        return std::size_t{bytes[0] - 0xA1u} * kEucRow + (bytes[1] - 0xA1u);
    if (len == 3)
        return kEucRow * kEucRow + kEucRow + std::size_t{bytes[1] - 0xA1u} * kEucRow + (bytes[2] - 0xA1u);
    return SIZE_MAX;
}

namespace {

inline std::int64_t unitsOf(double advance)
{
    return static_cast<std::int64_t>(advance * 64);
}

// Kept in a table when it fits one: a whole number of 64ths from 0 up.
inline void keepUnits(std::int32_t &entry, std::int64_t advance)
{
    if (advance >= 0 && advance <= INT32_MAX)
        entry = static_cast<std::int32_t>(advance);
}

} // namespace

// Inlined: called where it is not, the walk over a text in UTF-8 took some 3 % longer.
[[gnu::always_inline]] inline void LineMeasure::prepareLongUnits()
{
    const PageEncoding encoding = m_model.encoding();
    if (encoding != PageEncoding::ShiftJis && (m_longUnits.empty() || m_longUnitsEncoding != encoding)) {
        m_longUnits.assign(encoding == PageEncoding::Utf8 ? 0x10000 + 30 * 64 : 94 * 94 * 2 + 94, -1);
        m_longUnitsEncoding = encoding;
    }
}

// measureAllLines() in whole 64ths of a pixel, in one walk over the text from
// the line `lineAt` at `startAt`, taking each line's width into `widestSoFar`.
// Short lines of ASCII go a byte at a time; else ASCII goes eight bytes at a
// time up to the next byte of 0x80 or more, tab or CR; a run of bytes of 0x80 or more goes a character at a time, a
// double-byte or longer character taking its advance from a table in 64ths once measured. The characters are met, and
// those not measured before asked for, in the order of the text, as scan() meets them. A line as long as those that
// keep marks is measured by lineWidth(). It ends when every line is measured; it pauses at the first line start at or
// past `limit`; and it hands over when an advance was not a whole number of 64ths. Then `lineAt` and `startAt` are the
// line to go on from (when handing over, the plain way).
template<bool kDoubleByte>
LineMeasure::Walk LineMeasure::measureLinesInUnits(std::size_t &lineAt, std::size_t &startAt, double &widestSoFar,
                                                   std::size_t limit)
{
    // Kept in locals while walking; given back when the walk ends or hands over.
    std::size_t line = lineAt;
    std::size_t start = startAt;
    double widest = widestSoFar;
    const auto handOver = [&](Walk walk) {
        lineAt = line;
        startAt = start;
        widestSoFar = widest;
        return walk;
    };
    const TextView text = m_model.text();
    const std::size_t size = text.size();
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    const std::int64_t *units = m_singleUnits.data();
    const std::int32_t *rows = m_pairRow.data();
    std::int32_t *pairUnits = m_pairUnits.data();
    const PageEncoding encoding = m_model.encoding();
    prepareLongUnits();
    // Eight bytes below 0x80, two a lookup.
    const std::int64_t *twoUnits = m_asciiPairUnits.data();
    const auto sum = [twoUnits](std::uint64_t bytes) {
        return twoUnits[bytes & 0xFFFF] + twoUnits[bytes >> 16 & 0xFFFF] + twoUnits[bytes >> 32 & 0xFFFF]
            + twoUnits[bytes >> 48];
    };
    // The character of 0x80 or more at `at`, in 64ths, and `at` moved past
    // it; kNotWhole when its advance, just measured, was not a whole number of them.
    const auto highChar = [&](std::size_t &at) -> std::int64_t {
        const unsigned char byte = data[at];
        if constexpr (kDoubleByte) {
            const std::int32_t row = rows[byte];
            if (row < 0 || at + 1 == size) {
                ++at;
                return units[byte];
            }
            const unsigned char second = data[at + 1];
            at += 2;
            std::int32_t &pair = pairUnits[row + second];
            if (pair >= 0)
                return pair;
            const std::int64_t advance = unitsOf(pairAdvance(byte, second));
            if (!m_wholeUnits)
                return kNotWhole;
            keepUnits(pair, advance);
            return advance;
        } else {
            // The usual characters found here: UTF-8 of three bytes but for the
            // lead bytes that narrow their second byte (E0, ED), and EUC-JP
            // pairs; any other the encoding's way.
            const auto eucByte = [](unsigned char value) { return value >= 0xA1 && value <= 0xFE; };
            std::size_t len;
            if (encoding == PageEncoding::Utf8 && byte >= 0xE1 && byte <= 0xEF && byte != 0xED && at + 2 < size
                && (data[at + 1] & 0xC0) == 0x80 && (data[at + 2] & 0xC0) == 0x80)
                len = 3;
            else if (encoding == PageEncoding::EucJp && eucByte(byte) && at + 1 < size && eucByte(data[at + 1]))
                len = 2;
            else
                len = charLength(encoding, text, at);
            if (len == 1) {
                ++at;
                return units[byte];
            }
            const std::size_t index = longUnitsIndex(data + at, len);
            if (index != SIZE_MAX && m_longUnits[index] >= 0) {
                at += len;
                return m_longUnits[index];
            }
            const std::int64_t advance = unitsOf(longCharAdvance(at, len));
            if (!m_wholeUnits)
                return kNotWhole;
            if (index != SIZE_MAX)
                keepUnits(m_longUnits[index], advance);
            at += len;
            return advance;
        }
    };
    std::int64_t widestUnits = 0;
    std::int64_t at = 0;
    std::size_t pos = start;
    for (;;) {
        if (pos == start) {
            // At a line start: lines of a few bytes of ASCII, each a byte at
            // a time to its CR LF, and empty lines, four at a time. A branch
            // for each byte is followed ahead by the processor, where a
            // word's stops would make each line wait for the one before.
            skipEmptyLines(data, pos, size, limit, line);
            start = pos;
            if (start >= limit && start < size) {
                widest = std::max(widest, static_cast<double>(widestUnits) / 64);
                return handOver(Walk::paused);
            }
            const std::size_t stop = std::min(size, pos + kShortLine);
            while (pos < stop && data[pos] < 0x80 && data[pos] != '\t' && data[pos] != '\r')
                at += units[data[pos++]];
            if (pos + 1 < size && data[pos] == '\r' && data[pos + 1] == '\n') {
                widestUnits = std::max(widestUnits, at);
                pos += 2;
                ++line;
                start = pos;
                at = 0;
                continue;
            }
        }
        if (pos - start >= kMarkSpacing) [[unlikely]] {
            // A long line: measured with its marks, as lineWidth() keeps them.
            const std::size_t end = m_model.endOfLineAt(start);
            widest = std::max({widest, lineWidth(line), static_cast<double>(widestUnits) / 64});
            if (end == size)
                return handOver(Walk::done);
            pos = start = end + 2;
            ++line;
            if (!m_wholeUnits)
                return handOver(Walk::plain);
            at = 0;
            continue;
        }
        const std::uint64_t word = wordAt(data, pos, size);
        const std::uint64_t stops = stopsIn(word);
        if (stops == 0) {
            at += sum(word);
            pos += 8;
            continue;
        }
        const auto before = static_cast<unsigned>(std::countr_zero(stops)) / 8;
        // The bytes before the stop; those from it on read as zero bytes and are taken off.
        at += sum(word & ((std::uint64_t{1} << (8 * before)) - 1)) - (8 - before) * units[0];
        pos += before;
        const auto byte = static_cast<unsigned char>(word >> (8 * before));
        if (byte >= 0x80 && pos < size) {
            std::int64_t advance;
            while ((advance = highChar(pos)) != kNotWhole) {
                at += advance;
                if (pos == size || data[pos] < 0x80 || pos - start >= kMarkSpacing)
                    break;
            }
            if (advance == kNotWhole)
                break;
            continue;
        }
        if (byte == '\t') {
            at += unitsOf(m_tabWidth - std::fmod(static_cast<double>(at) / 64, m_tabWidth));
            ++pos;
            continue;
        }
        if (byte == '\r' && (pos + 1 == size || data[pos + 1] != '\n')) {
            at += units[byte];
            ++pos;
            continue;
        }
        // The end of the line: its CR LF, or the end of the text.
        if (pos - start >= kMarkSpacing)
            continue; // a long line after all
        widestUnits = std::max(widestUnits, at);
        if (pos >= size) {
            widest = std::max(widest, static_cast<double>(widestUnits) / 64);
            return handOver(Walk::done);
        }
        pos += 2;
        ++line;
        start = pos;
        at = 0;
    }
    // An advance just measured was not a whole number of 64ths.
    widest = std::max(widest, static_cast<double>(widestUnits) / 64);
    return handOver(Walk::plain);
}

void LineMeasure::measureAllLines()
{
    startMeasuring();
    measureMore(SIZE_MAX);
}

void LineMeasure::startMeasuring()
{
    m_marks.clear();
    m_maxWidth = 0;
    m_nextLine = 0;
    m_nextStart = 0;
    m_allMeasured = false;
}

bool LineMeasure::measureMore(std::size_t bytes)
{
    if (m_allMeasured)
        return true;
    const std::size_t limit = bytes > SIZE_MAX - m_nextStart ? SIZE_MAX : m_nextStart + bytes;
    double widest = m_maxWidth;
    std::size_t &line = m_nextLine;
    std::size_t &start = m_nextStart;
    const auto ended = [&](Walk walk) {
        m_maxWidth = std::max(m_maxWidth, widest);
        m_allMeasured = walk == Walk::done;
        return m_allMeasured;
    };
    if (m_wholeUnits) {
        const Walk walk = m_model.encoding() == PageEncoding::ShiftJis
            ? measureLinesInUnits<true>(line, start, widest, limit)
            : measureLinesInUnits<false>(line, start, widest, limit);
        if (walk != Walk::plain)
            return ended(walk);
    }
    // Not in whole 64ths: each line the plain way.
    const TextView text = m_model.text();
    const std::size_t size = text.size();
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    for (;;) {
        // An empty line, its CR LF right at its start, has nothing to measure;
        // four of them are taken at a time.
        constexpr std::uint64_t kFourBreaks = 0x0A0D0A0D0A0D0A0Du;
        for (std::uint64_t word;
             start + 8 <= size && start < limit && (std::memcpy(&word, data + start, 8), word == kFourBreaks);) {
            start += 8;
            line += 4;
        }
        while (start + 1 < size && start < limit && text[start] == '\r' && text[start + 1] == '\n') {
            start += 2;
            ++line;
        }
        if (start >= limit && start < size)
            return ended(Walk::paused);
        const std::size_t end = m_model.endOfLineAt(start);
        if (end > start)
            widest = std::max(widest, end - start < kMarkSpacing ? scan(start, end, 0.0, nullptr, 0) : lineWidth(line));
        if (end == size)
            return ended(Walk::done);
        start = end + 2;
        ++line;
    }
}

void LineMeasure::edited(const PaneEdit &edit)
{
    // An edit before where measuring goes on moves the lines after it: it goes
    // on from the edited line instead, measuring again what lies between.
    if (!m_allMeasured && edit.from < m_nextStart) {
        m_nextLine = edit.line;
        m_nextStart = edit.lineStart;
    }
    if (!edit.sameLineCount)
        m_marks.clear();
    else if (!edit.withinLine || !shiftMarks(edit.line, edit.from - edit.lineStart, edit.removed, edit.inserted))
        m_marks.erase(edit.line);
    // The edited lines one after the other; the last one's end from the index,
    // so an edit within a long line does not walk the rest of it.
    const std::size_t lastEdited = m_model.lineOf(edit.from + edit.inserted);
    std::size_t start = edit.lineStart;
    for (std::size_t line = edit.line; line <= lastEdited; ++line) {
        const std::size_t end = line == lastEdited ? m_model.lineEnd(line) : m_model.endOfLineAt(start);
        m_maxWidth =
            std::max(m_maxWidth, end - start < kMarkSpacing ? scan(start, end, 0.0, nullptr, 0) : lineWidth(line));
        start = end + 2;
    }
}

double LineMeasure::lineX(std::size_t pos) const
{
    const std::size_t line = m_model.lineOf(pos);
    const std::size_t start = m_model.lineStart(line);
    const Mark mark = startNear(line, pos - start, -1);
    return scan(start + mark.offset, pos, mark.x, nullptr, start);
}

std::size_t LineMeasure::charAtX(std::size_t line, double x, double *charX, bool nearest) const
{
    const std::size_t start = m_model.lineStart(line);
    const std::size_t end = m_model.lineEnd(line);
    const Mark mark = startNear(line, 0, std::max(0.0, x));
    std::size_t pos = start + mark.offset;
    double at = mark.x;
    while (pos < end) {
        const double width = advanceAt(pos, at);
        if (x < at + (nearest ? width / 2 : width))
            break;
        at += width;
        pos += charLength(m_model.encoding(), m_model.text(), pos);
    }
    if (charX)
        *charX = at;
    return pos;
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "sourcepane.h"

#include "core/pagetext.h"
#include "core/scratch.h"
#include "platform/accessible.h"
#include "platform/handlerguard.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace linkgrab {

namespace {

// Lines at least this long keep marks of their x, one per this many bytes.
constexpr std::size_t kMarkSpacing = 4096;
// Lead bytes of a double-byte character run from 0x81 to 0x9F (31 of them) and from 0xE0 to 0xFC
// (29), so the table of pair widths has 60 rows.
constexpr int kLeadCount = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
constexpr char16_t kReplacement = u'\xFFFD';

// Packs the two ranges of lead bytes into one row number: 0x81 gives 0, 0x9F gives 30, 0xE0 gives
// 31 and 0xFC gives 59. The byte must be one that isLeadByte() accepts; another would give the row
// of a different lead byte or none at all.
int leadIndex(unsigned char lead)
{
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1);
}

// The character a single byte shows as; `pictures` shows control characters as
// their visible symbols (a tab shows as blank space, so it has none).
char16_t singleChar(unsigned char byte, bool pictures)
{
    // 0x0D shows as U+240D, for example. A tab would come out as U+2409 here, so callers that ask
    // for pictures deal with it before they call.
    if (pictures && (byte < 0x20 || byte == 0x7F))
        return byte == 0x7F ? u'\x2421' : static_cast<char16_t>(0x2400 + byte);
    if (isLeadByte(byte))
        return kReplacement; // only ever a lone lead byte at the end
    // 0xFFFF is the answer for a byte without a character in the code page.
    const char16_t mapped = cp932CharToUnicode(byte);
    return mapped == u'\xFFFF' ? kReplacement : mapped;
}

// Appends the UTF-16 units of a character of another encoding than code page
// 932 that begins with a byte of 0x80 or more: one U+FFFD per byte where the
// encoding has no character. Returns how many units it wrote.
std::size_t otherCharUnits(PageEncoding encoding, TextView text, std::size_t pos, std::size_t len, char16_t *out)
{
    const char32_t code = decodeChar(encoding, text, pos, len);
    // 0xFFFF means that the bytes decode to no character. One unit for each byte keeps the result
    // within the bound of one unit a byte that decodeInto() promises.
    if (code == 0xFFFF) {
        if (out)
            std::fill_n(out, len, kReplacement);
        return len;
    }
    // A character above U+FFFF takes a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
    // bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    if (code >= 0x10000) {
        if (out) {
            out[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out[1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        return 2;
    }
    if (out)
        out[0] = static_cast<char16_t>(code);
    return 1;
}

// Appends what the character of `len` bytes at `pos` shows as.
void appendChar(QString &out, TextView text, std::size_t pos, std::size_t len, bool pictures,
                PageEncoding encoding = PageEncoding::ShiftJis)
{
    const auto byte = static_cast<unsigned char>(text[pos]);
    // In the other encodings a byte below 0x80 goes on to singleChar() too, which gives control
    // characters their pictures.
    if (encoding != PageEncoding::ShiftJis && byte >= 0x80) {
        // An undecodable character writes one unit for each of its bytes, so this has room for up
        // to four bytes.
        char16_t units[4];
        const std::size_t count = otherCharUnits(encoding, text, pos, len, units);
        out.append(reinterpret_cast<const QChar *>(units), static_cast<qsizetype>(count));
        return;
    }
    if (len == 2) {
        const char16_t mapped = cp932CharToUnicode(byte << 8 | static_cast<unsigned char>(text[pos + 1]));
        if (mapped != u'\xFFFF') {
            out += QChar(mapped);
        } else {
            out += QChar(kReplacement);
            out += QChar(kReplacement);
        }
    } else if (!(pictures && byte == '\t')) {
        out += QChar(singleChar(byte, pictures));
    }
}

// Decodes the characters in [from, to) into `out` when it is given; returns
// the number of UTF-16 units they make, at most one a byte.
std::size_t decodeInto(TextView text, std::size_t from, std::size_t to, char16_t *out, PageEncoding encoding)
{
    // The top bit of each of eight bytes; a word with none of them set is all ASCII.
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t units = 0;
    std::size_t pos = from;
    while (pos < to) {
        // ASCII shows as itself; eight bytes at a time.
        while (pos + 8 <= to) {
            std::uint64_t word;
            // Copied rather than read through a cast, because data + pos need not be aligned for a
            // 64-bit value.
            std::memcpy(&word, data + pos, 8);
            if (word & kHigh)
                break;
            if (out) {
                for (std::size_t i = 0; i < 8; ++i)
                    out[units + i] = data[pos + i];
            }
            units += 8;
            pos += 8;
        }
        if (pos >= to)
            break;
        const unsigned char byte = data[pos];
        if (byte < 0x80) {
            if (out)
                out[units] = byte;
            ++units;
            ++pos;
            continue;
        }
        if (encoding != PageEncoding::ShiftJis) {
            // The length is asked for even where the bytes decode to nothing, so that the loop
            // moves on past them.
            const std::size_t len = charLength(encoding, text, pos);
            units += otherCharUnits(encoding, text, pos, len, out ? out + units : nullptr);
            pos += len;
            continue;
        }
        // In code page 932 a byte of 0x80 or more may be a character by itself, such as a
        // half-width katakana, so the length decides and not the top bit.
        const std::size_t len = charLength(text, pos);
        if (len == 2) {
            const char16_t mapped = cp932CharToUnicode(byte << 8 | data[pos + 1]);
            if (mapped != u'\xFFFF') {
                if (out)
                    out[units] = mapped;
                ++units;
            } else {
                if (out)
                    out[units] = out[units + 1] = kReplacement;
                units += 2;
            }
        } else {
            if (out)
                out[units] = singleChar(byte, false);
            ++units;
        }
        pos += len;
    }
    return units;
}

// Both ends must be character starts, since decodeInto() finishes a character it has begun even
// when that runs past `to`. The two passes take the same path through the same bytes, so the
// second fills exactly the units that the first counted.
QString decoded(TextView text, std::size_t from, std::size_t to, PageEncoding encoding)
{
    // Counted first, so that the string is made once at its size: for the
    // whole of a large page it is the one copy the clipboard then keeps.
    const std::size_t units = decodeInto(text, from, to, nullptr, encoding);
    QString out(static_cast<qsizetype>(units), Qt::Uninitialized);
    adviseHugePages(out.data(), units * sizeof(char16_t)); // a large copy faults in 2 MiB at a time
    decodeInto(text, from, to, reinterpret_cast<char16_t *>(out.data()), encoding);
    return out;
}

} // namespace

SourcePane::SourcePane(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // With both bars always there, the room for the text does not change with its length or width.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    // Qt delivers input method events only to a widget with this attribute.
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setAccessibleName(QStringLiteral("ソース"));
    installAccessibleFactories();
    // The font comes before the scroll bars, because visibleRows() divides by the line height that
    // measureFont() sets.
    measureFont();
    updateScrollBars();
}

SourcePane::~SourcePane() = default;

namespace {

[[noreturn]] void refuseTooLong()
{
    throw UserFacingError("テキストが長すぎてソースに表示できません");
}

} // namespace

// The size is checked on both sides of paneText(), whose result may differ in length from what
// went in. The line table is built from that result, so its positions fit the bytes the pane
// keeps.
void SourcePane::setText(TextView text)
{
    if (text.size() > m_maxTextBytes)
        refuseTooLong(); // before paneText() copies it
    Text bytes = paneText(text, m_encoding);
    if (bytes.size() > m_maxTextBytes)
        refuseTooLong();
    LineTable lines(bytes, m_encoding);
    setPaneText(PaneText{std::move(bytes), std::move(lines)});
}

// Takes over a text whose lines are already found. They must have been found in this very text and
// in m_encoding, as nothing here checks it. An empty optional is reported like a text that is too
// long.
void SourcePane::setPaneText(std::optional<PaneText> pane)
{
    // Thrown before any member changes, so the pane goes on showing its former text.
    if (!pane || pane->text.size() > m_maxTextBytes)
        refuseTooLong();
    m_text = std::move(pane->text);
    m_lines = std::move(pane->lines);
    m_caret = m_anchor = 0;
    m_goalX = -1;
    // Widths first: updateScrollBars() takes the horizontal range from the m_maxWidth found here.
    measureAllLines();
    updateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void SourcePane::clear()
{
    // Swapping with an empty text gives the memory back, where clear() could keep the capacity of
    // a large page.
    Text().swap(m_text);
    m_lines.reset(m_text, m_encoding);
    m_caret = m_anchor = 0;
    m_goalX = -1;
    measureAllLines();
    updateScrollBars();
    viewport()->update();
}

// The caret goes to the end of the text without being scrolled into view, so the visible part
// stays where it is.
void SourcePane::selectWholeText()
{
    m_anchor = 0;
    m_caret = m_text.size();
    m_goalX = -1;
    viewport()->update();
}

// True for an empty text as well, where both ends are 0.
bool SourcePane::isWholeTextSelected() const
{
    return selectionStart() == 0 && selectionEnd() == m_text.size();
}

// Drops the selection where the caret stands; the caret itself does not move.
void SourcePane::clearSelection()
{
    m_anchor = m_caret;
    viewport()->update();
}

QString SourcePane::displayedText() const
{
    return decoded(m_text, 0, m_text.size(), m_encoding);
}

// Gives the characters as shown and not the bytes: what the encoding cannot decode comes out as
// U+FFFD.
QString SourcePane::selectedText() const
{
    return decoded(m_text, selectionStart(), selectionEnd(), m_encoding);
}

// Reads the same bytes in another encoding; m_text is not converted. Character starts, lines and
// widths all depend on the encoding, so the lines are found anew, then measured, and the caret
// goes back to the start, as its old position might now lie inside a character.
void SourcePane::setEncoding(PageEncoding encoding)
{
    if (encoding == m_encoding)
        return;
    m_encoding = encoding;
    m_lines.reset(m_text, m_encoding);
    m_caret = m_anchor = validPosition(0);
    m_goalX = -1;
    measureAllLines();
    updateScrollBars();
    viewport()->update();
}

// Takes positions from outside the pane, so both go through validPosition() first. The anchor may
// lie after the caret.
void SourcePane::setSelection(std::size_t anchor, std::size_t caret)
{
    m_anchor = validPosition(anchor);
    m_caret = validPosition(caret);
    m_goalX = -1;
    ensureCaretVisible();
    viewport()->update();
}

// Gives the nearest position at or before `pos` where the caret may stand. Past the end becomes
// the end, the inside of a character becomes its start, and the middle of a line break becomes the
// end of the line before it: in "ab\r\ncd" position 3 becomes 2.
std::size_t SourcePane::validPosition(std::size_t pos) const
{
    pos = charStartAtOrBefore(m_encoding, m_text, std::min(pos, m_text.size()));
    return std::min(pos, m_lines.lineEnd(m_lines.lineOf(pos)));
}

// --- Measuring ---

void SourcePane::measureFont()
{
    m_drawFont = font();
    // Without kerning a run of characters is as wide as their advances added up.
    m_drawFont.setKerning(false);
    const QFontMetricsF metrics(m_drawFont);
    const QFontMetrics whole(m_drawFont);
    // At least 1, since rows are found by dividing by it.
    m_lineHeight = std::max(1, whole.lineSpacing());
    m_ascent = whole.ascent();
    // Tab stops stand eight spaces apart.
    m_tabWidth = 8 * metrics.horizontalAdvance(QLatin1Char(' '));
    // A font may report no width for a space, and fmod() by zero would make every x after a tab a
    // NaN.
    if (m_tabWidth <= 0)
        m_tabWidth = 8;
    // Measured with pictures, as paintEvent() draws them. The tab has 0 here because its width
    // depends on where it stands; advanceAt() and the scans work it out.
    for (int byte = 0; byte < 256; ++byte)
        m_single[byte] = byte == '\t' ? 0 : metrics.horizontalAdvance(QString(QChar(singleChar(static_cast<unsigned char>(byte), true))));
    // Widths that are whole 64ths of a pixel can be added as integers without rounding: 7.5 pixels
    // are 480 units, but 7.3 would be 467.2. One width that does not fit turns the flag off, and
    // it stays off until the font is measured again.
    m_wholeUnits = std::floor(m_tabWidth * 64) == m_tabWidth * 64;
    for (int byte = 0; byte < 256; ++byte) {
        const double units = m_single[byte] * 64;
        // The upper limit keeps the conversion to an integer, and the sums of eight widths, well
        // within range.
        m_wholeUnits = m_wholeUnits && std::floor(units) == units && units < 1e9;
        m_singleUnits[byte] = static_cast<std::int64_t>(units);
    }
    // The widths of double-byte characters are measured when first met; a negative entry means not
    // yet measured.
    m_pair.assign(std::size_t{kLeadCount} * 256, -1.0f);
    // These widths belong to the old font. They are kept by code point, so a change of encoding
    // alone leaves them valid.
    m_otherAdvance.clear();
}

// Width of a character that begins with a byte of 0x80 or more in an encoding other than code page
// 932. It is measured once for each code point and then looked up.
double SourcePane::otherAdvance(std::size_t pos, std::size_t len) const
{
    const char32_t code = decodeChar(m_encoding, m_text, pos, len);
    const auto found = m_otherAdvance.find(code);
    double width = 0;
    if (found != m_otherAdvance.end()) {
        width = found->second;
    } else {
        // The undecodable case shares the one entry 0xFFFF, which holds the width of a single
        // U+FFFD.
        const char32_t shown = code == 0xFFFF ? char32_t(kReplacement) : code;
        width = QFontMetricsF(m_drawFont).horizontalAdvance(QString::fromUcs4(&shown, 1));
        m_otherAdvance.emplace(code, width);
        // Scans that add in whole units look at this flag when they finish, and start again if it
        // went off on the way.
        if (std::floor(width * 64.0) != width * 64.0)
            m_wholeUnits = false;
    }
    // One U+FFFD is drawn for each byte, so three undecodable bytes take three times the width.
    return code == 0xFFFF ? width * static_cast<double>(len) : width;
}

// Width of a double-byte character of code page 932, measured on first use. It measures what
// appendChar() produces, so a pair the code page lacks gets the width of the two replacement
// characters that are painted for it.
double SourcePane::pairAdvance(unsigned char lead, unsigned char second) const
{
    float &width = m_pair[static_cast<std::size_t>(leadIndex(lead)) * 256 + second];
    if (width < 0) {
        QString shown;
        const char bytes[] = {static_cast<char>(lead), static_cast<char>(second)};
        appendChar(shown, TextView(bytes, 2), 0, 2, true);
        width = static_cast<float>(QFontMetricsF(m_drawFont).horizontalAdvance(shown));
        if (std::floor(width * 64.0) != width * 64.0)
            m_wholeUnits = false;
    }
    return width;
}

// Width of the character at `pos` when its left edge is at `x`. Only a tab needs `x`: with stops
// 64 pixels apart, a tab at 70 is 58 wide and ends at 128, and one exactly on a stop takes the
// full 64.
double SourcePane::advanceAt(std::size_t pos, double x) const
{
    const auto byte = static_cast<unsigned char>(m_text[pos]);
    if (m_encoding != PageEncoding::ShiftJis && byte >= 0x80)
        return otherAdvance(pos, charLength(m_encoding, m_text, pos));
    // A lead byte that ends the text has no second byte to pair with, so it falls through to the
    // single widths.
    if (isLeadByte(byte) && pos + 1 < m_text.size())
        return pairAdvance(byte, static_cast<unsigned char>(m_text[pos + 1]));
    if (byte == '\t')
        return m_tabWidth - std::fmod(x, m_tabWidth);
    return m_single[byte];
}

// Adds up the characters in [from, to), where `x` is the left edge of the one at `from`, and
// returns the right edge of the last. Both ends must be character starts. Given `marks`, it
// appends a position and its x about every kMarkSpacing bytes, with offsets counted from
// `lineStart`, so that later calls can begin in the middle of a long line.
double SourcePane::scan(std::size_t from, std::size_t to, double x, LineMarks *marks, std::size_t lineStart) const
{
    // The integer path needs a starting x in whole 64ths as well as the widths.
    if (m_wholeUnits && std::floor(x * 64) == x * 64)
        return scanInUnits(from, to, x, marks, lineStart);
    const auto *data = reinterpret_cast<const unsigned char *>(m_text.data());
    const std::size_t size = m_text.size();
    std::size_t nextMark = marks ? from + kMarkSpacing : SIZE_MAX;
    std::size_t pos = from;
    while (pos < to) {
        const unsigned char byte = data[pos];
        if (m_encoding != PageEncoding::ShiftJis && byte >= 0x80) {
            const std::size_t len = charLength(m_encoding, m_text, pos);
            x += otherAdvance(pos, len);
            pos += len;
        } else if (isLeadByte(byte) && pos + 1 < size) {
            x += pairAdvance(byte, data[pos + 1]);
            pos += 2;
        } else {
            x += byte == '\t' ? m_tabWidth - std::fmod(x, m_tabWidth) : m_single[byte];
            ++pos;
        }
        // No mark is made at `to` itself. shiftMarks() relies on this: the old mark that stands
        // there is kept, and would otherwise appear twice.
        if (pos >= nextMark && pos < to) {
            marks->marks.push_back({pos - lineStart, x});
            nextMark = pos + kMarkSpacing;
        }
    }
    return x;
}

// scan() in whole 64ths of a pixel: the same x, since every partial sum of
// such advances is exact, and eight ASCII bytes without a tab at a time.
double SourcePane::scanInUnits(std::size_t from, std::size_t to, double x, LineMarks *marks, std::size_t lineStart) const
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const auto *data = reinterpret_cast<const unsigned char *>(m_text.data());
    const std::size_t size = m_text.size();
    const auto *units = m_singleUnits.data();
    // Exact, as scan() comes here only with an x in whole 64ths.
    std::int64_t at = static_cast<std::int64_t>(x * 64);
    // Remembered so that marks made by a scan that has to be given up can be taken off again.
    const std::size_t marksBefore = marks ? marks->marks.size() : 0;
    std::size_t nextMark = marks ? from + kMarkSpacing : SIZE_MAX;
    std::size_t pos = from;
    while (pos < to) {
        // The fast loop stops at the next mark, so that no mark falls far behind its spacing. In
        // plain ASCII scanned from 0 it stops at 4096, one more byte is taken below, and the mark
        // is made at 4097.
        const std::size_t stop = std::min(to, nextMark);
        while (pos + 8 <= stop) {
            std::uint64_t word;
            std::memcpy(&word, data + pos, 8);
            // A byte that is a tab becomes zero, which the subtraction in the next line turns into
            // a set top bit.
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
        if (m_encoding != PageEncoding::ShiftJis && byte >= 0x80) {
            const std::size_t len = charLength(m_encoding, m_text, pos);
            at += static_cast<std::int64_t>(otherAdvance(pos, len) * 64);
            pos += len;
        } else if (isLeadByte(byte) && pos + 1 < size) {
            at += static_cast<std::int64_t>(pairAdvance(byte, data[pos + 1]) * 64);
            pos += 2;
        } else if (byte == '\t') {
            // The tab is worked out in pixels from the exact sum so far. Since the tab width is a
            // whole number of 64ths too, the result converts back without loss.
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
    // otherAdvance() and pairAdvance() clear the flag when they measure a width that does not fit,
    // and that width has been cut short in the sum.
    if (!m_wholeUnits) {
        // A pair measured on the way was not a whole number of 64ths: measure again the plain way.
        if (marks)
            marks->marks.resize(marksBefore);
        // Begins again from the unchanged `x`. With the flag now off, scan() takes its plain loop
        // and does not come back here.
        return scan(from, to, x, marks, lineStart);
    }
    return static_cast<double>(at) / 64;
}

// Gives the marks of a long line, made on first use, or null for a line shorter than kMarkSpacing,
// which is quick enough to scan from its start.
SourcePane::LineMarks *SourcePane::marksFor(std::size_t line) const
{
    const std::size_t start = m_lines.lineStart(line);
    const std::size_t end = m_lines.lineEnd(line);
    if (end - start < kMarkSpacing)
        return nullptr;
    LineMarks &marks = m_marks[line];
    if (!marks.complete) {
        // The first mark is always the start of the line, so a search for the last mark at or
        // before a place finds one.
        marks.marks.assign(1, {0, 0.0});
        marks.width = scan(start, end, 0.0, &marks, start);
        const void *tab = ::memrchr(m_text.data() + start, '\t', end - start);
        // Kept as an offset in the line, with SIZE_MAX for none; shiftMarks() uses it to see
        // whether a tab follows an edit.
        marks.lastTab = tab ? static_cast<std::size_t>(static_cast<const char *>(tab) - m_text.data()) - start : SIZE_MAX;
        // Set last, so that marks left unfinished by an exception are made again.
        marks.complete = true;
    }
    return &marks;
}

// After an edit within a long line whose marks are complete, measures only
// the edited stretch and moves the marks behind it: advances do not depend on
// where a character stands, but for tabs, so this holds when no tab follows
// the edit. False when the marks must be made anew.
bool SourcePane::shiftMarks(std::size_t line, std::size_t offset, std::size_t removed, std::size_t inserted)
{
    const auto found = m_marks.find(line);
    if (found == m_marks.end() || !found->second.complete)
        return false;
    LineMarks &marks = found->second;
    // A tab behind the edit changes its own width when it moves, so the marks after it would not
    // all shift by the same amount.
    if (marks.lastTab != SIZE_MAX && marks.lastTab >= offset)
        return false;
    const std::size_t start = m_lines.lineStart(line);
    const std::size_t length = m_lines.lineEnd(line) - start;
    if (length < kMarkSpacing)
        return false;
    std::vector<Mark> &all = marks.marks;
    // The last mark at or before the edit, and the first one after what it removed.
    const auto before = std::upper_bound(all.begin(), all.end(), offset,
                                         [](std::size_t value, const Mark &mark) { return value < mark.offset; }) - 1;
    auto after = std::lower_bound(before + 1, all.end(), offset + removed,
                                  [](const Mark &mark, std::size_t value) { return mark.offset < value; });
    // The old mark after the edit, at its new place. With marks at 0, 4100 and 8200, an edit at
    // 5000 that removes 10 bytes and inserts 3 has 4100 before it and 8200 after it, and measures
    // from 4100 to 8193.
    const std::size_t stretchEnd = after == all.end() ? length : after->offset - removed + inserted;
    LineMarks stretch;
    stretch.marks.clear();
    const double endX = scan(start + before->offset, start + stretchEnd, before->x, &stretch, start);
    // How far everything behind the stretch moved. With no mark behind it the stretch reaches the
    // end of the line, so the old width is compared instead.
    const double shift = endX - (after == all.end() ? marks.width : after->x);
    for (auto it = after; it != all.end(); ++it) {
        it->offset = it->offset - removed + inserted;
        it->x += shift;
    }
    // Marks inside the stretch are replaced by those just made, which may be several after a long
    // insertion. The order by offset holds, as the binary searches need.
    const auto at = all.erase(before + 1, after);
    all.insert(at, stretch.marks.begin(), stretch.marks.end());
    marks.width += shift;
    const void *tab = inserted ? ::memrchr(m_text.data() + start + offset, '\t', inserted) : nullptr;
    if (tab) // else the last tab, if any, stands before the edit where it stood
        marks.lastTab = static_cast<std::size_t>(static_cast<const char *>(tab) - m_text.data()) - start;
    return true;
}

// The mark from which to begin a scan of `line`: the last one at or before `x`, or at or before
// `offset` when `x` is negative. A short line has no marks and begins at its start.
SourcePane::Mark SourcePane::startNear(std::size_t line, std::size_t offset, double x) const
{
    const LineMarks *marks = marksFor(line);
    if (!marks)
        return {0, 0.0};
    const std::vector<Mark> &all = marks->marks;
    const auto after = x >= 0
        ? std::upper_bound(all.begin(), all.end(), x, [](double value, const Mark &mark) { return value < mark.x; })
        : std::upper_bound(all.begin(), all.end(), offset, [](std::size_t value, const Mark &mark) { return value < mark.offset; });
    return after == all.begin() ? all.front() : *(after - 1);
}

// Measures a short line each time it is asked; a long one keeps its width with its marks.
double SourcePane::lineWidth(std::size_t line) const
{
    if (const LineMarks *marks = marksFor(line))
        return marks->width;
    return scan(m_lines.lineStart(line), m_lines.lineEnd(line), 0.0, nullptr, 0);
}

void SourcePane::measureAllLines()
{
    // Marks are kept by line number and hold widths of the former text, font or encoding.
    m_marks.clear();
    double widest = 0;
    const std::size_t count = m_lines.lineCount();
    for (std::size_t line = 0; line < count; ++line) {
        const std::size_t start = m_lines.lineStart(line);
        const std::size_t end = m_lines.lineEnd(line);
        if (end == start)
            continue;
        widest = std::max(widest, end - start < kMarkSpacing ? scan(start, end, 0.0, nullptr, 0) : lineWidth(line));
    }
    m_maxWidth = widest;
}

// The x of a position within its line, in pixels of text: neither the scroll position nor the
// padding is counted. The -1 makes startNear() search by offset.
double SourcePane::lineX(std::size_t pos) const
{
    pos = validPosition(pos);
    const std::size_t line = m_lines.lineOf(pos);
    const std::size_t start = m_lines.lineStart(line);
    const Mark mark = startNear(line, pos - start, -1);
    return scan(start + mark.offset, pos, mark.x, nullptr, start);
}

// The reverse of lineX(). With `nearest` it gives the closer edge of the character under `x`, as a
// click wants it: for a character 10 wide at 80, an x of 84 gives its start and 85 the position
// after it. Without, it gives the character that covers `x`. Past the text it gives the end of the
// line, and `charX` receives the left edge of the place returned.
std::size_t SourcePane::charAtX(std::size_t line, double x, double *charX, bool nearest) const
{
    const std::size_t start = m_lines.lineStart(line);
    const std::size_t end = m_lines.lineEnd(line);
    const Mark mark = startNear(line, 0, std::max(0.0, x));
    std::size_t pos = start + mark.offset;
    double at = mark.x;
    while (pos < end) {
        const double width = advanceAt(pos, at);
        if (x < at + (nearest ? width / 2 : width))
            break;
        at += width;
        pos += charLength(m_encoding, m_text, pos);
    }
    if (charX)
        *charX = at;
    return pos;
}

std::size_t SourcePane::positionAt(QPoint point) const
{
    // Integer division would round a small negative y to row 0. As row -1, a drag above the
    // viewport reaches the line before the first visible one, and the view scrolls up by it.
    const long long row = point.y() < 0 ? -1 : point.y() / m_lineHeight;
    const long long line = std::clamp<long long>(verticalScrollBar()->value() + row, 0,
                                                 static_cast<long long>(m_lines.lineCount()) - 1);
    return charAtX(static_cast<std::size_t>(line), scrollX() + point.x() - kPadding, nullptr, true);
}

// --- Scrolling ---

int SourcePane::visibleRows() const
{
    // Counts whole rows only, and at least one, so that paging still moves in a very low window.
    return std::max(1, viewport()->height() / m_lineHeight);
}

double SourcePane::scrollX() const
{
    // A step of the bar stands for m_hScale pixels, which is more than one only for extremely wide
    // text.
    return static_cast<double>(horizontalScrollBar()->value()) * m_hScale;
}

void SourcePane::updateScrollBars()
{
    const int rows = visibleRows();
    QScrollBar *vertical = verticalScrollBar();
    // The vertical bar counts lines: 100 lines with 30 visible give a highest value of 70. The
    // inner minimum keeps the unsigned difference from wrapping when all lines fit.
    vertical->setRange(0, static_cast<int>(std::min<std::size_t>(INT_MAX, m_lines.lineCount() - std::min<std::size_t>(m_lines.lineCount(), rows))));
    vertical->setPageStep(rows);
    vertical->setSingleStep(1);

    // Room for the caret after the end of the widest line.
    const double total = std::ceil(m_maxWidth) + 2 * kPadding + 1;
    // Scroll bars hold an int, so wider text is scrolled in larger steps: 3,000,000,000 pixels
    // over 1,073,741,823 is about 2.8, which gives 3 pixels a step.
    m_hScale = static_cast<int>(std::max(1.0, std::ceil(total / (INT_MAX / 2))));
    const int width = viewport()->width();
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, static_cast<int>(std::max(0.0, std::ceil((total - width) / m_hScale))));
    horizontal->setPageStep(std::max(1, width / m_hScale));
    // An arrow click moves by about four letters, and by at least one step whatever the scale.
    horizontal->setSingleStep(std::max(1, static_cast<int>(m_single['n'] * 4) / m_hScale));
}

void SourcePane::ensureCaretVisible()
{
    const std::size_t line = m_lines.lineOf(m_caret);
    QScrollBar *vertical = verticalScrollBar();
    const auto first = static_cast<std::size_t>(vertical->value());
    const auto rows = static_cast<std::size_t>(visibleRows());
    if (line < first)
        vertical->setValue(static_cast<int>(std::min<std::size_t>(line, INT_MAX)));
    else if (line >= first + rows)
        vertical->setValue(static_cast<int>(std::min<std::size_t>(line - rows + 1, INT_MAX)));

    const double x = lineX(m_caret);
    const double left = scrollX();
    // Leaves out the padding on both sides and the one pixel of the caret.
    const int width = viewport()->width() - 2 * kPadding - 1;
    QScrollBar *horizontal = horizontalScrollBar();
    // Rounding down here and up below keeps the caret inside the view when a step is more than one
    // pixel.
    if (x < left)
        horizontal->setValue(static_cast<int>(std::floor(x / m_hScale)));
    else if (x > left + width)
        horizontal->setValue(static_cast<int>(std::ceil((x - width) / m_hScale)));
}

// Moves no pixels; paintEvent() works out every place from the bars' current values.
void SourcePane::scrollContentsBy(int, int)
{
    viewport()->update();
}

void SourcePane::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Ranges and page steps depend on the size of the viewport.
    updateScrollBars();
}

void SourcePane::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Each step uses the one before: the lines are measured with the new character widths, and
        // the scroll bars with the new widest line.
        measureFont();
        measureAllLines();
        updateScrollBars();
        viewport()->update();
    }
}

// --- Painting ---

void SourcePane::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().base());
    painter.setFont(m_drawFont);
    const QFontMetricsF metrics(m_drawFont);

    const bool focused = hasFocus();
    // An empty range without the focus, so the selection is kept but not shown.
    const std::size_t selFrom = focused ? selectionStart() : 0;
    const std::size_t selTo = focused ? selectionEnd() : 0;
    const double left = scrollX();
    const double right = left + viewport()->width();
    const auto first = static_cast<std::size_t>(verticalScrollBar()->value());
    // One row more than fits whole, for the part of a line at the bottom edge: 100 pixels at 16 a
    // line show 6 rows and a piece of the seventh.
    const std::size_t last = std::min(m_lines.lineCount(), first + static_cast<std::size_t>(visibleRows()) + 1);

    // Neighbouring characters of one colour are gathered in `run` and drawn together. runX holds
    // the x of each, one entry for each UTF-16 unit, and runWidth the sum of their advances.
    QString run;
    std::vector<double> runX;
    double runWidth = 0;
    bool runSelected = false;
    int top = 0;
    // Draws what has been gathered, in the colour and on the row it was gathered for, so it must
    // be called before runSelected or `top` changes.
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        painter.setPen(palette().color(runSelected ? QPalette::HighlightedText : QPalette::Text));
        const double baseline = top + m_ascent;
        // A run is drawn whole when its shaped width agrees with the advances
        // measured per character; otherwise each character goes at its own x.
        if (std::abs(metrics.horizontalAdvance(run) - runWidth) < 0.01) {
            painter.drawText(QPointF(runX.front() - left + kPadding, baseline), run);
        } else {
            for (std::size_t i = 0; i < runX.size(); ++i)
                painter.drawText(QPointF(runX[i] - left + kPadding, baseline), QString(run.at(static_cast<qsizetype>(i))));
        }
        run.clear();
        runX.clear();
        runWidth = 0;
    };

    for (std::size_t line = first; line < last; ++line, top += m_lineHeight) {
        const std::size_t end = m_lines.lineEnd(line);
        double x = 0;
        // Starts at the character that crosses the left edge, with `x` at its own left edge. In a
        // long line only the bytes since the last mark are passed over, not all that lie to the
        // left.
        std::size_t pos = charAtX(line, left, &x, false);
        while (pos < end && x < right) {
            const std::size_t len = charLength(m_encoding, m_text, pos);
            const double width = advanceAt(pos, x);
            const bool selected = pos >= selFrom && pos < selTo;
            if (selected)
                painter.fillRect(QRectF(x - left + kPadding, top, width, m_lineHeight), palette().highlight());
            // Each entry of a run is one UTF-16 unit; an undecodable pair shows as
            // two replacement characters and is drawn by itself.
            // In the other encodings, so is a character of two units or none.
            const bool otherWhole = m_encoding != PageEncoding::ShiftJis && len > 1
                && otherCharUnits(m_encoding, m_text, pos, len, nullptr) != 1;
            const bool invalidPair = otherWhole
                || (m_encoding == PageEncoding::ShiftJis && len == 2
                    && cp932CharToUnicode(static_cast<unsigned char>(m_text[pos]) << 8 | static_cast<unsigned char>(m_text[pos + 1])) == u'\xFFFF');
            // A run has one colour and no gaps, so it ends where the selection begins or ends, at
            // a tab, and before a character drawn by itself.
            if (selected != runSelected || m_text[pos] == '\t' || invalidPair)
                flush();
            runSelected = selected;
            if (invalidPair) {
                painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
                QString whole;
                appendChar(whole, m_text, pos, len, true, m_encoding);
                painter.drawText(QPointF(x - left + kPadding, top + m_ascent), whole);
            } else if (m_text[pos] != '\t') {
                appendChar(run, m_text, pos, len, true, m_encoding);
                runX.push_back(x);
                runWidth += width;
            }
            x += width;
            pos += len;
        }
        // The next line has another baseline, so nothing may be left over.
        flush();
        // A selected line break shows as a little selected space after the line.
        if (pos == end && line + 1 < m_lines.lineCount() && end >= selFrom && end < selTo && x < right)
            painter.fillRect(QRectF(x - left + kPadding, top, m_single[' '], m_lineHeight), palette().highlight());
    }

    // Hidden in the dark half of the blink and without the focus.
    if (focused && m_caretShown) {
        const std::size_t line = m_lines.lineOf(m_caret);
        // The caret may have been scrolled out of view.
        if (line >= first && line < last) {
            const double x = lineX(m_caret) - left + kPadding;
            painter.fillRect(QRectF(x, static_cast<double>(line - first) * m_lineHeight, 1, m_lineHeight),
                             palette().color(QPalette::Text));
        }
    }
}

// Called after every caret move: the caret shows at once and stays for a full interval, so it does
// not vanish while it is being moved.
void SourcePane::restartBlink()
{
    m_caretShown = true;
    // The flash time covers one full cycle of on and off, so 1000 ms toggle the caret every 500.
    // With zero or less the caret stays on without blinking.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    viewport()->update();
}

void SourcePane::timerEvent(QTimerEvent *event)
{
    // Other timers of the widget belong to the base class.
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    viewport()->update();
}

void SourcePane::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void SourcePane::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // A drag ends with the focus, as the release of the button may not reach the pane.
    m_dragging = false;
    restartBlink();
}

// --- Editing ---

void SourcePane::moveCaret(std::size_t pos, bool keepAnchor)
{
    m_caret = pos;
    if (!keepAnchor)
        m_anchor = pos;
    ensureCaretVisible();
    restartBlink();
}

// Every edit comes through here: typing, pasting, cutting, deleting and line breaks. [from, to)
// must begin and end at character starts, and `bytes` must already be in m_encoding. The text
// changes first, then the lines, the marks, the widest line and the scroll bars, and the caret
// last, because each step reads what the one before has set.
void SourcePane::replaceRange(std::size_t from, std::size_t to, Text bytes)
{
    if (from == to && bytes.empty())
        return;
    // A lone lead byte at the very end would take the first byte put after it
    // as its second byte; it becomes "?" instead.
    if (m_encoding == PageEncoding::ShiftJis) {
        if (!bytes.empty() && from == m_text.size() && lastCharStart(m_text) == from - 1
            && isLeadByte(static_cast<unsigned char>(m_text.back())))
            m_text.back() = '?';
    } else if (!bytes.empty() && from > 0 && static_cast<unsigned char>(m_text[from - 1]) >= 0x80
               && charStartAtOrBefore(m_encoding, m_text, from - 1) == from - 1
               && charLength(m_encoding, m_text, from - 1) == 1) {
        // In the other encodings so would a byte that begins no character, wherever it stands.
        m_text[from - 1] = '?';
    }
    // Taken while m_lines still describes the text before the edit.
    const std::size_t line = m_lines.lineOf(from);
    const std::size_t linesBefore = m_lines.lineCount();
    const std::size_t lineStart = m_lines.lineStart(line);
    // Only an edit that neither removes nor brings in a line break can be passed to shiftMarks(),
    // which works within one line.
    const bool withinLine = to <= m_lines.lineEnd(line) && bytes.find("\r\n") == Text::npos;
    m_text.replace(from, to - from, bytes);
    m_lines.replaced(m_text, from, to - from, bytes.size(), m_encoding);
    // Marks are kept by line number, and with another count of lines the numbers behind the edit
    // stand for other lines.
    if (m_lines.lineCount() != linesBefore)
        m_marks.clear();
    else if (!withinLine || !shiftMarks(line, from - lineStart, to - from, bytes.size()))
        m_marks.erase(line);
    // The scroll range grows with an edited line; it shrinks only when the text is set anew.
    const std::size_t lastEdited = m_lines.lineOf(from + bytes.size());
    // Covers the lines that the new bytes reach; after a plain removal that is just the one.
    for (std::size_t edited = line; edited <= lastEdited; ++edited)
        m_maxWidth = std::max(m_maxWidth, lineWidth(edited));
    m_goalX = -1;
    // Before the caret moves, since ensureCaretVisible() may need the longer range.
    updateScrollBars();
    moveCaret(from + bytes.size(), false);
}

// Typed keys, pasted text and input method text all come here and replace the selection.
// paneText() is applied as in setText(), so what is put in has the same form as a text set whole.
void SourcePane::insertTyped(const QString &typed)
{
    const QByteArray utf8 = typed.toUtf8();
    Text bytes = fromUtf8(m_encoding, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    replaceRange(selectionStart(), selectionEnd(), paneText(bytes, m_encoding));
}

// Without a selection the clipboard keeps what it has.
void SourcePane::copy()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void SourcePane::cut()
{
    if (!hasSelection())
        return;
    // Copied first, because selectedText() reads the bytes that are about to go.
    copy();
    replaceRange(selectionStart(), selectionEnd(), {});
}

void SourcePane::paste()
{
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!pasted.isEmpty())
        insertTyped(pasted);
}

// Qt asks with ShortcutOverride before it runs a shortcut. Accepting sends the key to
// keyPressEvent() instead, so a menu shortcut on a plain letter does not take it away while the
// user types.
bool SourcePane::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Editing keys stay in the pane; select-all is left to whoever owns it.
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const bool printable = !key->text().isEmpty() && key->text().at(0).isPrint()
            && !(modifiers & (Qt::ControlModifier | Qt::MetaModifier));
        if (printable || key == QKeySequence::Copy || key == QKeySequence::Cut || key == QKeySequence::Paste) {
            event->accept();
            return true;
        }
        event->ignore();
        return false;
    }
    return QAbstractScrollArea::event(event);
}

// The line of the caret is taken once, before anything moves, and the cases below work from it.
// Keys that are not handled go to the base class and leave early, without the accept at the end.
void SourcePane::keyPressEvent(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const std::size_t line = m_lines.lineOf(m_caret);
    const std::size_t lastLine = m_lines.lineCount() - 1;

    // Moves the caret by lines while aiming at the same x. The goal is remembered over several
    // moves: from x 200 through a line only 50 wide, the caret comes back to about 200 on the next
    // long line. At the first and last line the move is cut short.
    const auto verticalMove = [&](long long lines) {
        if (m_goalX < 0)
            m_goalX = lineX(m_caret);
        const double goal = m_goalX;
        const long long target = std::clamp<long long>(static_cast<long long>(line) + lines, 0, static_cast<long long>(lastLine));
        moveCaret(charAtX(static_cast<std::size_t>(target), goal, nullptr, true), shift);
        m_goalX = goal;
    };

    if (event == QKeySequence::SelectAll) {
        selectWholeText();
    } else if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else {
        switch (event->key()) {
        case Qt::Key_Left:
            // Without Shift the first press only drops the selection and goes to its near end.
            if (hasSelection() && !shift)
                moveCaret(selectionStart(), false);
            else if (m_caret > 0)
                moveCaret(m_caret == m_lines.lineStart(line) ? m_caret - 2 : previousCharStart(m_encoding, m_text, m_caret), shift);
            m_goalX = -1;
            break;
        // The mirror of Key_Left. At the end of a line the break "\r\n" is stepped over as one,
        // two bytes at a time, so the caret never stands between them.
        case Qt::Key_Right:
            if (hasSelection() && !shift)
                moveCaret(selectionEnd(), false);
            else if (m_caret < m_text.size())
                moveCaret(m_caret == m_lines.lineEnd(line) ? m_caret + 2 : m_caret + charLength(m_encoding, m_text, m_caret), shift);
            m_goalX = -1;
            break;
        case Qt::Key_Up:
            verticalMove(-1);
            break;
        case Qt::Key_Down:
            verticalMove(1);
            break;
        case Qt::Key_PageUp:
            // View and caret move by the same number of rows, so the caret keeps its row on the
            // screen unless the bar reaches its end.
            verticalScrollBar()->setValue(verticalScrollBar()->value() - visibleRows());
            verticalMove(-visibleRows());
            break;
        case Qt::Key_PageDown:
            verticalScrollBar()->setValue(verticalScrollBar()->value() + visibleRows());
            verticalMove(visibleRows());
            break;
        case Qt::Key_Home:
            moveCaret(control ? 0 : m_lines.lineStart(line), shift);
            m_goalX = -1;
            break;
        case Qt::Key_End:
            moveCaret(control ? m_text.size() : m_lines.lineEnd(line), shift);
            m_goalX = -1;
            break;
        // At the start of a line the two bytes of the break before it go together, which joins the
        // lines.
        case Qt::Key_Backspace:
            if (hasSelection())
                replaceRange(selectionStart(), selectionEnd(), {});
            else if (m_caret > 0)
                replaceRange(m_caret == m_lines.lineStart(line) ? m_caret - 2 : previousCharStart(m_encoding, m_text, m_caret), m_caret, {});
            break;
        case Qt::Key_Delete:
            if (hasSelection())
                replaceRange(selectionStart(), selectionEnd(), {});
            else if (m_caret < m_text.size())
                replaceRange(m_caret, m_caret == m_lines.lineEnd(line) ? m_caret + 2 : m_caret + charLength(m_encoding, m_text, m_caret), {});
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Put in directly as the two bytes by which the pane divides its lines; with a
            // selection, the break replaces it.
            replaceRange(selectionStart(), selectionEnd(), "\r\n");
            break;
        default: {
            const QString typed = event->text();
            // A tab or another control character is not printable, so it goes to the base class
            // and is not inserted.
            const bool printable = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); });
            if (!printable || control || (event->modifiers() & Qt::MetaModifier)) {
                QAbstractScrollArea::keyPressEvent(event);
                return;
            }
            insertTyped(typed);
            break;
        }
        }
    }
    event->accept();
}

void SourcePane::inputMethodEvent(QInputMethodEvent *event)
{
    // The preedit text is left to the input method's own window.
    if (!event->commitString().isEmpty())
        insertTyped(event->commitString());
    event->accept();
}

// Tells the input method where the caret is, so that it can place its window there.
QVariant SourcePane::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        // Negative when the caret's line is scrolled off the top, hence the signed arithmetic.
        const auto row = static_cast<double>(m_lines.lineOf(m_caret)) - verticalScrollBar()->value();
        const QRectF inViewport(lineX(m_caret) - scrollX() + kPadding, row * m_lineHeight, 1, m_lineHeight);
        // Qt expects coordinates of the widget, and the viewport may not begin at its corner.
        return inViewport.translated(viewport()->pos());
    }
    case Qt::ImFont:
        return m_drawFont;
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void SourcePane::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_goalX = -1;
    // With Shift the anchor stays, so the click extends the selection.
    moveCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void SourcePane::mouseMoveEvent(QMouseEvent *event)
{
    // Both are checked, so a move without the left button held, or one whose press did not begin
    // here, selects nothing.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        moveCaret(positionAt(event->position().toPoint()), true);
}

void SourcePane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "sourcepaneaccessible.h"

#include "shownchars.h"
#include "sourcepane.h"

#include <QEvent>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace linkgrab {

namespace {

/// A character start with its offset in code units.
struct Place {
    // Both fields mark the same place in two measures. After one double-byte character shown as
    // one unit, `byte` is 2 and `unit` is 1.
    std::size_t byte = 0;
    int unit = 0;
};

/// The start of the character that holds code unit `unit` (the end for any unit past it).
Place placeOfUnit(PageEncoding encoding, TextView text, int unit)
{
    // Characters differ in bytes and in units, so the only way to an offset is a walk from the
    // start of the text; the cost grows with the offset.
    Place at;
    while (at.byte < text.size()) {
        const std::size_t len = charLength(encoding, text, at.byte);
        const int units = shownUnits(text, at.byte, encoding);
        // The character whose units would run past `unit` holds it. With a two-unit character at
        // unit 3, asking for 4 stops there, as 3 + 2 > 4, and gives 3. A negative `unit` stops at
        // once and gives the start.
        if (at.unit + units > unit)
            break;
        at.byte += len;
        at.unit += units;
    }
    return at;
}

// The inverse of placeOfUnit() for character starts. A `byte` inside a character counts that whole
// character, and one past the end gives the count for the whole text.
int unitOfByte(PageEncoding encoding, TextView text, std::size_t byte)
{
    int unit = 0;
    for (std::size_t pos = 0; pos < std::min(byte, text.size());) {
        const std::size_t len = charLength(encoding, text, pos);
        unit += shownUnits(text, pos, encoding);
        pos += len;
    }
    return unit;
}

// True only at the CR of a CR LF pair; a lone CR or LF is no break. `pos` must be below
// text.size(), as the byte there is read unchecked.
bool isBreakAt(TextView text, std::size_t pos)
{
    return text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n';
}

/// The line that holds `byte`, its CR LF included.
struct Line {
    std::size_t from = 0;
    std::size_t to = 0;
    // The offset of `from` in code units, kept so that a caller can turn offsets within the line
    // into offsets in the text without a second walk.
    int unitFrom = 0;
};

Line lineAt(PageEncoding encoding, TextView text, std::size_t byte)
{
    Line line;
    int unit = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = charLength(encoding, text, pos);
        if (len == 1 && isBreakAt(text, pos)) {
            const std::size_t next = pos + 2;
            unit += 2;
            if (byte < next) {
                line.to = next;
                return line;
            }
            line.from = next;
            line.unitFrom = unit;
            pos = next;
            continue;
        }
        unit += shownUnits(text, pos, encoding);
        pos += len;
    }
    // No break follows `byte`, so this is the last line. It is empty when the text ends in a break
    // and `byte` is the text's end.
    line.to = text.size();
    return line;
}

/// Line breaks between the character starts `from` and `to`, negative when `to` comes first.
long long breaksBetween(PageEncoding encoding, TextView text, std::size_t from, std::size_t to)
{
    // Walking only between the two positions keeps the cost to their distance. In "a\r\nb\r\nc", 0
    // to 6 gives 2 and 6 to 0 gives -2.
    const std::size_t low = std::min(from, to);
    const std::size_t high = std::max(from, to);
    long long breaks = 0;
    for (std::size_t pos = low; pos < high;) {
        const std::size_t len = charLength(encoding, text, pos);
        if (len == 1 && isBreakAt(text, pos)) {
            ++breaks;
            pos += 2;
            continue;
        }
        pos += len;
    }
    return to >= from ? breaks : -breaks;
}

const QString kNotifierName = QStringLiteral("SourcePaneNotifier");

/// Tells screen readers of caret and selection moves. Every change of the pane
/// repaints it, so the check runs when its view paints.
class SourcePaneNotifier final : public QObject {
public:
    // The pane is the parent and so deletes the notifier. Starting from the present caret and
    // anchor means the first paint reports only moves made since.
    explicit SourcePaneNotifier(SourcePane *pane)
        : QObject(pane)
        , m_pane(pane)
        , m_caret(pane->caretPosition())
        , m_anchor(pane->anchorPosition())
    {
        setObjectName(kNotifierName);
        pane->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The filter sees the paint before the viewport does, and returning false lets the
        // painting go on.
        if (event->type() == QEvent::Paint)
            notify();
        return false;
    }

private:
    void notify()
    {
        const std::size_t caret = m_pane->caretPosition();
        const std::size_t anchor = m_pane->anchorPosition();
        if (caret == m_caret && anchor == m_anchor)
            return;
        // Taken before the stored positions are overwritten: a selection that was just dropped
        // must be reported too, as an empty range at the caret.
        const bool hadSelection = m_caret != m_anchor;
        // Stored even when nobody listens, so a screen reader that starts later is not told of an
        // old move.
        m_caret = caret;
        m_anchor = anchor;
        // Counting units walks the text up to the caret: only for a listener.
        if (!QAccessible::isActive())
            return;
        const TextView text = m_pane->text();
        const PageEncoding encoding = m_pane->encoding();
        const int caretUnit = unitOfByte(encoding, text, caret);
        if (hadSelection || caret != anchor) {
            const int anchorUnit = unitOfByte(encoding, text, anchor);
            QAccessibleTextSelectionEvent selected(m_pane, std::min(caretUnit, anchorUnit),
                                                   std::max(caretUnit, anchorUnit));
            // The caret can be at either end of the range. With the anchor at 8 and the caret at
            // 3, the range is 3 to 8 and the cursor is 3.
            selected.setCursorPosition(caretUnit);
            QAccessible::updateAccessibility(&selected);
        }
        QAccessibleTextCursorEvent moved(m_pane, caretUnit);
        QAccessible::updateAccessibility(&moved);
    }

    SourcePane *m_pane;
    // The positions at the last paint that found a change, whether or not it was reported.
    std::size_t m_caret;
    std::size_t m_anchor;
};

} // namespace

SourcePaneAccessible::SourcePaneAccessible(SourcePane *pane)
    : QAccessibleWidget(pane, QAccessible::EditableText)
{
    // One notifier per pane, found by its name (it has no meta-object of its own to cast to).
    if (!pane->findChild<QObject *>(kNotifierName, Qt::FindDirectChildrenOnly))
        new SourcePaneNotifier(pane);
}

// The cast holds because the constructor accepts nothing but a SourcePane.
SourcePane *SourcePaneAccessible::pane() const
{
    return static_cast<SourcePane *>(widget());
}

// Declaring text(int, int) alone would hide the base's overload of the same name; forwarding keeps
// both callable on this class.
QString SourcePaneAccessible::text(QAccessible::Text type) const
{
    return QAccessibleWidget::text(type);
}

QAccessible::State SourcePaneAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void *SourcePaneAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast to the interface must come before the conversion to `void *`: with two base
    // classes, the text interface part has an address of its own, which the caller casts back
    // from.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void SourcePaneAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    // An index other than 0, or no selection, leaves both offsets at 0.
    if (selectionIndex != 0 || selectionCount() == 0)
        return;
    const TextView text = pane()->text();
    const PageEncoding encoding = pane()->encoding();
    const int caret = unitOfByte(encoding, text, pane()->caretPosition());
    const int anchor = unitOfByte(encoding, text, pane()->anchorPosition());
    *startOffset = std::min(caret, anchor);
    *endOffset = std::max(caret, anchor);
}

int SourcePaneAccessible::selectionCount() const
{
    return pane()->caretPosition() != pane()->anchorPosition() ? 1 : 0;
}

void SourcePaneAccessible::addSelection(int startOffset, int endOffset)
{
    // The pane has one selection: adding one replaces it.
    setSelection(0, startOffset, endOffset);
}

void SourcePaneAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        pane()->clearSelection();
}

// The start becomes the anchor and the end the caret, so the end is what scrolls into view.
// Offsets past the text give its end, negative ones its start. An offset between CR and LF is
// moved back by the pane to before the CR.
void SourcePaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const TextView text = pane()->text();
    const PageEncoding encoding = pane()->encoding();
    pane()->setSelection(placeOfUnit(encoding, text, startOffset).byte, placeOfUnit(encoding, text, endOffset).byte);
}

int SourcePaneAccessible::cursorPosition() const
{
    return unitOfByte(pane()->encoding(), pane()->text(), pane()->caretPosition());
}

// Drops any selection too, since the pane moves the anchor along with the caret.
void SourcePaneAccessible::setCursorPosition(int position)
{
    pane()->setCaretPosition(placeOfUnit(pane()->encoding(), pane()->text(), position).byte);
}

// Decodes whole characters from the one holding the start through the one holding the end, then
// trims by units. If a two-unit character begins at unit 1, text(2, 3) has `from.unit` 1 and takes
// one unit from index 1: the character's second half. An end before the start gives an empty
// string.
QString SourcePaneAccessible::text(int startOffset, int endOffset) const
{
    const TextView text = pane()->text();
    const PageEncoding encoding = pane()->encoding();
    const Place from = placeOfUnit(encoding, text, std::max(0, startOffset));
    const Place to = placeOfUnit(encoding, text, std::max(startOffset, endOffset));
    // An offset inside a character's units cuts that character's units, as Qt's own texts do.
    const QString whole = shownText(
        text, from.byte, to.byte < text.size() ? to.byte + charLength(encoding, text, to.byte) : to.byte, encoding);
    return whole.mid(std::max(0, startOffset) - from.unit, std::max(0, endOffset - std::max(0, startOffset)));
}

// Walks the whole text on each call, as no count is kept.
int SourcePaneAccessible::characterCount() const
{
    const TextView text = pane()->text();
    const PageEncoding encoding = pane()->encoding();
    return unitOfByte(encoding, text, text.size());
}

QString SourcePaneAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                           int *endOffset) const
{
    *startOffset = *endOffset = -1;
    // Offsets from 0 to the count are valid, the count being the caret's place after the last
    // character. Others leave both results at -1, which the before and after queries test for.
    const int count = characterCount();
    if (offset < 0 || offset > count)
        return {};
    // Handled before the end-of-text case, so the whole text is returned for an offset at the end
    // as well.
    if (boundaryType == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = count;
        return text(0, count);
    }
    if (offset == count) {
        *startOffset = *endOffset = count;
        return {};
    }
    const TextView text = pane()->text();
    const PageEncoding encoding = pane()->encoding();
    const Line line = lineAt(encoding, text, placeOfUnit(encoding, text, offset).byte);
    const QString segment = shownText(text, line.from, line.to, encoding);
    // The finder counts from the start of `segment`. In "ab\r\ncd", offset 5 lies in the line
    // whose `unitFrom` is 4, so it becomes 1.
    const auto local = static_cast<qsizetype>(offset - line.unitFrom);
    qsizetype from = 0;
    qsizetype to = segment.size();
    if (boundaryType == QAccessible::CharBoundary || boundaryType == QAccessible::WordBoundary
        || boundaryType == QAccessible::SentenceBoundary) {
        const QTextBoundaryFinder::BoundaryType finderType = boundaryType == QAccessible::CharBoundary
            ? QTextBoundaryFinder::Grapheme
            : boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                        : QTextBoundaryFinder::Sentence;
        QTextBoundaryFinder finder(finderType, segment);
        finder.setPosition(local);
        // A boundary at the offset itself starts the segment. In "one two", word offset 5 goes
        // back to 4 and on to 7, giving "two"; offset 3 is a boundary and gives the space, 3 to 4.
        from = finder.isAtBoundary() ? local : finder.toPreviousBoundary();
        // toPreviousBoundary() may have moved the finder, so it is put back before looking
        // forward.
        finder.setPosition(local);
        to = finder.toNextBoundary();
        // The finder returns -1 when it has no boundary to give; the line's own edge then stands
        // in.
        if (from < 0)
            from = 0;
        if (to < 0)
            to = segment.size();
    }
    // Line and paragraph: the whole line with its break; a line is a paragraph here.
    *startOffset = line.unitFrom + static_cast<int>(from);
    *endOffset = line.unitFrom + static_cast<int>(to);
    return segment.mid(from, to - from);
}

// Finds the segment at the offset, then the one holding the unit just before it. For words in "one
// two", offset 5 is in 4 to 7, so unit 3 gives the space. At the text's end this yields the last
// segment.
QString SourcePaneAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                               int *endOffset) const
{
    int atStart = 0;
    int atEnd = 0;
    textAtOffset(offset, boundaryType, &atStart, &atEnd);
    // A start of 0 means nothing comes before, reported as an empty range at 0; a negative one
    // means the offset was invalid.
    if (atStart <= 0) {
        *startOffset = *endOffset = atStart < 0 ? -1 : 0;
        return {};
    }
    return textAtOffset(atStart - 1, boundaryType, startOffset, endOffset);
}

QString SourcePaneAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                              int *endOffset) const
{
    int atStart = 0;
    int atEnd = 0;
    textAtOffset(offset, boundaryType, &atStart, &atEnd);
    // A segment that reaches the end of the text has none after it: the result is an empty range
    // at its end, or -1 for an invalid offset.
    if (atStart < 0 || atEnd >= characterCount()) {
        *startOffset = *endOffset = atStart < 0 ? -1 : atEnd;
        return {};
    }
    return textAtOffset(atEnd, boundaryType, startOffset, endOffset);
}

// Places the character relative to the caret, whose rectangle the pane already reports. That query
// is protected in SourcePane but public in QWidget, hence the cast; the virtual call still reaches
// the pane's own version.
QRect SourcePaneAccessible::characterRect(int offset) const
{
    SourcePane *target = pane();
    const TextView text = target->text();
    const PageEncoding encoding = target->encoding();
    const std::size_t pos = placeOfUnit(encoding, text, offset).byte;
    const std::size_t caret = target->caretPosition();
    // The caret's rectangle gives the row height and the scroll offsets.
    const QRectF caretRect = static_cast<const QWidget *>(target)->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    const QPointF origin = target->viewport()->pos();
    // The caret's place in its line less where it is shown is the horizontal scroll. With lineX
    // 120, padding 2, viewport at 1 and caret shown at 23, it is 100; a character at lineX 150 is
    // then shown at 53.
    const double scrolledX = target->lineX(caret) + SourcePane::kPadding + origin.x() - caretRect.x();
    const double left = target->lineX(pos) + SourcePane::kPadding + origin.x() - scrolledX;
    // Lines never wrap, so each break is one row. Three breaks before a caret at y 80, with rows
    // 16 high, gives 32.
    const double top =
        caretRect.y() + static_cast<double>(breaksBetween(encoding, text, caret, pos)) * caretRect.height();
    double width = 1;
    // The end of the text and a line break have no right edge to measure on this line and stay one
    // pixel wide. The size test must come first, as isBreakAt() reads the byte at `pos`.
    if (pos < text.size() && !isBreakAt(text, pos))
        width = std::max(1.0, target->lineX(pos + charLength(encoding, text, pos)) - target->lineX(pos));
    const QRectF inPane(left, top, width, caretRect.height());
    return QRect(target->mapToGlobal(inPane.topLeft().toPoint()), inPane.size().toSize());
}

int SourcePaneAccessible::offsetAtPoint(const QPoint &point) const
{
    QWidget *viewport = pane()->viewport();
    const QPoint local = viewport->mapFromGlobal(point);
    // Points outside the viewport, such as over the scroll bars, hit no text; positionAt() would
    // otherwise give the nearest line for them.
    if (!viewport->rect().contains(local))
        return -1;
    return unitOfByte(pane()->encoding(), pane()->text(), pane()->positionAt(local));
}

// The end index is ignored, and any selection is lost with the caret's move.
void SourcePaneAccessible::scrollToSubstring(int startIndex, int)
{
    // Moving the caret there scrolls it into view, as Qt's own editors do.
    setCursorPosition(startIndex);
}

// No text attributes are reported: the string is empty and so is the range, at the offset given.
QString SourcePaneAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "sourcepane.h"

#include "clipboarddata.h"
#include "core/page/panetext.h"
#include "platform/gui/handlerguard.h"
#include "platform/widgets/accessible.h"
#include "shownchars.h"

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
#include <vector>

namespace linkgrab {

namespace {

// What `character`, one character of `encoding`, shows as, to be measured.
QString paintedChar(TextView character, PageEncoding encoding)
{
    // An undecodable character makes one unit a byte, so four units hold the longest. With
    // pictures on, a tab makes none and gives an empty string, so its width cannot come from here.
    char16_t units[4];
    const std::size_t count =
        shownChar(reinterpret_cast<const unsigned char *>(character.data()), character.size(), true, units, encoding);
    return QString(reinterpret_cast<const QChar *>(units), static_cast<qsizetype>(count));
}

} // namespace

SourcePane::SourcePane(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // With both bars always on, a change of range never changes the viewport's size, which
    // updateScrollBars() itself reads to set the ranges.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setAccessibleName(QStringLiteral("ソース"));
    installAccessibleFactories();
    // Must come before updateScrollBars(), which divides by the line height and asks for the
    // advance of 'n'; both are set in measureFont().
    measureFont();
    updateScrollBars();
}

SourcePane::~SourcePane() = default;

namespace {

// The lines are measured this much of the text at a time, about a
// millisecond: the first stretch at once, the rest while the event loop
// idles, so that a long text shows before its widest line is known.
constexpr std::size_t kMeasureStretch = std::size_t{1} << 20;

[[noreturn]] void refuseTooLong()
{
    throw UserFacingError("テキストが長すぎてソースに表示できません");
}

} // namespace

void SourcePane::setText(TextView text)
{
    if (text.size() > m_maxTextBytes)
        refuseTooLong(); // before paneText() copies it
    // The pane's form of the text may differ in size from what was given, so the limit is checked
    // again on the result. Both checks throw before the model is touched, so a refused text leaves
    // the pane showing what it had.
    Text bytes = paneText(text, encoding());
    if (bytes.size() > m_maxTextBytes)
        refuseTooLong();
    LineTable lines(bytes, encoding());
    setPaneText(PaneText{std::move(bytes), std::move(lines)});
}

void SourcePane::setPaneText(std::optional<PaneText> pane)
{
    // An empty optional is refused just like a text over the limit, and before anything of the
    // pane changes.
    if (!pane || pane->text.size() > m_maxTextBytes)
        refuseTooLong();
    m_model.setText(std::move(*pane));
    // The order matters: the lines are measured once the model holds the new text, the bars take
    // their ranges from the measured width, and only then do they go back to the start.
    measureLines();
    updateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void SourcePane::clear()
{
    m_model.clear();
    measureLines();
    // The scroll positions are not reset by hand: setRange() pulls a value that lies past the new
    // end back into the range.
    updateScrollBars();
    viewport()->update();
}

void SourcePane::selectWholeText()
{
    m_model.selectAll();
    viewport()->update();
}

bool SourcePane::isWholeTextSelected() const
{
    return m_model.isWholeTextSelected();
}

void SourcePane::clearSelection()
{
    m_model.clearSelection();
    viewport()->update();
}

void SourcePane::setEncoding(PageEncoding encoding)
{
    if (encoding == m_model.encoding())
        return;
    m_model.setEncoding(encoding);
    // The advance function set in measureFont() holds a copy of the encoding, so it has to be made
    // anew before the lines are measured again. The new widths in turn change the horizontal
    // range.
    measureFont();
    measureLines();
    updateScrollBars();
    viewport()->update();
}

QString SourcePane::displayedText() const
{
    return shownText(text(), 0, text().size(), encoding());
}

QString SourcePane::selectedText() const
{
    return shownText(text(), m_model.selectionStart(), m_model.selectionEnd(), encoding());
}

void SourcePane::setSelection(std::size_t anchor, std::size_t caret)
{
    m_model.select(anchor, caret);
    ensureCaretVisible();
    viewport()->update();
}

// --- Measuring ---

void SourcePane::measureFont()
{
    m_drawFont = font();
    // Without kerning a run of characters is as wide as their advances added up.
    m_drawFont.setKerning(false);
    const QFontMetrics whole(m_drawFont);
    // At least 1, since positionAt() and visibleRows() divide by it. It is a whole number of
    // pixels, so each painted row starts on one.
    m_lineHeight = std::max(1, whole.lineSpacing());
    m_ascent = whole.ascent();
    // The metrics and the encoding are captured by value: a later change of font or encoding has
    // no effect on measuring until measureFont() runs again.
    m_measure.setAdvance([metrics = QFontMetricsF(m_drawFont), textEncoding = encoding()](TextView character) {
        return metrics.horizontalAdvance(paintedChar(character, textEncoding));
    });
}

double SourcePane::lineX(std::size_t pos) const
{
    return m_measure.lineX(m_model.validPosition(pos));
}

std::size_t SourcePane::positionAt(QPoint point) const
{
    const long long row = point.y() < 0 ? -1 : point.y() / m_lineHeight;
    const long long line =
        std::clamp<long long>(verticalScrollBar()->value() + row, 0, static_cast<long long>(m_model.lineCount()) - 1);
    return m_measure.charAtX(static_cast<std::size_t>(line), scrollX() + point.x() - kPadding, nullptr, true);
}

// --- Scrolling ---

int SourcePane::visibleRows() const
{
    // Counts only rows that fit whole, and at least one, so that a very low viewport still has a
    // page to step by. paintEvent() adds a row for the one cut off at the bottom.
    return std::max(1, viewport()->height() / m_lineHeight);
}

double SourcePane::scrollX() const
{
    // One step of the horizontal bar stands for m_hScale pixels, which is 1 unless the widest line
    // is too wide for an int range.
    return static_cast<double>(horizontalScrollBar()->value()) * m_hScale;
}

void SourcePane::updateScrollBars()
{
    const std::size_t lineCount = m_model.lineCount();
    const int rows = visibleRows();
    QScrollBar *vertical = verticalScrollBar();
    // The last value puts the last line on the bottom row: 100 lines with 30 rows give 0 to 70.
    // Taking the smaller of the two counts away keeps the unsigned subtraction from wrapping when
    // the text is shorter than the view: 10 lines give 0 to 0.
    vertical->setRange(0,
                       static_cast<int>(std::min<std::size_t>(
                           INT_MAX, lineCount - std::min<std::size_t>(lineCount, static_cast<std::size_t>(rows)))));
    vertical->setPageStep(rows);
    vertical->setSingleStep(1);

    // Room for the caret after the end of the widest line.
    const double total = std::ceil(m_measure.maxWidth()) + 2 * kPadding + 1;
    // Keeps the range within half of INT_MAX. A total of 3,000,000,000 pixels is about 2.8 times
    // that half, so the scale becomes 3 and the range about 1,000,000,000 steps. Everything that
    // reads or sets the bar's value must convert by this scale.
    m_hScale = static_cast<int>(std::max(1.0, std::ceil(total / (INT_MAX / 2))));
    const int width = viewport()->width();
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, static_cast<int>(std::max(0.0, std::ceil((total - width) / m_hScale))));
    horizontal->setPageStep(std::max(1, width / m_hScale));
    // Four widths of 'n' a step, turned into bar steps: with 'n' 8 wide that is 32 at scale 1 and
    // 10 at scale 3. Never 0, or the arrows would do nothing.
    horizontal->setSingleStep(std::max(1, static_cast<int>(m_measure.singleAdvance('n') * 4) / m_hScale));
}

void SourcePane::ensureCaretVisible()
{
    const std::size_t line = m_model.lineOf(m_model.caret());
    QScrollBar *vertical = verticalScrollBar();
    const auto first = static_cast<std::size_t>(vertical->value());
    const auto rows = static_cast<std::size_t>(visibleRows());
    if (line < first)
        vertical->setValue(static_cast<int>(std::min<std::size_t>(line, INT_MAX)));
    else if (line >= first + rows)
        vertical->setValue(static_cast<int>(std::min<std::size_t>(line - rows + 1, INT_MAX)));

    const double x = m_measure.lineX(m_model.caret());
    if (x > m_measure.maxWidth())
        finishMeasuring(); // the caret's line may be wider than the scroll bar spans yet
    // Read only after finishMeasuring(), which may have changed the scale and the range through
    // updateScrollBars().
    const double left = scrollX();
    // The padding on both sides and the caret's own pixel are taken off, so a caret at the right
    // limit still has the padding beside it. Rounding down when going left and up when going right
    // keeps the caret inside even when one step is several pixels.
    const int width = viewport()->width() - 2 * kPadding - 1;
    QScrollBar *horizontal = horizontalScrollBar();
    if (x < left)
        horizontal->setValue(static_cast<int>(std::floor(x / m_hScale)));
    else if (x > left + width)
        horizontal->setValue(static_cast<int>(std::ceil((x - width) / m_hScale)));
}

void SourcePane::scrollContentsBy(int, int)
{
    // The arguments are in bar steps, lines down and multiples of m_hScale across, not pixels, so
    // everything is painted again rather than shifted.
    viewport()->update();
}

void SourcePane::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void SourcePane::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measureFont();
        measureLines();
        updateScrollBars();
        viewport()->update();
    }
}

// --- Painting ---

/// The characters of a line that are drawn in one go: one UTF-16 unit each,
/// side by side, with one pen.
class PaintedRun {
public:
    PaintedRun(QPainter &painter, const QFontMetricsF &metrics, const QPalette &palette, double left)
        : m_painter(painter)
        , m_metrics(metrics)
        , m_palette(palette)
        , m_left(left)
    {
    }

    bool selected() const { return m_selected; }
    // Applies to the whole run, including characters already added, so a run must be flushed
    // before the value changes.
    void setSelected(bool selected) { m_selected = selected; }

    void add(QChar shown, double x, double width)
    {
        // m_run and m_x grow together: entry i of one belongs to entry i of the other, which
        // flush() relies on when it draws character by character.
        m_run += shown;
        m_x.push_back(x);
        m_width += width;
    }

    /// Draws the run on `baseline` and starts a new one.
    void flush(double baseline)
    {
        if (m_run.isEmpty())
            return;
        m_painter.setPen(m_palette.color(m_selected ? QPalette::HighlightedText : QPalette::Text));
        // A run is drawn whole when its shaped width agrees with the advances
        // measured per character; otherwise each character goes at its own x.
        if (std::abs(m_metrics.horizontalAdvance(m_run) - m_width) < 0.01) {
            m_painter.drawText(QPointF(m_x.front() - m_left + SourcePane::kPadding, baseline), m_run);
        } else {
            for (std::size_t i = 0; i < m_x.size(); ++i)
                m_painter.drawText(QPointF(m_x[i] - m_left + SourcePane::kPadding, baseline),
                                   QString(m_run.at(static_cast<qsizetype>(i))));
        }
        m_run.clear();
        m_x.clear();
        m_width = 0;
    }

private:
    // These three are kept by reference and must outlive the run.
    QPainter &m_painter;
    const QFontMetricsF &m_metrics;
    const QPalette &m_palette;
    double m_left; // the x of the line at the viewport's left edge
    QString m_run;
    std::vector<double> m_x;
    double m_width = 0;
    bool m_selected = false;
};

void SourcePane::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().base());
    painter.setFont(m_drawFont);
    const QFontMetricsF metrics(m_drawFont);

    const bool focused = hasFocus();
    PaintedLines lines;
    // Without focus the selected range is the empty [0, 0), so no highlight is painted, while the
    // model keeps its selection for when focus returns.
    lines.selFrom = focused ? m_model.selectionStart() : 0;
    lines.selTo = focused ? m_model.selectionEnd() : 0;
    lines.left = scrollX();
    lines.right = lines.left + viewport()->width();
    lines.first = static_cast<std::size_t>(verticalScrollBar()->value());
    // One row more than fits whole: a viewport 610 high with lines of 20 has 30 whole rows, and
    // the 31st is painted in part.
    lines.last = std::min(m_model.lineCount(), lines.first + static_cast<std::size_t>(visibleRows()) + 1);

    PaintedRun run(painter, metrics, palette(), lines.left);
    int top = 0;
    for (std::size_t line = lines.first; line < lines.last; ++line, top += m_lineHeight)
        paintLine(painter, run, lines, line, top);
    if (focused && m_caretShown)
        paintCaret(painter, lines);
}

void SourcePane::paintLine(QPainter &painter, PaintedRun &run, const PaintedLines &lines, std::size_t line, int top)
{
    const TextView text = m_model.text();
    const PageEncoding textEncoding = m_model.encoding();
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const double left = lines.left;
    const double baseline = top + m_ascent;
    const std::size_t end = m_model.lineEnd(line);
    double x = 0;
    // Painting starts at the character found at the left edge, with x set to where it begins, and
    // stops once x passes the right edge, so the hidden parts of a long line are not drawn.
    std::size_t pos = m_measure.charAtX(line, left, &x, false);
    while (pos < end && x < lines.right) {
        const std::size_t len = charLength(textEncoding, text, pos);
        const double width = m_measure.advanceAt(pos, x);
        const bool selected = pos >= lines.selFrom && pos < lines.selTo;
        if (selected)
            painter.fillRect(QRectF(x - left + kPadding, top, width, m_lineHeight), palette().highlight());
        // Each entry of a run is one UTF-16 unit; a character that shows as
        // more (an undecodable one, or one past U+FFFF) is drawn by itself,
        // and a tab not at all.
        char16_t shown[4];
        const std::size_t units = shownChar(bytes + pos, len, true, shown, textEncoding);
        // A tab (0 units) ends the run too. If it did not, the characters on both sides would be
        // joined, their summed width would still agree with the shaped one, and the run would be
        // drawn whole with the tab's gap closed. The flush comes before setSelected() because it
        // picks its pen by the old value.
        if (selected != run.selected() || units != 1)
            run.flush(baseline);
        run.setSelected(selected);
        if (units > 1) {
            painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
            painter.drawText(QPointF(x - left + kPadding, baseline),
                             QString(reinterpret_cast<const QChar *>(shown), static_cast<qsizetype>(units)));
        } else if (units == 1) {
            run.add(QChar(shown[0]), x, width);
        }
        x += width;
        pos += len;
    }
    // The next line has another baseline, so nothing may be left in the run here.
    run.flush(baseline);
    // A selected line break shows as a little selected space after the line.
    if (pos == end && line + 1 < m_model.lineCount() && end >= lines.selFrom && end < lines.selTo && x < lines.right)
        painter.fillRect(QRectF(x - left + kPadding, top, m_measure.singleAdvance(' '), m_lineHeight),
                         palette().highlight());
}

void SourcePane::paintCaret(QPainter &painter, const PaintedLines &lines)
{
    const std::size_t line = m_model.lineOf(m_model.caret());
    // Also keeps the unsigned subtraction below from wrapping when the caret is above the view.
    if (line < lines.first || line >= lines.last)
        return;
    const double x = m_measure.lineX(m_model.caret()) - lines.left + kPadding;
    painter.fillRect(QRectF(x, static_cast<double>(line - lines.first) * m_lineHeight, 1, m_lineHeight),
                     palette().color(QPalette::Text));
}

void SourcePane::restartBlink()
{
    // The caret shows at once after each move, and the blink starts over from there. The flash
    // time covers a full cycle, so 1000 ms toggles every 500; with a time of 0 the timer stays off
    // and the caret stays lit.
    m_caretShown = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    viewport()->update();
}

void SourcePane::measureLines()
{
    m_measure.startMeasuring();
    // measureMore() returns true once all is measured. The timer is stopped then because one may
    // still run for an earlier text; otherwise a timer of 0 ms goes on with one stretch each time
    // the event loop is idle.
    if (m_measure.measureMore(kMeasureStretch))
        m_measuring.stop();
    else
        m_measuring.start(0, this);
}

void SourcePane::finishMeasuring()
{
    if (!m_measure.measuring())
        return;
    m_measure.measureMore(SIZE_MAX);
    m_measuring.stop();
    updateScrollBars();
}

void SourcePane::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_measuring.timerId()) {
        const double widest = m_measure.maxWidth();
        if (m_measure.measureMore(kMeasureStretch))
            m_measuring.stop();
        // The bars are touched only when a stretch held a wider line than those before it.
        if (m_measure.maxWidth() != widest)
            updateScrollBars();
        return;
    }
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
    // The button's release may go elsewhere once focus is lost; without this, a later move could
    // go on extending the selection.
    m_dragging = false;
    restartBlink();
}

// --- Editing ---

// Shows what a command of the model did: an edit measured and the scroll
// range grown to it, the caret in view and shown.
void SourcePane::apply(const PaneModel::Outcome &outcome)
{
    // The edit goes first: ensureCaretVisible() reads the new widths, and a bar would cut its
    // value to the old range, as when a line is added at the end.
    if (outcome.edit) {
        m_measure.edited(*outcome.edit);
        updateScrollBars();
    }
    if (outcome.moved) {
        ensureCaretVisible();
        restartBlink();
    }
}

// Moves the caret by `lines` lines, to the column it last had before moves by lines.
void SourcePane::moveVertically(long long lines, bool extend)
{
    // The first move takes the caret's own x as the goal, and later ones reuse it: from x 200
    // through a line only 50 wide, the caret is back at 200 on the next long line.
    const double goal = m_model.goalX().value_or(m_measure.lineX(m_model.caret()));
    const long long target = std::clamp<long long>(static_cast<long long>(m_model.lineOf(m_model.caret())) + lines, 0,
                                                   static_cast<long long>(m_model.lineCount()) - 1);
    m_model.moveCaretKeepingGoal(m_measure.charAtX(static_cast<std::size_t>(target), goal, nullptr, true), extend,
                                 goal);
    apply({true, std::nullopt});
}

void SourcePane::insertTyped(const QString &typed)
{
    // Must stay alive through the conversion, since the string_view only points into it. Typing,
    // pasting and input method commits all come through here and replace the selection.
    const QByteArray utf8 = typed.toUtf8();
    const Text bytes = fromUtf8(encoding(), std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    apply(m_model.replaceSelection(paneText(bytes, encoding())));
}

void SourcePane::copy()
{
    // The characters are made when the clipboard is read, not here.
    if (m_model.hasSelection())
        QGuiApplication::clipboard()->setMimeData(new PaneClipboardData(m_model));
}

void SourcePane::cut()
{
    if (!m_model.hasSelection())
        return;
    // Has to come before the replacement, which removes the selection it reads. The clipboard data
    // holds its own copy or a snapshot of the bytes, so the edit does not alter what will be
    // pasted.
    copy();
    apply(m_model.replaceSelection({}));
}

void SourcePane::paste()
{
    const QString pasted = QGuiApplication::clipboard()->text();
    // A clipboard without text gives an empty string; the selection is then kept rather than
    // replaced by nothing.
    if (!pasted.isEmpty())
        insertTyped(pasted);
}

bool SourcePane::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Editing keys stay in the pane; select-all is left to whoever owns it.
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const bool printable = !key->text().isEmpty() && key->text().at(0).isPrint()
            && !(modifiers & (Qt::ControlModifier | Qt::MetaModifier));
        // Accepting makes Qt deliver the key to keyPressEvent() instead of firing a shortcut bound
        // to it. Ctrl+A is ignored here, so a window's own select-all goes first, and the pane's
        // is used only if nobody claims the key.
        if (printable || key == QKeySequence::Copy || key == QKeySequence::Cut || key == QKeySequence::Paste) {
            event->accept();
            return true;
        }
        event->ignore();
        return false;
    }
    return QAbstractScrollArea::event(event);
}

namespace {

// The keys that are commands of the model; with Ctrl, Home and End reach the
// text's ends.
std::optional<PaneCommand> commandOf(int key, bool control)
{
    switch (key) {
    case Qt::Key_Left:
        return PaneCommand::Left;
    case Qt::Key_Right:
        return PaneCommand::Right;
    case Qt::Key_Home:
        return control ? PaneCommand::TextStart : PaneCommand::LineStart;
    case Qt::Key_End:
        return control ? PaneCommand::TextEnd : PaneCommand::LineEnd;
    case Qt::Key_Backspace:
        return PaneCommand::EraseBack;
    case Qt::Key_Delete:
        return PaneCommand::EraseForward;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return PaneCommand::Break;
    default:
        // Up, Down and the page keys end here as well: they need the x of the caret, so
        // keyPressEvent() gives them to moveVertically().
        return std::nullopt;
    }
}

} // namespace

void SourcePane::keyPressEvent(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int page = visibleRows();
    // The standard sequences are tested before commandOf(), which looks at the key alone:
    // Shift+Delete is Cut on some platforms and would otherwise erase without copying.
    if (event == QKeySequence::SelectAll) {
        selectWholeText();
    } else if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else if (const auto command = commandOf(event->key(), control)) {
        apply(m_model.run(*command, shift));
    } else if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        moveVertically(event->key() == Qt::Key_Up ? -1 : 1, shift);
    } else if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        // The view moves by a page, and the caret with it.
        const int step = event->key() == Qt::Key_PageUp ? -page : page;
        verticalScrollBar()->setValue(verticalScrollBar()->value() + step);
        moveVertically(step, shift);
    } else {
        const QString typed = event->text();
        // The test for empty is needed because all_of() is true for an empty range, as with a bare
        // modifier key.
        const bool printable =
            !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); });
        if (!printable || control || (event->modifiers() & Qt::MetaModifier)) {
            // Returns without the accept() below, so the base class settles whether the key passes
            // on to the parent.
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        insertTyped(typed);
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

QVariant SourcePane::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        // Worked out as a double because the caret may be above the view, where the row is
        // negative.
        const auto row = static_cast<double>(m_model.lineOf(m_model.caret())) - verticalScrollBar()->value();
        const QRectF inViewport(m_measure.lineX(m_model.caret()) - scrollX() + kPadding, row * m_lineHeight, 1,
                                m_lineHeight);
        // The input method expects widget coordinates, while the caret was placed relative to the
        // viewport.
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
    // With Shift the selection is extended to the clicked place; without it the caret just moves
    // there. The event's position is already relative to the viewport, as positionAt() needs.
    m_model.moveCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
    apply({true, std::nullopt});
}

void SourcePane::mouseMoveEvent(QMouseEvent *event)
{
    // The button state is checked as well as the flag, so a release that never arrived does not
    // leave the pane selecting.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        m_model.moveCaret(positionAt(event->position().toPoint()), true);
        apply({true, std::nullopt});
    }
}

void SourcePane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

} // namespace linkgrab

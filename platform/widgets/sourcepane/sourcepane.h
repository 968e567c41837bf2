// SPDX-License-Identifier: MIT
// The source pane: the editor widget that shows and edits the page text.
#pragma once

#include "core/editor/linemeasure.h"
#include "core/editor/panemodel.h"
#include "core/page/panetext.h"
#include "core/text/text.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>

class QPainter;

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace linkgrab {

class PaintedRun;

/// The source pane: an editor that holds the page text as code-page bytes and
/// shows it decoded, without word wrap, with both scroll bars. It keeps the
/// bytes themselves plus an index of line starts, and decodes and measures only
/// what it paints, so a huge page or a very long line costs no more to show than
/// a short one. The user may edit it; an edit changes the bytes directly, so an
/// unedited pane always returns exactly the bytes it was given.
///
/// The text, caret, selection and edits are a PaneModel's; the widths of the
/// lines a LineMeasure's, from the font's advances; the pane paints, scrolls
/// and turns keys and the mouse into the model's commands.
///
/// Positions are byte offsets into text(), always at a character start of its
/// encoding and never between the CR and LF of a line break.
class SourcePane : public QAbstractScrollArea {
    Q_OBJECT

public:
    /// The largest text the pane takes by default; a longer one is refused with an error.
    static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 30;

    explicit SourcePane(QWidget *parent = nullptr);
    ~SourcePane() override;

    /// The pane's whole text, lines joined by CR LF. The reference stays valid
    /// until the pane's text next changes.
    const Text &text() const { return m_model.text(); }
    /// The text as it is now, for keeping without a copy (see PaneModel::snapshot()).
    std::shared_ptr<const Text> snapshot() const { return m_model.snapshot(); }
    /// Called before an edit while a snapshot of the text is alive (see
    /// PaneModel::setBeforeSharedEdit()).
    void setBeforeSharedEdit(std::function<void()> letGo) { m_model.setBeforeSharedEdit(std::move(letGo)); }
    bool isEmpty() const { return m_model.isEmpty(); }
    /// Replaces the whole text. Line breaks become CR LF and the text ends before
    /// its first zero byte. Throws UserFacingError when the text, given or with its
    /// line breaks made CR LF, is longer than maxTextBytes(), leaving the pane as
    /// it was. The caret goes to the start and the view to the top left.
    void setText(TextView text);
    /// Replaces the whole text by one already in the pane's form, with its
    /// lines (as PaneTextBuilder makes them), as setText() does but without
    /// another pass over it. None stands for a text found too long while it
    /// was made; it is refused as setText() refuses one.
    void setPaneText(std::optional<PaneText> pane);
    /// The encoding of the text: its characters, steps and display. Texts
    /// given afterwards are taken in it (setPaneText()'s made in it); the
    /// text held is indexed and shown anew. Shift_JIS unless set.
    void setEncoding(PageEncoding encoding);
    PageEncoding encoding() const { return m_model.encoding(); }
    std::size_t maxTextBytes() const { return m_maxTextBytes; }
    /// Lowers (or raises) the limit of setText(); kMaxTextBytes unless set.
    void setMaxTextBytes(std::size_t bytes) { m_maxTextBytes = bytes; }
    void clear();
    /// Selects the whole text; the caret goes to its end, the view stays.
    void selectWholeText();
    /// True when the selection covers the whole text (so also for an empty pane).
    bool isWholeTextSelected() const;
    /// Drops the selection; the caret stays.
    void clearSelection();

    /// The whole text decoded as the pane shows it: each character that its
    /// encoding lacks (and a lone lead byte) as one U+FFFD per byte.
    QString displayedText() const;
    /// The selected characters, decoded like displayedText().
    QString selectedText() const;

    std::size_t caretPosition() const { return m_model.caret(); }
    std::size_t anchorPosition() const { return m_model.anchor(); }
    /// Selects from `anchor` to `caret` (equal: no selection) and scrolls the caret
    /// into view. Each is brought back to the nearest position at or before it.
    void setSelection(std::size_t anchor, std::size_t caret);
    void setCaretPosition(std::size_t pos) { setSelection(pos, pos); }

    /// The position nearest to `point` (viewport coordinates): the character edge
    /// closest to it on the line under it; above the first line or below the last
    /// one, the nearest line.
    std::size_t positionAt(QPoint point) const;
    /// The left edge of the character at `pos`, in pixels from the start of its line.
    double lineX(std::size_t pos) const;
    /// Width of the longest line in pixels, which the horizontal scroll bar
    /// spans. Of a long text, the lines past its first mebibyte are measured
    /// while the event loop idles: until then, the widest of those measured.
    double contentWidth() const { return m_measure.maxWidth(); }
    /// True while the lines of the text are still being measured in idle time.
    bool measuringLines() const { return m_measure.measuring(); }
    /// Left padding of the text within the viewport, in pixels.
    static constexpr int kPadding = 2;

    /// Puts the selection on the clipboard, decoded; nothing when there is none.
    /// The characters are made when the clipboard is first read (see
    /// PaneClipboardData): copying most of a large text takes no copy of it,
    /// and the next edit then writes the pane's text anew.
    void copy();
    /// Copies and then removes the selection.
    void cut();
    /// Replaces the selection by the clipboard's text in the pane's encoding ("?"
    /// for a character it lacks), its line breaks CR LF, cut before any zero character.
    void paste();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void scrollContentsBy(int dx, int dy) override;

private:
    /// What a paint covers: the lines in view, the x range in view, the selection.
    struct PaintedLines {
        std::size_t first = 0;
        std::size_t last = 0; // past the last line in view
        double left = 0;
        double right = 0;
        std::size_t selFrom = 0;
        std::size_t selTo = 0;
    };
    /// Paints `line` of the lines in view, `top` pixels down, its characters in `run`.
    void paintLine(QPainter &painter, PaintedRun &run, const PaintedLines &lines, std::size_t line, int top);
    void paintCaret(QPainter &painter, const PaintedLines &lines);
    void measureFont();
    /// Measures the lines anew: at once, or a stretch at a time from a timer.
    void measureLines();
    /// Measures every line left now.
    void finishMeasuring();
    int visibleRows() const;
    double scrollX() const;
    void updateScrollBars();
    void ensureCaretVisible();
    void moveVertically(long long lines, bool extend);
    void apply(const PaneModel::Outcome &outcome);
    void insertTyped(const QString &typed);
    void restartBlink();

    PaneModel m_model;
    LineMeasure m_measure{m_model};
    bool m_dragging = false;
    bool m_caretShown = true;
    QBasicTimer m_blink;
    QBasicTimer m_measuring; // idle-time measuring of the lines

    QFont m_drawFont;
    int m_lineHeight = 1;
    int m_ascent = 0;
    int m_hScale = 1; // pixels per horizontal scroll bar step, for lines wider than its range
    std::size_t m_maxTextBytes = kMaxTextBytes;
};

} // namespace linkgrab

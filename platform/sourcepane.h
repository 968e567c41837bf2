// SPDX-License-Identifier: MIT
#pragma once

#include "core/encoding.h"
#include "core/linetable.h"
#include "core/pagetext.h"
#include "core/text.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace linkgrab {

/// The source pane: an editor that holds the page text as code-page bytes and
/// shows it decoded, without word wrap, with both scroll bars. It keeps the
/// bytes themselves plus an index of line starts, and decodes and measures only
/// what it paints, so a huge page or a very long line costs no more to show than
/// a short one. The user may edit it; an edit changes the bytes directly, so an
/// unedited pane always returns exactly the bytes it was given.
///
/// Positions are byte offsets into text(), always at a character start under the
/// double-byte rule and never between the CR and LF of a line break.
class SourcePane : public QAbstractScrollArea {
    Q_OBJECT

public:
    /// The largest text the pane takes by default; a longer one is refused with an error.
    static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 30;

    explicit SourcePane(QWidget *parent = nullptr);
    ~SourcePane() override;

    /// The pane's whole text, lines joined by CR LF. The reference stays valid
    /// until the pane's text next changes.
    const Text &text() const { return m_text; }
    bool isEmpty() const { return m_text.empty(); }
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
    PageEncoding encoding() const { return m_encoding; }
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

    /// The whole text decoded as the pane shows it: each character that code
    /// page 932 lacks (and a lone lead byte) as one U+FFFD per byte.
    QString displayedText() const;
    /// The selected characters, decoded like displayedText().
    QString selectedText() const;

    std::size_t caretPosition() const { return m_caret; }
    std::size_t anchorPosition() const { return m_anchor; }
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
    /// Width of the longest line in pixels, which the horizontal scroll bar spans.
    double contentWidth() const { return m_maxWidth; }
    /// Left padding of the text within the viewport, in pixels.
    static constexpr int kPadding = 2;

    /// Puts the selection on the clipboard, decoded; nothing when there is none.
    void copy();
    /// Copies and then removes the selection.
    void cut();
    /// Replaces the selection by the clipboard's text in code page 932 ("?" for a
    /// character it lacks), its line breaks CR LF, cut before any zero character.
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
    // Cumulative x at points along a long line, so no x query rescans it from its start.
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

    void measureFont();
    void measureAllLines();
    double advanceAt(std::size_t pos, double x) const;
    double pairAdvance(unsigned char lead, unsigned char second) const;
    double otherAdvance(std::size_t pos, std::size_t len) const;
    double scan(std::size_t from, std::size_t to, double x, LineMarks *marks, std::size_t lineStart) const;
    double scanInUnits(std::size_t from, std::size_t to, double x, LineMarks *marks, std::size_t lineStart) const;
    LineMarks *marksFor(std::size_t line) const;
    bool shiftMarks(std::size_t line, std::size_t offset, std::size_t removed, std::size_t inserted);
    void extendMarks(std::size_t line, LineMarks &marks, std::size_t offset, double x) const;
    Mark startNear(std::size_t line, std::size_t offset, double x) const;
    double lineWidth(std::size_t line) const;
    std::size_t charAtX(std::size_t line, double x, double *charX, bool nearest) const;
    std::size_t validPosition(std::size_t pos) const;
    int visibleRows() const;
    double scrollX() const;
    void updateScrollBars();
    void ensureCaretVisible();
    void moveCaret(std::size_t pos, bool keepAnchor);
    void replaceRange(std::size_t from, std::size_t to, Text bytes);
    void insertTyped(const QString &typed);
    bool hasSelection() const { return m_caret != m_anchor; }
    std::size_t selectionStart() const { return std::min(m_caret, m_anchor); }
    std::size_t selectionEnd() const { return std::max(m_caret, m_anchor); }
    void restartBlink();

    Text m_text;
    LineTable m_lines;
    std::size_t m_caret = 0;
    std::size_t m_anchor = 0;
    double m_goalX = -1; // kept across Up/Down so the caret comes back to its column
    bool m_dragging = false;
    bool m_caretShown = true;
    QBasicTimer m_blink;

    QFont m_drawFont;
    int m_lineHeight = 1;
    int m_ascent = 0;
    double m_tabWidth = 8;
    std::array<double, 256> m_single{};
    // The advances in 64ths of a pixel, where every advance measured so far is
    // a whole number of them (as font engines give them): sums are then exact
    // in any order, and lines are measured eight ASCII bytes at a time.
    std::array<std::int64_t, 256> m_singleUnits{};
    mutable bool m_wholeUnits = false;
    mutable std::vector<float> m_pair; // by lead and second byte; negative: not measured yet
    mutable std::unordered_map<std::size_t, LineMarks> m_marks; // long lines only
    double m_maxWidth = 0;
    int m_hScale = 1; // pixels per horizontal scroll bar step, for lines wider than its range
    std::size_t m_maxTextBytes = kMaxTextBytes;
    PageEncoding m_encoding = PageEncoding::ShiftJis;
    mutable std::unordered_map<char32_t, double> m_otherAdvance; // by character, in the other encodings
};

} // namespace linkgrab

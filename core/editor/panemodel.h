// SPDX-License-Identifier: MIT
// The source pane's text, caret and selection, and the edits on them, without a window.
#pragma once

#include "core/page/panetext.h"
#include "core/text/encoding.h"
#include "core/text/text.h"
#include "linetable.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace linkgrab {

/// What an edit changed, as the measuring of the lines needs it: the `removed`
/// bytes at `from` became `inserted` bytes; `line` is the line that held `from`
/// and `lineStart` its start, both as before the edit.
struct PaneEdit {
    std::size_t from = 0;
    std::size_t removed = 0;
    std::size_t inserted = 0;
    std::size_t line = 0;
    std::size_t lineStart = 0;
    /// The text has as many lines as before.
    bool sameLineCount = true;
    /// The edit stayed inside `line`: it removed no line break and added none.
    bool withinLine = true;
};

/// A command the pane's keys give, carried out on the text alone (moves that
/// need the lines' widths, such as Up and Down, are the pane's own).
enum class PaneCommand {
    Left,  ///< one character (or line break) back; with a selection and no extend, to its start
    Right, ///< one character (or line break) on; with a selection and no extend, to its end
    LineStart,
    LineEnd,
    TextStart,
    TextEnd,
    EraseBack,    ///< the selection, or the character (or line break) before the caret
    EraseForward, ///< the selection, or the character (or line break) after the caret
    Break,        ///< a line break in place of the selection
};

/// The source pane's text as the page's bytes with CR LF line breaks, the
/// index of its lines, the caret and the selection.
///
/// Positions are byte offsets into text(), always at a character start of the
/// text's encoding and never between the CR and LF of a line break. The
/// selection runs between the anchor and the caret.
///
/// The text is held shared: snapshot() hands out the text as it is without
/// copying it, and the next edit, while a snapshot is alive, makes the text
/// edited anew instead of changing it in place.
///
/// The goal column is the x the caret keeps across moves from line to line, so
/// that it comes back to its column after a shorter line. Every move of the
/// caret and every edit forgets it, and so does a move left or right where the
/// caret cannot go; the pane sets it again after each of its moves by lines.
class PaneModel {
public:
    /// What a command did: whether it moved the caret or the anchor (an edit
    /// always does), and the edit when it changed the text.
    struct Outcome {
        bool moved = false;
        std::optional<PaneEdit> edit;
    };

    /// The text; the reference stays valid until the text next changes.
    const Text &text() const { return *m_text; }
    /// The text as it is now, for keeping: it never changes, whatever the
    /// model does afterwards, and it costs no copy. While one is alive, the
    /// next edit leaves it as it is and writes the text edited elsewhere
    /// (which copies the text); with none alive, an edit changes the text
    /// in place.
    std::shared_ptr<const Text> snapshot() const { return m_text; }
    /// `letGo` is called before each edit while a snapshot is alive, so
    /// that holders that can do without theirs let them go there; with none
    /// left, the text is then edited in place. An exception from it ends the
    /// edit before anything changed.
    void setBeforeSharedEdit(std::function<void()> letGo) { m_beforeSharedEdit = std::move(letGo); }
    /// The lines of text(), as its LineTable finds them.
    std::size_t lineCount() const { return m_lines.lineCount(); }
    std::size_t lineStart(std::size_t line) const { return m_lines.lineStart(*m_text, line); }
    std::size_t lineEnd(std::size_t line) const { return m_lines.lineEnd(*m_text, line); }
    std::size_t lineOf(std::size_t pos) const { return m_lines.lineOf(*m_text, pos); }
    bool isEmpty() const { return m_text->empty(); }
    /// The end of the line that starts at `start`, found by walking the line.
    std::size_t endOfLineAt(std::size_t start) const { return m_lines.endOfLineAt(*m_text, start); }

    /// The encoding whose characters the text is made of: Shift_JIS unless set.
    PageEncoding encoding() const { return m_encoding; }
    /// Reads the text held in `encoding` from now on: its lines are found anew
    /// and the caret and the anchor go to the start. Texts set afterwards must
    /// be in it (with their lines found in it).
    void setEncoding(PageEncoding encoding);

    /// Takes a whole text in the pane's form with its lines; the caret and the
    /// anchor go to the start.
    void setText(PaneText pane);
    /// An empty text; its memory is given back.
    void clear();

    std::size_t caret() const { return m_caret; }
    std::size_t anchor() const { return m_anchor; }
    bool hasSelection() const { return m_caret != m_anchor; }
    std::size_t selectionStart() const { return std::min(m_caret, m_anchor); }
    std::size_t selectionEnd() const { return std::max(m_caret, m_anchor); }
    /// True when the selection covers the whole text (so also for an empty text).
    bool isWholeTextSelected() const { return selectionStart() == 0 && selectionEnd() == m_text->size(); }

    /// The position nearest to `pos` at or before it (past the end: the end).
    std::size_t validPosition(std::size_t pos) const;
    /// The position one character, or one line break, before `pos` (> 0).
    std::size_t positionBefore(std::size_t pos) const;
    /// The position one character, or one line break, after `pos` (< size).
    std::size_t positionAfter(std::size_t pos) const;

    /// Selects from `anchor` to `caret`, each brought back to a position as
    /// validPosition() does (equal: no selection).
    void select(std::size_t anchor, std::size_t caret);
    /// Selects the whole text; the caret goes to its end.
    void selectAll() { select(0, m_text->size()); }
    /// Drops the selection; the caret stays, and so does the goal column.
    void clearSelection() { m_anchor = m_caret; }
    /// Moves the caret to `pos` (a position); the anchor follows unless `extend`.
    void moveCaret(std::size_t pos, bool extend);

    std::optional<double> goalX() const { return m_goalX; }
    /// Moves the caret to `pos` on another line and keeps `goalX` as the goal column.
    void moveCaretKeepingGoal(std::size_t pos, bool extend, double goalX)
    {
        moveCaret(pos, extend);
        m_goalX = goalX;
    }

    /// Carries out `command`; `extend` keeps the anchor where a move would take it along.
    Outcome run(PaneCommand command, bool extend);

    /// Replaces the selection by `bytes` (whole characters with CR LF line
    /// breaks); the caret goes after them with no selection. Nothing happens
    /// when there is no selection and nothing to put in.
    Outcome replaceSelection(TextView bytes) { return replace(selectionStart(), selectionEnd(), bytes); }
    /// Replaces [from, to) (positions) by `bytes`, as replaceSelection() does.
    /// A byte that begins no character, just before `from`, which would take
    /// the first bytes put after it into a character of its own, becomes "?"
    /// (in code page 932 only a lone lead byte at the very end can).
    Outcome replace(std::size_t from, std::size_t to, TextView bytes);

private:
    /// The text for writing: taken out of the snapshots' hands first, copied, when one is alive.
    Text &writableText();
    /// Replaces [from, from + removed) of the text by `bytes`.
    void replaceBytes(std::size_t from, std::size_t removed, TextView bytes);

    // Never null; shared with the snapshots handed out.
    std::shared_ptr<Text> m_text = std::make_shared<Text>();
    std::function<void()> m_beforeSharedEdit;
    LineTable m_lines;
    PageEncoding m_encoding = PageEncoding::ShiftJis;
    std::size_t m_caret = 0;
    std::size_t m_anchor = 0;
    std::optional<double> m_goalX;
};

} // namespace linkgrab

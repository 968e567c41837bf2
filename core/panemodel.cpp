// SPDX-License-Identifier: MIT
#include "panemodel.h"

namespace linkgrab {

// Keeps the pane's text, its line index, the caret and the selection anchor in step while commands
// move the caret or edit the text. run turns a command into a move through moveCaret or an edit
// through replace, which changes text and index together and describes the change in a PaneEdit.
// Positions are byte offsets that stand at a character's start and not between a CR and its LF;
// select enforces this, while moveCaret relies on its caller.
void PaneModel::setText(PaneText pane)
{
    m_text = std::move(pane.text);
    m_lines = std::move(pane.lines);
    m_caret = m_anchor = 0;
    m_goalX.reset();
}

void PaneModel::clear()
{
    // The swap hands the old buffer to a temporary that frees it, where merely emptying the text
    // could keep its capacity.
    Text().swap(m_text);
    m_lines.reset(m_text, m_encoding);
    m_caret = m_anchor = 0;
    m_goalX.reset();
}

void PaneModel::setEncoding(PageEncoding encoding)
{
    if (encoding == m_encoding)
        return;
    m_encoding = encoding;
    // The same bytes can pair into other characters under the new encoding, so old line and caret
    // positions no longer hold.
    m_lines.reset(m_text, m_encoding);
    m_caret = m_anchor = 0;
    m_goalX.reset();
}

std::size_t PaneModel::validPosition(std::size_t pos) const
{
    pos = charStartAtOrBefore(m_encoding, m_text, std::min(pos, m_text.size()));
    // A line's end lies before its CR, so in "ab\r\ncd" position 3, between CR and LF, becomes 2.
    return std::min(pos, lineEnd(lineOf(pos)));
}

std::size_t PaneModel::positionBefore(std::size_t pos) const
{
    // Needs pos > 0. At a line's start the step goes back over both bytes of the CR LF: 4 becomes
    // 2 in "ab\r\ncd".
    return pos == lineStart(lineOf(pos)) ? pos - 2 : previousCharStart(m_encoding, m_text, pos);
}

std::size_t PaneModel::positionAfter(std::size_t pos) const
{
    return pos == lineEnd(lineOf(pos)) ? pos + 2 : pos + charLength(m_encoding, m_text, pos);
}

void PaneModel::select(std::size_t anchor, std::size_t caret)
{
    m_anchor = validPosition(anchor);
    m_caret = validPosition(caret);
    m_goalX.reset();
}

void PaneModel::moveCaret(std::size_t pos, bool extend)
{
    m_caret = pos;
    if (!extend)
        m_anchor = pos;
    m_goalX.reset();
}

PaneModel::Outcome PaneModel::run(PaneCommand command, bool extend)
{
    const auto moveTo = [&](std::size_t pos) {
        moveCaret(pos, extend);
        return Outcome{true, std::nullopt};
    };
    const std::size_t line = lineOf(m_caret);
    switch (command) {
    case PaneCommand::Left:
        m_goalX.reset();
        // Without extending, a selection collapses to its near edge and the caret takes no further
        // step.
        if (hasSelection() && !extend)
            return moveTo(selectionStart());
        return m_caret > 0 ? moveTo(positionBefore(m_caret)) : Outcome{};
    case PaneCommand::Right:
        m_goalX.reset();
        if (hasSelection() && !extend)
            return moveTo(selectionEnd());
        return m_caret < m_text.size() ? moveTo(positionAfter(m_caret)) : Outcome{};
    case PaneCommand::LineStart:
        return moveTo(lineStart(line));
    case PaneCommand::LineEnd:
        return moveTo(lineEnd(line));
    case PaneCommand::TextStart:
        return moveTo(0);
    case PaneCommand::TextEnd:
        return moveTo(m_text.size());
    case PaneCommand::EraseBack:
        if (hasSelection())
            return replaceSelection({});
        return m_caret > 0 ? replace(positionBefore(m_caret), m_caret, {}) : Outcome{};
    case PaneCommand::EraseForward:
        if (hasSelection())
            return replaceSelection({});
        return m_caret < m_text.size() ? replace(m_caret, positionAfter(m_caret), {}) : Outcome{};
    case PaneCommand::Break:
        return replaceSelection("\r\n");
    }
    return {};
}

PaneModel::Outcome PaneModel::replace(std::size_t from, std::size_t to, TextView bytes)
{
    if (from == to && bytes.empty())
        return {};
    if (m_encoding == PageEncoding::ShiftJis) {
        // A lead byte left alone at the end would take the first inserted byte as its second half,
        // so it becomes '?' first.
        if (!bytes.empty() && from == m_text.size() && lastCharStart(m_text) == from - 1
            && isLeadByte(static_cast<unsigned char>(m_text.back())))
            m_text.back() = '?';
    } else if (!bytes.empty() && from > 0 && static_cast<unsigned char>(m_text[from - 1]) >= 0x80
               && charStartAtOrBefore(m_encoding, m_text, from - 1) == from - 1
               && charLength(m_encoding, m_text, from - 1) == 1) {
        // Here an unpaired high byte can stand anywhere before the insertion, not just at the
        // text's end, and could likewise join what follows.
        m_text[from - 1] = '?';
    }
    PaneEdit edit;
    edit.from = from;
    edit.removed = to - from;
    edit.inserted = bytes.size();
    // The line is looked up before the text changes, as the edit is described in terms of the old
    // lines.
    edit.line = lineOf(from);
    edit.lineStart = lineStart(edit.line);
    edit.withinLine = to <= lineEnd(edit.line) && bytes.find("\r\n") == TextView::npos;
    const std::size_t linesBefore = m_lines.lineCount();
    m_text.replace(from, to - from, bytes);
    m_lines.replaced(m_text, from, to - from, bytes.size());
    // This can hold even when withinLine is false, as when a selected line break is replaced by
    // another.
    edit.sameLineCount = m_lines.lineCount() == linesBefore;
    moveCaret(from + bytes.size(), false);
    return {true, edit};
}

} // namespace linkgrab

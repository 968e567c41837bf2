// SPDX-License-Identifier: MIT
#include "panemodel.h"

namespace linkgrab {

// Holds the pane's bytes, the line index over them, and the caret and anchor, and turns commands
// into moves or edits. Keys come in through run(), which ends in moveCaret() or replace(); every
// edit goes through replace(), which changes the bytes first and then brings the index in step.
// The text object is shared with snapshots, so a use count above 1 decides between copying and
// writing in place. Whole texts come with their lines already found, and these must have been
// found in the model's encoding.
void PaneModel::setText(PaneText pane)
{
    m_text = std::make_shared<Text>(std::move(pane.text));
    m_lines = std::move(pane.lines);
    m_caret = m_anchor = 0;
    m_goalX.reset();
}

void PaneModel::clear()
{
    m_text = std::make_shared<Text>();
    // The encoding is passed on because reset() would otherwise fall back to Shift_JIS.
    m_lines.reset(*m_text, m_encoding);
    m_caret = m_anchor = 0;
    m_goalX.reset();
}

void PaneModel::setEncoding(PageEncoding encoding)
{
    if (encoding == m_encoding)
        return;
    m_encoding = encoding;
    // The bytes stay as they are, but what counts as a character, and so as a line break, may
    // differ; old positions could now fall inside a character.
    m_lines.reset(*m_text, m_encoding);
    m_caret = m_anchor = 0;
    m_goalX.reset();
}

std::size_t PaneModel::validPosition(std::size_t pos) const
{
    pos = charStartAtOrBefore(m_encoding, text(), std::min(pos, text().size()));
    return std::min(pos, lineEnd(lineOf(pos)));
}

std::size_t PaneModel::positionBefore(std::size_t pos) const
{
    // At a line start the step covers the CR LF, so 4 in "ab\r\ncd" gives 2. At 0 the subtraction
    // would wrap, hence the precondition.
    return pos == lineStart(lineOf(pos)) ? pos - 2 : previousCharStart(m_encoding, text(), pos);
}

std::size_t PaneModel::positionAfter(std::size_t pos) const
{
    return pos == lineEnd(lineOf(pos)) ? pos + 2 : pos + charLength(m_encoding, text(), pos);
}

void PaneModel::select(std::size_t anchor, std::size_t caret)
{
    m_anchor = validPosition(anchor);
    m_caret = validPosition(caret);
    m_goalX.reset();
}

void PaneModel::moveCaret(std::size_t pos, bool extend)
{
    // Stored unchecked: callers pass a valid position, as select() ensures with validPosition().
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
        // Reset here as well as in moveCaret(), which is not reached when the caret is already at
        // the start.
        m_goalX.reset();
        if (hasSelection() && !extend)
            return moveTo(selectionStart());
        return m_caret > 0 ? moveTo(positionBefore(m_caret)) : Outcome{};
    case PaneCommand::Right:
        m_goalX.reset();
        if (hasSelection() && !extend)
            return moveTo(selectionEnd());
        return m_caret < text().size() ? moveTo(positionAfter(m_caret)) : Outcome{};
    case PaneCommand::LineStart:
        return moveTo(lineStart(line));
    case PaneCommand::LineEnd:
        return moveTo(lineEnd(line));
    case PaneCommand::TextStart:
        return moveTo(0);
    case PaneCommand::TextEnd:
        return moveTo(text().size());
    case PaneCommand::EraseBack:
        if (hasSelection())
            return replaceSelection({});
        return m_caret > 0 ? replace(positionBefore(m_caret), m_caret, {}) : Outcome{};
    case PaneCommand::EraseForward:
        if (hasSelection())
            return replaceSelection({});
        return m_caret < text().size() ? replace(m_caret, positionAfter(m_caret), {}) : Outcome{};
    case PaneCommand::Break:
        return replaceSelection("\r\n");
    }
    return {};
}

PaneModel::Outcome PaneModel::replace(std::size_t from, std::size_t to, TextView bytes)
{
    if (from == to && bytes.empty())
        return {};
    // Called before any reference to the text is taken and before the use counts below are read,
    // since holders may drop their snapshots in it.
    if (m_beforeSharedEdit && m_text.use_count() > 1)
        m_beforeSharedEdit();
    const Text &current = *m_text;
    if (m_encoding == PageEncoding::ShiftJis) {
        // A last byte 0x83 followed by an inserted "A" (0x41) would read as one double-byte
        // character; overwritten, the text ends in "?A". One byte replaces one byte, so offsets
        // and the line index still hold.
        if (!bytes.empty() && from > 0 && from == current.size() && lastCharStart(current) == from - 1
            && isLeadByte(static_cast<unsigned char>(current.back())))
            writableText().back() = '?';
    } else if (!bytes.empty() && from > 0 && static_cast<unsigned char>(current[from - 1]) >= 0x80
               && charStartAtOrBefore(m_encoding, current, from - 1) == from - 1
               && charLength(m_encoding, current, from - 1) == 1) {
        writableText()[from - 1] = '?';
    }
    PaneEdit edit;
    edit.from = from;
    edit.removed = to - from;
    edit.inserted = bytes.size();
    // The index keeps no text, so these queries must run while the bytes and the index still
    // agree, before replaceBytes().
    edit.line = lineOf(from);
    edit.lineStart = lineStart(edit.line);
    edit.withinLine = to <= lineEnd(edit.line) && bytes.find("\r\n") == TextView::npos;
    const std::size_t linesBefore = m_lines.lineCount();
    replaceBytes(from, to - from, bytes);
    m_lines.replaced(*m_text, from, to - from, bytes.size());
    // Not the same as withinLine: putting CR LF in place of a CR LF keeps the count but leaves the
    // line.
    edit.sameLineCount = m_lines.lineCount() == linesBefore;
    moveCaret(from + bytes.size(), false);
    return {true, edit};
}

Text &PaneModel::writableText()
{
    if (m_text.use_count() > 1)
        m_text = std::make_shared<Text>(*m_text);
    return *m_text;
}

void PaneModel::replaceBytes(std::size_t from, std::size_t removed, TextView bytes)
{
    // Also the case after writableText() has made its copy, so the text is not copied twice.
    if (m_text.use_count() == 1) {
        m_text->replace(from, removed, bytes);
        return;
    }
    // The snapshots keep the text as it was; the edited one is written
    // anew in one pass, so that an edit of most of it costs little.
    const TextView old = *m_text;
    auto edited = std::make_shared<Text>();
    edited->reserve(old.size() - removed + bytes.size());
    edited->append(old.substr(0, from)).append(bytes).append(old.substr(from + removed));
    m_text = std::move(edited);
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "sourcepane.h"

#include "core/pagetext.h"
#include "platform/handlerguard.h"

namespace linkgrab {

SourcePane::SourcePane(QWidget *parent)
    : QsciScintilla(parent)
{
    setUtf8(true);
    setWrapMode(QsciScintilla::WrapNone);
    setEolMode(QsciScintilla::EolWindows);
    setMarginWidth(1, 0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    SendScintilla(SCI_SETLAYOUTCACHE, SC_CACHE_PAGE);
}

Text SourcePane::text() const
{
    // An unmodified pane still holds exactly the bytes it was given.
    if (SendScintilla(SCI_GETMODIFY) != 0) {
        const auto length = static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH));
        std::string utf8(length + 1, '\0');
        SendScintilla(SCI_GETTEXT, static_cast<unsigned long>(length + 1), utf8.data());
        utf8.resize(length);
        m_bytes = paneText(utf8ToCp932(utf8));
        const_cast<SourcePane *>(this)->SendScintilla(SCI_SETSAVEPOINT);
    }
    return m_bytes;
}

bool SourcePane::isEmpty() const
{
    return SendScintilla(SCI_GETLENGTH) == 0;
}

void SourcePane::setText(TextView text)
{
    const auto refuse = [] { throw HandlerError("テキストが長すぎてソースに表示できません"); };
    if (text.size() > m_maxTextBytes)
        refuse(); // before paneText() copies it
    Text bytes = paneText(text);
    if (bytes.size() > m_maxTextBytes)
        refuse();
    show(bytes);
    m_bytes = std::move(bytes);
}

void SourcePane::clear()
{
    show({});
    m_bytes.clear();
}

void SourcePane::show(TextView bytes)
{
    const std::string utf8 = cp932ToUtf8(bytes);
    // Loading is no edit the user could undo, and undo would copy the document.
    SendScintilla(SCI_SETUNDOCOLLECTION, 0);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(utf8.size()), utf8.data());
    SendScintilla(SCI_SETUNDOCOLLECTION, 1);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_GOTOPOS, 0);
}

void SourcePane::selectWholeText()
{
    SendScintilla(SCI_SELECTALL);
}

bool SourcePane::isWholeTextSelected() const
{
    return SendScintilla(SCI_GETSELECTIONSTART) == 0 && SendScintilla(SCI_GETSELECTIONEND) == SendScintilla(SCI_GETLENGTH);
}

} // namespace linkgrab

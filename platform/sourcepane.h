// SPDX-License-Identifier: MIT
#pragma once

#include "core/text.h"

#include <Qsci/qsciscintilla.h>

namespace linkgrab {

/// The source pane: an editor that holds the page text as code-page bytes and
/// shows it decoded, without word wrap, with both scroll bars. The user may
/// edit it; the bytes are brought in step with the edit only when read.
class SourcePane : public QsciScintilla {
    Q_OBJECT

public:
    /// The largest text the pane takes by default; a longer one is refused with an error.
    static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 30;

    explicit SourcePane(QWidget *parent = nullptr);

    /// The pane's whole text, lines joined by CR LF.
    Text text() const;
    bool isEmpty() const;
    /// Replaces the whole text. Line breaks become CR LF and the text ends before
    /// its first zero byte. Throws HandlerError when the text, given or with its
    /// line breaks made CR LF, is longer than maxTextBytes(), leaving the pane as it was.
    void setText(TextView text);
    std::size_t maxTextBytes() const { return m_maxTextBytes; }
    /// Lowers (or raises) the limit of setText(); kMaxTextBytes unless set.
    void setMaxTextBytes(std::size_t bytes) { m_maxTextBytes = bytes; }
    void clear();
    /// Selects the whole text.
    void selectWholeText();
    bool isWholeTextSelected() const;

private:
    void show(TextView bytes);

    mutable Text m_bytes;
    std::size_t m_maxTextBytes = kMaxTextBytes;
};

} // namespace linkgrab

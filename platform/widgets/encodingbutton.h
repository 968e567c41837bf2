// SPDX-License-Identifier: MIT
// The encoding label at the right of the status line, which offers the page's own encoding.
#pragma once

#include "core/text/encoding.h"

#include <QToolButton>

#include <optional>

namespace linkgrab {

/// Names the encoding the page shown is read in. While the page declares
/// another one, it says so ("Shift_JIS（ページの指定: UTF-8）") and becomes a
/// button: a click, or Space once Tab has brought the focus to it, asks for
/// that encoding. Otherwise it is a plain label that takes no focus and whose
/// click does nothing.
class EncodingButton : public QToolButton {
    Q_OBJECT

public:
    explicit EncodingButton(QWidget *parent = nullptr);

    /// Shows `text` (the encoding in use, as the window words it), and
    /// `declared` beside it when the page declares an encoding other than `inUse`.
    void showEncoding(const QString &text, PageEncoding inUse, std::optional<PageEncoding> declared);
    /// The encoding a click asks for; none while the page declares nothing else.
    std::optional<PageEncoding> offered() const { return m_offered; }

Q_SIGNALS:
    void switchRequested(PageEncoding encoding);

private:
    std::optional<PageEncoding> m_offered;
};

} // namespace linkgrab

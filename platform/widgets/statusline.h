// SPDX-License-Identifier: MIT
// The status line: one text across the window's width.
#pragma once

#include "core/text/text.h"

#include <cstddef>

#include <QWidget>

namespace linkgrab {

/// The status line: one code-page text across the whole width. Writes are cheap
/// (a run of the link extractor writes one per link); the line repaints only
/// when the text really changes. Screen readers read the text as the line's
/// name and are told of each change.
class StatusLine : public QWidget {
    Q_OBJECT

public:
    explicit StatusLine(QWidget *parent = nullptr);

    const Text &text() const { return m_text; }
    /// Writes `text`, `times` times in a row: the same as as many writes of it.
    void setText(const Text &text, std::size_t times = 1);
    /// The text as the line shows it, decoded.
    const QString &shownText() const { return m_shown; }

Q_SIGNALS:
    /// Emitted on every write, also when the text stays the same.
    void written(const std::string &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Text m_text;
    QString m_shown;
};

} // namespace linkgrab

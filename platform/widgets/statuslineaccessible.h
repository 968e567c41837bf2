// SPDX-License-Identifier: MIT
// The status line's accessibility interface: its text as the name screen readers read.
#pragma once

#include <QAccessibleWidget>

namespace linkgrab {

class StatusLine;

/// The status line to screen readers: a status bar whose name is the status
/// text as shown. The line itself reports each change of the text (NameChanged).
class StatusLineAccessible final : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(StatusLine *line);

    QString text(QAccessible::Text type) const override;

private:
    StatusLine *line() const;
};

} // namespace linkgrab

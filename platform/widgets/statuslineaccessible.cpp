// SPDX-License-Identifier: MIT
#include "statuslineaccessible.h"

#include "statusline.h"

namespace linkgrab {

// Gives screen readers the shown status text as the widget's name, unless an accessible name was
// set on the widget itself.
StatusLineAccessible::StatusLineAccessible(StatusLine *line)
    : QAccessibleWidget(line, QAccessible::StatusBar)
{
}

StatusLine *StatusLineAccessible::line() const
{
    // The cast holds because the constructor takes nothing but a StatusLine.
    return static_cast<StatusLine *>(widget());
}

QString StatusLineAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Name && line()->accessibleName().isEmpty())
        return line()->shownText();
    return QAccessibleWidget::text(type);
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "wholeboxcheck.h"

#include "accessible.h"

namespace linkgrab {

WholeBoxCheckBox::WholeBoxCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    installAccessibleFactories();
}

// Qt's own check box takes clicks, and reports its size, only over its mark and
// its caption, so the window's 97 and 105 pixel boxes would read as 90, 87 and 100.
bool WholeBoxCheckBox::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

} // namespace linkgrab

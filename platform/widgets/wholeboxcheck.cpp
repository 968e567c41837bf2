// SPDX-License-Identifier: MIT
#include "wholeboxcheck.h"

#include "accessible.h"

namespace linkgrab {

WholeBoxCheckBox::WholeBoxCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    installAccessibleFactories();
}

bool WholeBoxCheckBox::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

} // namespace linkgrab

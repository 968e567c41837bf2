// SPDX-License-Identifier: MIT
#pragma once

#include <QCheckBox>

namespace linkgrab {

/// A check box whose whole box, as wide as it is laid out, takes clicks and is
/// the extent screen readers are given. Qt's own takes clicks, and reports its
/// size, only over its mark and its caption, so the window's 97 and 105 pixel
/// boxes read as 90, 87 and 100.
class WholeBoxCheckBox final : public QCheckBox {
    Q_OBJECT

public:
    explicit WholeBoxCheckBox(const QString &text, QWidget *parent = nullptr);

protected:
    bool hitButton(const QPoint &pos) const override;
};

} // namespace linkgrab

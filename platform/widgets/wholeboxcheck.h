// SPDX-License-Identifier: MIT
// A check box that takes clicks over its whole box.
#pragma once

#include <QCheckBox>

namespace linkgrab {

/// A check box whose whole box, as wide as it is laid out, takes clicks and is
/// the extent screen readers are given.
class WholeBoxCheckBox final : public QCheckBox {
    Q_OBJECT

public:
    explicit WholeBoxCheckBox(const QString &text, QWidget *parent = nullptr);

protected:
    bool hitButton(const QPoint &pos) const override;
};

} // namespace linkgrab

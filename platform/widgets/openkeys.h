// SPDX-License-Identifier: MIT
// Enter on a list opens its focused item, as a double click does.
#pragma once

#include <QObject>

class QAbstractItemView;

namespace linkgrab {

/// Watches `view` for Enter and the keypad's Enter, without other modifiers,
/// and sends openRequested() for each; the key goes no further (the view's own
/// "activated" is not sent). Every other key passes untouched. For views
/// whose items are not edited in place.
class OpenKeys final : public QObject {
    Q_OBJECT

public:
    /// Owned by `view`.
    explicit OpenKeys(QAbstractItemView *view);

Q_SIGNALS:
    void openRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *m_view;
};

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The reason of the last failed transfer, shown beside the status line.
#pragma once

#include <QLabel>

namespace linkgrab {

/// A label that names why the last fetch or download failed ("404 Not Found",
/// "ホストが見つかりません", "中止しました"); its tooltip gives the address too.
/// Hidden until a failure is shown, and again after clear(). It never writes
/// the status line: the line's own texts stay as they are.
class FailureNote : public QLabel {
    Q_OBJECT

public:
    explicit FailureNote(QWidget *parent = nullptr);

    /// Shows `reason` for the transfer of `address`.
    void showFailure(const QString &address, const QString &reason);
    /// Hides the note; a transfer that succeeded leaves nothing to explain.
    void clear();
    /// The reason shown, empty while hidden.
    const QString &reason() const { return m_reason; }
    /// The text of a message box's details: the address and the reason, one a line.
    static QString detailsText(const QString &address, const QString &reason);

private:
    QString m_reason;
};

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "failurenote.h"

namespace linkgrab {

FailureNote::FailureNote(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setTextFormat(Qt::PlainText);
    setAccessibleName(QStringLiteral("失敗の理由"));
    hide();
}

void FailureNote::showFailure(const QString &address, const QString &reason)
{
    m_reason = reason;
    setText(reason);
    setToolTip(detailsText(address, reason));
    setAccessibleDescription(toolTip());
    show();
    raise();
}

void FailureNote::clear()
{
    m_reason.clear();
    QLabel::clear();
    setToolTip({});
    hide();
}

QString FailureNote::detailsText(const QString &address, const QString &reason)
{
    return QStringLiteral("アドレス: %1\n理由: %2").arg(address, reason);
}

} // namespace linkgrab

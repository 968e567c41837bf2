// SPDX-License-Identifier: MIT
#include "encodingbutton.h"

namespace linkgrab {

EncodingButton::EncodingButton(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("文字コード"));
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_offered)
            Q_EMIT switchRequested(*m_offered);
    });
}

void EncodingButton::showEncoding(const QString &text, PageEncoding inUse, std::optional<PageEncoding> declared)
{
    m_offered = declared && *declared != inUse ? declared : std::nullopt;
    if (!m_offered) {
        setText(text);
        setFocusPolicy(Qt::NoFocus);
        setAutoRaise(true);
        unsetCursor();
        setAccessibleDescription({});
        return;
    }
    const QString declaredName = QString::fromLatin1(encodingName(*m_offered));
    setText(QStringLiteral("%1（ページの指定: %2）").arg(text, declaredName));
    setFocusPolicy(Qt::StrongFocus);
    setAutoRaise(false);
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(QStringLiteral("押すと %1 で読み直します").arg(declaredName));
}

} // namespace linkgrab

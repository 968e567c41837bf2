// SPDX-License-Identifier: MIT
#include "statusline.h"

#include "accessible.h"
#include "qtext.h"

#include <QAccessible>
#include <QMetaMethod>
#include <QPainter>
#include <QStyleOption>

namespace linkgrab {

// Keeps the status text twice, as the bytes written and as a decoded string, and paints the
// decoded one over a status bar panel. A write that changes the text renews both copies before it
// asks for a repaint and sends NameChanged, so a screen reader that asks back at once reads the
// new text.
StatusLine::StatusLine(QWidget *parent)
    : QWidget(parent)
{
    installAccessibleFactories();
}

void StatusLine::setText(const Text &text, std::size_t times)
{
    if (times == 0)
        return;
    if (text != m_text) {
        m_text = text;
        m_shown = toQString(text);
        update();
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    // A run of the extractor writes its figure millions of times.
    if (isSignalConnected(QMetaMethod::fromSignal(&StatusLine::written))) {
        // Three writes of one new text give three signals but ask for one repaint.
        for (std::size_t i = 0; i < times; ++i)
            Q_EMIT written(m_text);
    }
}

void StatusLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_shown);
}

} // namespace linkgrab

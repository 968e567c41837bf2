// SPDX-License-Identifier: MIT
#include "openkeys.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace linkgrab {

// An event filter on the view turns a press of Enter into openRequested() and consumes it, while
// other events return false and go on to the view.
OpenKeys::OpenKeys(QAbstractItemView *view)
    : QObject(view)
    , m_view(view)
{
    view->installEventFilter(this);
}

bool OpenKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view || event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier itself, so that one is masked out first.
    const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
    if (!enter || others != Qt::NoModifier)
        return false;
    Q_EMIT openRequested();
    return true;
}

} // namespace linkgrab

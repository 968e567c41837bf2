// SPDX-License-Identifier: MIT
#include "contextmenukeys.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>

namespace linkgrab {

namespace {

class ContextMenuKeys final : public QObject {
public:
    explicit ContextMenuKeys(QAbstractItemView *view)
        : QObject(view)
        , m_view(view)
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool menuKey = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
        const bool shiftF10 = key->keyCombination() == QKeyCombination(Qt::ShiftModifier, Qt::Key_F10);
        if (!menuKey && !shiftF10)
            return false;
        QWidget *viewport = m_view->viewport();
        const QRect item = m_view->visualRect(m_view->currentIndex());
        const QPoint at = item.isValid() && viewport->rect().contains(item.center()) ? item.center() : QPoint(0, 0);
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport->mapToGlobal(at), key->modifiers());
        QCoreApplication::sendEvent(viewport, &menu);
        return true;
    }

private:
    QAbstractItemView *m_view;
};

} // namespace

void addContextMenuKeys(QAbstractItemView *view)
{
    new ContextMenuKeys(view);
}

} // namespace linkgrab

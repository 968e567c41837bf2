// SPDX-License-Identifier: MIT
#include "modaltransferloop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QWindow>

#include <exception>
#include <thread>

namespace linkgrab {

namespace {

class BusyCursor {
public:
    BusyCursor()
        : m_active(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_active)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool m_active;
};

bool isKeyEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

bool isPointerEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

constexpr char kUsableWhileWaiting[] = "linkgrabUsableWhileWaiting";

/// The application's widget that `object` is or whose native window it is; null for others.
QWidget *widgetOf(QObject *object)
{
    if (auto *widget = qobject_cast<QWidget *>(object))
        return widget;
    if (object->isWindowType()) {
        for (QWidget *topLevel : QApplication::topLevelWidgets()) {
            if (topLevel->windowHandle() == object)
                return topLevel;
        }
    }
    return nullptr;
}

/// True when `object` belongs to a window kept usable, or to a dialog or menu
/// that such a window parents.
bool isUsableWhileWaiting(QObject *object)
{
    for (QWidget *widget = widgetOf(object); widget; widget = widget->parentWidget()) {
        widget = widget->window();
        if (widget->property(kUsableWhileWaiting).toBool())
            return true;
    }
    return false;
}

bool isWithin(const QObject *object, const QWidget *control)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    return control && widget && (widget == control || control->isAncestorOf(widget));
}

/// Lets through, while it is installed on the application, only the input that
/// cancels: everything else a user does is dropped, so no handler runs in between.
class CancelInputFilter final : public QObject {
public:
    CancelInputFilter(TransferControl *control, const QPointer<QWidget> &cancelControl,
                      const QPointer<QWidget> &closableWindow)
        : m_control(control)
        , m_cancelControl(cancelControl)
        , m_closableWindow(closableWindow)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((isKeyEvent(type) || isPointerEvent(type) || type == QEvent::Close) && isUsableWhileWaiting(watched))
            return false;
        if (isKeyEvent(type)) {
            if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride)
                && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_control)
                m_control->cancel();
            // An accepted override keeps the window's shortcuts from firing.
            event->accept();
            return true;
        }
        if (isPointerEvent(type)) {
            QWidget *control = m_control ? m_cancelControl.data() : nullptr;
            if (isWithin(watched, control))
                return false;
            // A mouse event reaches the window first, which hands it to the
            // widget under it: let a press on the control in, and leave every
            // other mouse event to the widget level, where it is judged again.
            if (control && watched->isWindowType() && isMouse(type)) {
                if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
                    return false;
                const auto *mouse = static_cast<QMouseEvent *>(event);
                if (watched == control->window()->windowHandle() && control->isVisible()
                    && control->rect().contains(control->mapFromGlobal(mouse->globalPosition().toPoint())))
                    return false;
            }
            return true;
        }
        if (type == QEvent::Close && !isClosable(watched)) {
            event->ignore(); // an accepted close event closes even when filtered out
            return true;
        }
        return false;
    }

private:
    static bool isMouse(QEvent::Type type)
    {
        return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
            || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    }

    /// Closing a window of the application would run its handlers; only the
    /// closable window (whose handler cancels) and windows that are not the
    /// application's own, such as tool tips, close meanwhile.
    bool isClosable(QObject *watched) const
    {
        QWidget *closable = m_control ? m_closableWindow.data() : nullptr;
        QWidget *widget = widgetOf(watched);
        if (!widget || !widget->isWindow())
            return true;
        if (widget == closable)
            return true;
        return widget->windowType() != Qt::Window && widget->windowType() != Qt::Dialog;
    }

    TransferControl *m_control;
    const QPointer<QWidget> &m_cancelControl;
    const QPointer<QWidget> &m_closableWindow;
};

} // namespace

void ModalTransferLoop::keepUsable(QWidget *window)
{
    window->setProperty(kUsableWhileWaiting, true);
}

ModalTransferLoop::ModalTransferLoop(TransferControl *control, QWidget *cancelControl, QWidget *closableWindow)
    : m_control(control)
    , m_cancelControl(cancelControl)
    , m_closableWindow(closableWindow)
{
}

void ModalTransferLoop::run(const std::function<void()> &work) const
{
    TransferControl *const control = m_control;
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }

    BusyCursor cursor;
    CancelInputFilter filter(control, m_cancelControl, m_closableWindow);
    QCoreApplication::instance()->installEventFilter(&filter);
    QEventLoop loop;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    // The quit is queued to this thread, so it is seen even when the work ends
    // before exec() has started.
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done.store(true);
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    // A loop left early (the application quitting) stops the transfer and
    // still waits for the work.
    if (!done.load() && control)
        control->cancel();
    worker.join();
    QCoreApplication::instance()->removeEventFilter(&filter);
    if (error)
        std::rethrow_exception(error);
}

} // namespace linkgrab

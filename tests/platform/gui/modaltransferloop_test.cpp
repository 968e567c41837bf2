// SPDX-License-Identifier: MIT
#include "platform/gui/modaltransferloop.h"

#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace linkgrab {
namespace {

TEST(ModalTransferLoop, WorkRunsOnAnotherThreadWhileTheCallerDeliversEvents)
{
    // The work can only end once the caller's thread has delivered a timer event,
    // so it ends at all only if the caller waits in an event loop.
    QObject context;
    std::promise<void> delivered;
    bool cursorWasBusy = false;
    QTimer::singleShot(0, &context, [&] {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        cursorWasBusy = cursor && cursor->shape() == Qt::WaitCursor;
        delivered.set_value();
    });
    std::thread::id workThread;
    bool eventSeen = false;
    ModalTransferLoop().run([&] {
        workThread = std::this_thread::get_id();
        // A safety net against a hang, not a measure of speed.
        eventSeen = delivered.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    });
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_TRUE(eventSeen);
    EXPECT_TRUE(cursorWasBusy);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ModalTransferLoop, OffTheApplicationThreadTheWorkRunsInline)
{
    std::thread::id caller;
    std::thread::id worker;
    std::thread other([&] {
        caller = std::this_thread::get_id();
        ModalTransferLoop().run([&] { worker = std::this_thread::get_id(); });
    });
    other.join();
    EXPECT_EQ(worker, caller);
}

TEST(ModalTransferLoop, AnExceptionOfTheWorkReachesTheCallerAndTheCursorIsRestored)
{
    EXPECT_THROW(ModalTransferLoop().run([] { throw std::runtime_error("work failed"); }), std::runtime_error);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

/// A window of its own with one button that counts its clicks.
struct CountingWindow {
    explicit CountingWindow(QWidget *parent = nullptr)
        : button(new QPushButton(QStringLiteral("button"), &window))
    {
        if (parent)
            window.setParent(parent, Qt::Dialog);
        new QVBoxLayout(&window);
        window.layout()->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, &window, [this] { ++clicks; });
        window.resize(200, 80);
    }
    /// A click through the window system, as a user's reaches the window.
    void click() const
    {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->mapTo(&window, button->rect().center()));
    }

    QDialog window;
    QPushButton *button;
    int clicks = 0;
};

TEST(ModalTransferLoop, AWindowKeptUsableTakesInputWhileTheOthersGetOnlyACancel)
{
    CountingWindow blocked;
    CountingWindow kept;
    CountingWindow keptsDialog(&kept.window);
    ModalTransferLoop::keepUsable(&kept.window);
    for (CountingWindow *shown : {&blocked, &kept, &keptsDialog}) {
        shown->window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown->window));
    }

    TransferControl control;
    bool cancelledByKeptEscape = true;
    bool keptClosed = false;
    QTimer::singleShot(0, &kept.window, [&] {
        blocked.click();
        kept.click();
        keptsDialog.click();
        QTest::keyClick(kept.window.windowHandle(), Qt::Key_Escape);
        cancelledByKeptEscape = control.isCancelled();
        keptsDialog.window.close();
        keptClosed = !keptsDialog.window.isVisible();
        // Escape anywhere else still cancels the work.
        QTest::keyClick(blocked.window.windowHandle(), Qt::Key_Escape);
    });
    bool cancelled = false;
    ModalTransferLoop(&control).run([&] {
        // A safety net against a hang, not a measure of speed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!control.isCancelled() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancelled = control.isCancelled();
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(blocked.clicks, 0);
    EXPECT_EQ(kept.clicks, 1);
    EXPECT_EQ(keptsDialog.clicks, 1) << "a dialog of the kept window takes input too";
    EXPECT_FALSE(cancelledByKeptEscape) << "Escape in the kept window is its own";
    EXPECT_TRUE(keptClosed);
    EXPECT_TRUE(blocked.window.isVisible());
}

} // namespace
} // namespace linkgrab

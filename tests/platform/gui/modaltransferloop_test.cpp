// SPDX-License-Identifier: MIT
#include "platform/gui/modaltransferloop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>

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

} // namespace
} // namespace linkgrab

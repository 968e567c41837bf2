// SPDX-License-Identifier: MIT
// Blocking work that keeps the windows painted while the GUI thread waits for it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace linkgrab {

/// What the GUI thread and a running transfer share: a cancel request and the
/// byte counts. The atomic members may be used from any thread; the widgets
/// only on the GUI thread.
class TransferControl {
public:
    /// Asks the transfer to stop; it ends as cancelled soon after. Any thread.
    void cancel()
    {
        m_cancelled.store(true, std::memory_order_relaxed);
        const std::lock_guard lock(m_wakeMutex);
        if (m_wake)
            m_wake();
    }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    /// Bytes received so far of `total` (0: the size is not known). Any thread.
    void setProgress(std::uint64_t received, std::uint64_t total)
    {
        m_received.store(received, std::memory_order_relaxed);
        m_total.store(total, std::memory_order_relaxed);
    }
    std::uint64_t received() const { return m_received.load(std::memory_order_relaxed); }
    std::uint64_t total() const { return m_total.load(std::memory_order_relaxed); }

    /// What cancel() calls to wake a transfer that waits for the network; set
    /// by the transfer while it runs and cleared (empty) before it ends.
    void setWake(std::function<void()> wake)
    {
        const std::lock_guard lock(m_wakeMutex);
        m_wake = std::move(wake);
    }

    /// Clears the cancel request and the byte counts, for the next transfer.
    void reset()
    {
        m_cancelled.store(false, std::memory_order_relaxed);
        setProgress(0, 0);
    }

    /// Input that still gets through while the GUI thread waits for the
    /// transfer: mouse input to this control (a cancel button) and its children.
    QPointer<QWidget> cancelControl;
    /// The window whose close events get through (its handler cancels);
    /// close events of the application's other windows are dropped.
    QPointer<QWidget> closableWindow;

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_total{0};
    std::mutex m_wakeMutex;
    std::function<void()> m_wake;
};

/// Runs `work` and returns when it has ended. Called on the application's thread,
/// the work runs on a worker thread while the caller waits in a local event loop
/// that delivers paint, timer and other non-input events, under a busy cursor
/// when there is a GUI application. User input that arrives meanwhile is
/// dropped, except a cancel (and the input of windows given to
/// keepUsableWhileWaiting()): Escape (anywhere else in the application) cancels
/// `control`, and input to control->cancelControl and close events of
/// control->closableWindow reach them. Without a control every input is dropped.
/// With no application object, or off the application's thread, the work simply
/// runs inline. An exception thrown by the work is rethrown here. The wait
/// always lasts until the work has ended, also when the event loop is told to
/// quit: the work must end by itself or through `control`.
void runWhileRepainting(const std::function<void()> &work, TransferControl *control = nullptr);

/// Lets `window` carry on while runWhileRepainting() waits: its input, its
/// close events and those of the dialogs and menus it parents get through as
/// usual (Escape there does not cancel). For a window whose work is its own,
/// such as the download queue's, that touches nothing the waiting command uses.
void keepUsableWhileWaiting(QWidget *window);

} // namespace linkgrab

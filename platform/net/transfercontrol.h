// SPDX-License-Identifier: MIT
// The cancel request and byte counts that a running transfer shares with whoever waits for it.
//
// Does:    carries a cancel from any thread to the transfer, wakes a transfer that waits for the
//          network, and carries the transfer's byte counts back.
// Threads: every member may be used from any thread; one transfer at a time uses a control.
// Cost:    relaxed atomics; cancel() takes a mutex to call the wake.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace linkgrab {

/// The cancel token and progress of one transfer at a time.
class TransferControl {
public:
    /// Asks the transfer to stop; it ends as cancelled soon after.
    void cancel()
    {
        m_cancelled.store(true, std::memory_order_relaxed);
        const std::lock_guard lock(m_wakeMutex);
        if (m_wake)
            m_wake();
    }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    /// Bytes received so far of `total` (0: the size is not known).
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

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_total{0};
    std::mutex m_wakeMutex;
    std::function<void()> m_wake;
};

} // namespace linkgrab

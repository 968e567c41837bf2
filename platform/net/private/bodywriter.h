// SPDX-License-Identifier: MIT
// The body writer: takes a download's body for its temporary file, past its first buffer on a thread of its own.
//
// Does:    a body that fits in one buffer (256 KiB) is written as it comes, on the calling thread;
//          past that a writer thread writes it from a ring of 8 buffers the caller fills, so the
//          transfer goes on while the file is written and waits only when every buffer is full.
//          After a write has failed nothing more is written. Without finish(), what was taken
//          and not written yet is dropped.
// Needs:   the file outlives the writer; write() and finish() from one thread, the caller's.
// Threads: the caller's and at most one writer thread; wake() from any thread.
// Cost:    one copy of each byte past the first buffer; a 2 MiB ring, kept for the next writer.
#pragma once

#include "platform/net/transfercontrol.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace linkgrab::net {

class TemporaryFile;

/// Takes a body for a TemporaryFile.
class BodyWriter {
public:
    /// `control`, when given, is asked for a cancel while the caller waits for room.
    BodyWriter(TemporaryFile &file, const TransferControl *control);
    ~BodyWriter();
    BodyWriter(const BodyWriter &) = delete;
    BodyWriter &operator=(const BodyWriter &) = delete;

    /// Takes `size` bytes for the file. False when a write has failed
    /// (failed()), or a cancel came while it waited for room.
    bool write(const char *data, std::size_t size);

    /// Writes what was taken and waits for every write; false when one failed.
    bool finish();

    /// Stops the writing after the write under way; the rest is dropped.
    void abandon() { stop(true); }

    bool failed() const { return m_failed.load(std::memory_order_acquire); }

    /// Lets a wait for room look at the cancel request again. Any thread.
    void wake();

private:
    static constexpr std::size_t kBufferBytes = std::size_t(256) << 10;
    static constexpr std::size_t kBuffers = 8;
    static constexpr std::size_t kRingBytes = kBufferBytes * kBuffers;

    bool start();
    bool awaitRoom();
    void hand();
    void stop(bool abandon);
    void writeRing();

    TemporaryFile &m_file;
    const TransferControl *m_control;
    std::size_t m_direct = 0; ///< bytes written on the calling thread
    bool m_alone = false;     ///< no writer thread could be had
    char *m_ring = nullptr;
    std::size_t m_fill = 0; ///< bytes in the buffer being filled, the caller's
    std::thread m_thread;
    std::atomic<bool> m_failed{false};
    // The rest under m_mutex. The buffer being filled is number m_handed;
    // the writer's next is number m_written.
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_room;
    std::size_t m_sizes[kBuffers] = {};
    std::size_t m_handed = 0;
    std::size_t m_written = 0;
    bool m_writerWaits = false;
    bool m_callerWaits = false;
    bool m_stopping = false;
    bool m_abandoned = false;
};

} // namespace linkgrab::net

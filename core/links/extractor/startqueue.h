// SPDX-License-Identifier: MIT
// The start queue: keyword starts that one thread hands to another, in order,
// as the sweep finds them.
#pragma once

#include "core/support/machine.h"
#include "core/support/scratch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace linkgrab::extractor {

/// Keyword starts (offsets in the text) that one thread hands to another in
/// order, written once each into room for all of them. The counter of those
/// ready, with a flag for the last, is the only state the two share. One
/// thread pushes and closes, one takes.
class StartQueue {
public:
    /// Room for `capacity` starts in all: pushing more is undefined.
    explicit StartQueue(std::size_t capacity)
        : m_starts(static_cast<std::uint32_t *>(reserveScratch(capacity * sizeof(std::uint32_t))))
        , m_capacity(capacity)
    {
    }
    ~StartQueue() { freeScratch(m_starts, m_capacity * sizeof(std::uint32_t)); }
    StartQueue(const StartQueue &) = delete;
    StartQueue &operator=(const StartQueue &) = delete;

    /// Hands over `from` + each of `starts`.
    void push(std::size_t from, std::span<const std::uint32_t> starts)
    {
        for (const std::uint32_t start : starts)
            m_starts[m_pushed++] = static_cast<std::uint32_t>(from + start);
        m_ready.store(m_pushed, std::memory_order_release);
        m_ready.notify_one();
    }

    /// Says that no more will come. Must be called, or takeAll() never returns.
    void close()
    {
        m_ready.store(m_pushed | kClosed, std::memory_order_release);
        m_ready.notify_one();
    }

    /// Calls `take(span)` with each stretch of the starts as they become
    /// ready, in order, until the queue is closed; blocks between them.
    template<typename Take>
    void takeAll(Take &&take)
    {
        std::size_t taken = 0;
        for (;;) {
            const std::size_t ready = m_ready.load(std::memory_order_acquire);
            const std::size_t count = ready & ~kClosed;
            if (count > taken) {
                take(std::span<const std::uint32_t>(m_starts + taken, count - taken));
                taken = count;
            } else if (ready & kClosed) {
                return;
            } else if (!awaitChange(ready)) {
                m_ready.wait(ready, std::memory_order_acquire);
            }
        }
    }

private:
    /// Looks for a change of the counter from `ready` for a while (some tens
    /// of microseconds, the time the writer takes for a few slices); whether
    /// it came. Sleeping at once would make nearly every hand-over a system
    /// call on both sides.
    bool awaitChange(std::size_t ready) const
    {
        for (int look = 0; look < 4096; ++look) {
            if (m_ready.load(std::memory_order_relaxed) != ready)
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        return false;
    }

    static constexpr std::size_t kClosed = std::size_t(1) << (8 * sizeof(std::size_t) - 1);
    // Room for the worst case, of which a page mostly uses a small part.
    std::uint32_t *m_starts;
    std::size_t m_capacity;
    std::size_t m_pushed = 0; // the writer's own count
    alignas(kCacheLine) std::atomic<std::size_t> m_ready{0};
};

} // namespace linkgrab::extractor

// SPDX-License-Identifier: MIT
#include "bodywriter.h"

#include "core/support/scratch.h"
#include "temporaryfile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

namespace linkgrab::net {

namespace {

/// The memory of the last BodyWriter ring that was given back, for the next
/// one: its pages are resident already, where a fresh ring would fault in and
/// clear them. One is kept; others are freed.
class SpareRing {
public:
    static char *take()
    {
        const std::lock_guard lock(s_mutex);
        return std::exchange(s_ring, nullptr);
    }
    /// False when one is kept already.
    static bool give(char *ring)
    {
        const std::lock_guard lock(s_mutex);
        if (s_ring)
            return false;
        s_ring = ring;
        return true;
    }

private:
    static inline std::mutex s_mutex;
    static inline char *s_ring = nullptr;
};

} // namespace

BodyWriter::BodyWriter(TemporaryFile &file, const TransferControl *control)
    : m_file(file)
    , m_control(control)
{
}

BodyWriter::~BodyWriter()
{
    stop(true);
    if (m_ring && !SpareRing::give(m_ring))
        freeScratch(m_ring, kRingBytes);
}

bool BodyWriter::write(const char *data, std::size_t size)
{
    if (m_failed.load(std::memory_order_acquire))
        return false;
    if (!m_thread.joinable()) {
        if (m_alone || m_direct + size <= kBufferBytes || !start()) {
            m_direct += size;
            if (m_file.write(data, size))
                return true;
            m_failed.store(true, std::memory_order_relaxed);
            return false;
        }
    }
    while (size > 0) {
        if (m_fill == 0 && !awaitRoom())
            return false;
        char *buffer = m_ring + (m_handed % kBuffers) * kBufferBytes;
        const std::size_t part = std::min(size, kBufferBytes - m_fill);
        std::memcpy(buffer + m_fill, data, part);
        m_fill += part;
        data += part;
        size -= part;
        if (m_fill == kBufferBytes)
            hand();
    }
    return true;
}

bool BodyWriter::finish()
{
    if (m_fill > 0)
        hand();
    stop(false);
    return !failed();
}

void BodyWriter::wake()
{
    {
        const std::lock_guard lock(m_mutex);
    }
    m_room.notify_all();
}

/// False when there is no memory or no thread for it: the calling thread
/// then writes the rest too.
bool BodyWriter::start()
{
    m_alone = true;
    m_ring = SpareRing::take();
    try {
        if (!m_ring)
            m_ring = static_cast<char *>(allocateScratch(kRingBytes));
        m_thread = std::thread([this] { writeRing(); });
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::system_error &) {
        return false;
    }
    m_alone = false;
    return true;
}

/// Waits until the next buffer is free; false when a write failed or a
/// cancel came first.
bool BodyWriter::awaitRoom()
{
    std::unique_lock lock(m_mutex);
    const auto free = [&] { return m_handed - m_written < kBuffers; };
    if (!free()) {
        m_callerWaits = true;
        m_room.wait(lock, [&] {
            return free() || m_failed.load(std::memory_order_relaxed) || (m_control && m_control->isCancelled());
        });
        m_callerWaits = false;
    }
    return free() && !m_failed.load(std::memory_order_relaxed);
}

/// Hands the buffer being filled to the writer.
void BodyWriter::hand()
{
    const std::lock_guard lock(m_mutex);
    m_sizes[m_handed % kBuffers] = m_fill;
    ++m_handed;
    m_fill = 0;
    if (m_writerWaits)
        m_work.notify_one();
}

void BodyWriter::stop(bool abandon)
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_abandoned = abandon;
        m_work.notify_one();
    }
    m_thread.join();
}

void BodyWriter::writeRing()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_written == m_handed) {
            if (m_stopping)
                return;
            m_writerWaits = true;
            m_work.wait(lock, [&] { return m_written < m_handed || m_stopping; });
            m_writerWaits = false;
            continue;
        }
        if (m_abandoned)
            return;
        const std::size_t slot = m_written % kBuffers;
        const std::size_t size = m_sizes[slot];
        lock.unlock();
        const bool fine = m_file.write(m_ring + slot * kBufferBytes, size);
        lock.lock();
        if (!fine)
            m_failed.store(true, std::memory_order_release);
        else
            ++m_written;
        if (m_callerWaits)
            m_room.notify_one();
        if (!fine)
            return;
    }
}

} // namespace linkgrab::net

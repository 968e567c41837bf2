// SPDX-License-Identifier: MIT
// The download queue's store thread.
#include "platform/net/queue/queuestorethread.h"

#include "platform/net/queue/queuestore.h"

#include <future>

namespace linkgrab {

// Runs database work on one thread fed by a locked task queue. Callers post closures, and run()
// takes them in order, so the store and the failed batches need no lock of their own. The open
// flag and last error are copied under the mutex for other threads to read. Destruction drains the
// queue before joining.
QueueStoreThread::QueueStoreThread()
    : m_thread([this] { run(); })
{
}

QueueStoreThread::~QueueStoreThread()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void QueueStoreThread::post(std::function<void()> task)
{
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

void QueueStoreThread::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Stopping alone does not end the loop: tasks still queued run first, and the exit is
        // taken once the queue is empty.
        m_wake.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty()) {
            // Stopping with nothing left: the database closes on this thread.
            lock.unlock();
            m_store.reset();
            return;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        lock.unlock();
        // Runs unlocked, since tasks take m_mutex themselves and post() must not wait for the
        // disk.
        task();
        lock.lock();
        m_busy = false;
        m_done.notify_all();
    }
}

QueueStoreThread::Loaded QueueStoreThread::open(const QString &path)
{
    std::promise<Loaded> promise;
    // Capturing locals by reference works because the caller blocks on the future until the task
    // has used them. Calling this from a task would therefore deadlock.
    post([&] {
        Loaded loaded;
        m_store = std::make_unique<QueueStore>();
        loaded.ok = m_store->open(path);
        if (loaded.ok) {
            loaded.settings = m_store->loadSettings();
            loaded.records = m_store->loadRecords();
        }
        const std::lock_guard lock(m_mutex);
        m_open = loaded.ok;
        m_error = m_store->error();
        promise.set_value(std::move(loaded));
    });
    return promise.get_future().get();
}

bool QueueStoreThread::isOpen() const
{
    const std::lock_guard lock(m_mutex);
    return m_open;
}

bool QueueStoreThread::writeBatch(const Batch &batch)
{
    std::vector<const QueueRecord *> records;
    records.reserve(batch.records.size());
    for (const QueueRecord &record : batch.records)
        records.push_back(&record);
    bool fine = m_store->write(records, batch.removed);
    // If the settings fail after the rows succeeded, the whole batch counts as failed; writing its
    // rows again just replaces them.
    if (fine && batch.settings)
        fine = m_store->writeSettings(*batch.settings);
    const std::lock_guard lock(m_mutex);
    m_error = m_store->error();
    return fine;
}

void QueueStoreThread::write(std::vector<QueueRecord> records, std::vector<qint64> removed,
                             std::optional<QueueSettings> settings)
{
    auto batch = std::make_shared<Batch>(Batch{std::move(records), std::move(removed), std::move(settings)});
    post([this, batch] {
        if (!m_store || !m_store->isOpen())
            return;
        // What failed before goes first, so the rows keep their order of changes.
        while (!m_failed.empty() && writeBatch(m_failed.front()))
            m_failed.erase(m_failed.begin());
        // While an older batch still fails, this one is queued behind it untried: with A failing,
        // B makes the list A, B.
        if (!m_failed.empty() || !writeBatch(*batch))
            m_failed.push_back(std::move(*batch));
    });
}

void QueueStoreThread::wait()
{
    std::unique_lock lock(m_mutex);
    // m_busy covers the task already taken off the queue but still running.
    m_done.wait(lock, [&] { return m_tasks.empty() && !m_busy; });
}

QString QueueStoreThread::error() const
{
    const std::lock_guard lock(m_mutex);
    return m_error;
}

} // namespace linkgrab

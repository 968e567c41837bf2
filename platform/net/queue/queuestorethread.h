// SPDX-License-Identifier: MIT
// The download queue's store on a thread of its own, so that writing many
// rows never holds up the window.
#pragma once

#include "platform/net/queue/queuetypes.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace linkgrab {

class QueueStore;

/// Runs a QueueStore on its own thread. Writes are queued and done in order,
/// one transaction per batch; a batch that fails is tried again before the
/// next one.
class QueueStoreThread {
public:
    QueueStoreThread();
    /// Writes what is queued, then stops the thread.
    ~QueueStoreThread();
    QueueStoreThread(const QueueStoreThread &) = delete;
    QueueStoreThread &operator=(const QueueStoreThread &) = delete;

    struct Loaded {
        bool ok = false;
        std::vector<QueueRecord> records;
        std::optional<QueueSettings> settings;
    };
    /// Opens the database at `path` and reads it; blocks until done.
    Loaded open(const QString &path);
    bool isOpen() const;

    /// Queues a batch: rows to insert or replace, ids to remove, settings to keep.
    void write(std::vector<QueueRecord> records, std::vector<qint64> removed,
               std::optional<QueueSettings> settings = std::nullopt);
    /// Blocks until every batch queued so far is written (or has failed).
    void wait();
    /// Why the last write or the opening failed, in words; empty when fine.
    QString error() const;

private:
    struct Batch {
        std::vector<QueueRecord> records;
        std::vector<qint64> removed;
        std::optional<QueueSettings> settings;
    };
    void post(std::function<void()> task);
    void run();
    bool writeBatch(const Batch &batch);

    std::unique_ptr<QueueStore> m_store; ///< used on the thread only
    std::vector<Batch> m_failed;         ///< on the thread only
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_stopping = false;
    bool m_open = false;
    QString m_error;
    std::thread m_thread;
};

} // namespace linkgrab

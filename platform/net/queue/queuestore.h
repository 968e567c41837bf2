// SPDX-License-Identifier: MIT
// The download queue's store: its rows and settings in SQLite (Qt's QSQLITE
// driver), in WAL mode, written in batches.
#pragma once

#include "platform/net/queue/queuetypes.h"

#include <QString>

#include <optional>
#include <vector>

namespace linkgrab {

/// One SQLite file. Used on the thread that opened it.
class QueueStore {
public:
    QueueStore();
    /// Closes the database.
    ~QueueStore();
    QueueStore(const QueueStore &) = delete;
    QueueStore &operator=(const QueueStore &) = delete;

    /// Opens (or makes) the database at `path`, its folder too; false with
    /// error() when it cannot be opened or is not a queue's.
    bool open(const QString &path);
    bool isOpen() const;
    /// Why the last operation failed, in words; empty after a success.
    QString error() const;

    /// Every row, in id order.
    std::vector<QueueRecord> loadRecords();
    /// The settings stored; nothing when none were.
    std::optional<QueueSettings> loadSettings();

    /// Writes these rows (inserted or replaced) and removes the rows of
    /// `removed`, in one transaction; false when it failed (nothing changed).
    bool write(const std::vector<const QueueRecord *> &records, const std::vector<qint64> &removed);
    bool writeSettings(const QueueSettings &settings);

private:
    QString m_connection;
    QString m_error;
    bool m_open = false;
};

} // namespace linkgrab

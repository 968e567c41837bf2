// SPDX-License-Identifier: MIT
// The download queue: rows of links fetched side by side on a thread of their
// own, kept in SQLite so that nothing queued is lost.
#pragma once

#include "platform/net/queue/queuetypes.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace linkgrab {

class SessionCookies;

/// How the queue reaches the network and its store; the program takes the defaults.
struct DownloadQueueOptions {
    /// The SQLite file of the queue; empty: defaultDatabasePath().
    QString databasePath;
    long connectTimeoutSeconds = 30;
    /// A transfer slower than lowSpeedBytes per second for lowSpeedSeconds is cut (and retried).
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 60;
    /// Certificate authorities to trust instead of the system's (tests only).
    std::string caFile;
    /// The first retry waits this long, each further one twice as long (a
    /// Retry-After of the server takes precedence when later).
    int backoffMs = 1000;
    /// How often progress reaches rowsChanged() and the store is written.
    int updateIntervalMs = 250;
    /// Sent as User-Agent; empty: "linkgrab/VERSION".
    QByteArray userAgent;
    /// The browser session's cookies, sent and kept while
    /// QueueSettings::useSession is on; null: none.
    std::shared_ptr<SessionCookies> cookies;
    /// False: a finished file is put in place without waiting for its bytes to
    /// reach the disk, as most download tools do; after a power cut it may
    /// then stand under its name short. A crash of the program alone never does.
    bool syncFiles = true;
};

/// The queue, on the GUI thread. Rows are kept in the order they were added
/// (ascending id). Every change of a row reaches the store within
/// updateIntervalMs, in one transaction per batch, so after a crash the next
/// queue on the same database shows every row; a row that was running comes
/// back Waiting and resumes from its ".part" file.
///
/// A transfer writes "name.part" beside its target and renames it into place
/// only when the whole body has come; no file ever stands under a final name
/// with partial content. Redirects: at most 10, only to http, https and ftp.
class DownloadQueue : public QObject {
    Q_OBJECT

public:
    explicit DownloadQueue(DownloadQueueOptions options = {}, QObject *parent = nullptr);
    /// Stops every transfer (their ".part" files stay, their rows are stored
    /// Waiting) and writes what is not stored yet.
    ~DownloadQueue() override;
    DownloadQueue(const DownloadQueue &) = delete;
    DownloadQueue &operator=(const DownloadQueue &) = delete;

    /// QStandardPaths::AppDataLocation + "/queue.sqlite".
    static QString defaultDatabasePath();

    /// Opens the store and loads its rows and settings; rows left Waiting or
    /// Running start (unless paused). The rows loaded come with rowsAdded(),
    /// so a model connected before sees them. False, with storeError(), when
    /// the store cannot be opened: the queue then works in memory only.
    bool open();
    /// Why the store failed, in words; empty when it works.
    QString storeError() const;

    /// Adds one row per request, at the end, Waiting, and starts them unless the
    /// queue is paused. Each is named from its address when its transfer starts.
    void add(const std::vector<QueueRequest> &requests);

    /// Pauses every row that is waiting or running, and the queue itself: rows
    /// added later wait until resumeAll().
    void pauseAll();
    /// Resumes every paused row and the queue.
    void resumeAll();
    /// True between pauseAll() and resumeAll().
    bool isPaused() const;
    /// Pauses the waiting or running rows among `ids`; others are left alone.
    void pause(const QList<qint64> &ids);
    /// Resumes the paused rows among `ids`.
    void resume(const QList<qint64> &ids);
    /// Stops the rows among `ids` that are not over yet: they fail with
    /// "中止しました" and their ".part" files are removed.
    void cancel(const QList<qint64> &ids);
    /// Starts every failed row again, its attempts counted from zero; a ".part"
    /// file left resumes.
    void retryFailed();
    /// Removes the rows that are Done (and Skipped) from the list and the store.
    void clearDone();

    const QueueSettings &settings() const;
    /// Takes effect for transfers started from now on; folder and subfolders
    /// for rows added from now on. Kept in the store.
    void setSettings(const QueueSettings &settings);

    /// The browser's User-Agent, sent instead of DownloadQueueOptions::userAgent
    /// while QueueSettings::useSession is on; empty: that one. For transfers
    /// started from now on.
    void setSessionAgent(const QByteArray &agent);

    int rowCount() const;
    /// The row at `row`, 0 <= row < rowCount(). The reference holds until rows
    /// are added or removed; its fields change as the row's signals say.
    const QueueRecord &record(int row) const;
    /// The row of `id`, or -1 when there is none (a binary search: ids ascend).
    int rowOf(qint64 id) const;
    /// The row of `id`, or null.
    const QueueRecord *find(qint64 id) const;
    QueueSummary summary() const;
    /// True when no row is waiting or running (paused ones may remain).
    bool isIdle() const;

    /// Writes every change not stored yet and returns when it is written
    /// (the timer hands changes to the store's thread otherwise).
    void flush();

signals:
    /// Rows first..last (inclusive) were added at the end.
    void rowsAdded(int first, int last);
    /// These rows changed (state, progress, name, reason, ...). Coalesced: at
    /// most one signal per updateIntervalMs, carrying every row changed since.
    void rowsChanged(const QList<qint64> &ids);
    /// Rows first..last (inclusive) are about to go; record() still shows them.
    void rowsAboutToBeRemoved(int first, int last);
    /// Rows first..last (inclusive) are gone; later rows moved up.
    void rowsRemoved(int first, int last);
    /// The number of failed rows changed (the main window's label follows it).
    void failuresChanged(int failed);
    /// No row is waiting or running any more; emitted as soon as the last one ends.
    void idle();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace linkgrab

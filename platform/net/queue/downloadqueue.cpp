// SPDX-License-Identifier: MIT
// The download queue on the GUI thread: its rows, their store and the
// transfer thread's events.
#include "platform/net/queue/downloadqueue.h"

#include "platform/net/queue/queuenames.h"
#include "platform/net/queue/queuestorethread.h"
#include "platform/net/queue/transferengine.h"

#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>

#ifndef LINKGRAB_VERSION
// Stands in when the build sets no version; the default user agent is then "linkgrab/0".
#define LINKGRAB_VERSION "0"
#endif

namespace linkgrab {

namespace {

/// Per-row marks beside the records.
enum Mark : unsigned char {
    // The two bits are cleared separately, since rowsChanged tells all changed ids at once while
    // the store takes them in batches.
    Changed = 1,  ///< for the next rowsChanged
    Unstored = 2, ///< for the next store batch
};

// Paused is left out, so a queue holding only paused and finished rows counts as idle.
bool isActive(QueueItemState state)
{
    return state == QueueItemState::Waiting || state == QueueItemState::Running;
}

std::string toStd(const QString &text)
{
    return text.toStdString();
}

} // namespace

// Holds the rows in id order and passes work both ways: add(), load() and retryFailed() build jobs
// for the engine, whose events come back through eventsArrived(), takeEvents() and apply().
// Changed rows are marked by id, and the timer's tick() turns the marks into rowsChanged and store
// batches. Apart from eventsArrived(), which touches only the atomic flag and posts a call,
// everything belongs to the GUI thread and takes no lock.
class DownloadQueue::Private {
public:
    explicit Private(DownloadQueue *queue, DownloadQueueOptions options)
        : q(queue)
        , m_options(std::move(options))
    {
        // At least 1 ms, because a QTimer with interval 0 fires on every pass of the event loop.
        m_timer.setInterval(std::max(1, m_options.updateIntervalMs));
        QObject::connect(&m_timer, &QTimer::timeout, q, [this] { tick(); });
        EngineOptions engine;
        engine.connectTimeoutSeconds = m_options.connectTimeoutSeconds;
        engine.lowSpeedBytes = m_options.lowSpeedBytes;
        engine.lowSpeedSeconds = m_options.lowSpeedSeconds;
        engine.caFile = m_options.caFile;
        engine.backoffMs = m_options.backoffMs;
        engine.progressIntervalMs = std::max(1, m_options.updateIntervalMs);
        engine.syncFiles = m_options.syncFiles;
        engine.cookies = m_options.cookies;
        engine.userAgent = m_options.userAgent.isEmpty() ? std::string("linkgrab/" LINKGRAB_VERSION)
                                                         : m_options.userAgent.toStdString();
        // The callback runs on the transfer thread, so it may do no more than eventsArrived()
        // does.
        m_engine = std::make_unique<TransferEngine>(std::move(engine), [this] { eventsArrived(); });
        m_engine->setSettings(engineSettings());
    }

    ~Private()
    {
        // The order matters: the engine stops first, then its last events are applied, then rows
        // still Running go back to Waiting, so that the final flush stores them as work to take up
        // again.
        m_engine->stop();
        takeEvents();
        for (std::size_t row = 0; row < m_records.size(); ++row) {
            if (m_records[row].state == QueueItemState::Running) {
                setState(row, QueueItemState::Waiting);
                m_records[row].speed = 0;
            }
        }
        // Waits for the store, as no later tick will come to write the rest.
        flush(true);
    }

    EngineSettings engineSettings() const
    {
        EngineSettings settings;
        settings.totalLimit = m_settings.totalLimit;
        settings.perHostLimit = m_settings.perHostLimit;
        settings.retries = m_settings.retries;
        settings.perHostDelayMs = m_settings.perHostDelayMs;
        settings.existingFiles = m_settings.existingFiles;
        settings.useSession = m_settings.useSession;
        settings.sessionAgent = m_sessionAgent.toStdString();
        settings.sendReferer = m_settings.sendReferer;
        settings.serverNames = m_settings.serverNames;
        return settings;
    }

    /// Called on the transfer thread.
    void eventsArrived()
    {
        // The flag stays set until takeEvents() clears it, so a burst of callbacks posts a single
        // call to the GUI thread.
        if (m_eventsPosted.exchange(true))
            return;
        // With q as context the call runs on q's thread, and Qt drops it if q is destroyed first.
        QMetaObject::invokeMethod(
            q, [this] { takeEvents(); }, Qt::QueuedConnection);
    }

    // A binary search, valid because m_records stays sorted by id: add() gives out rising ids,
    // load() skips any id not above the last one, and clearDone() erases without reordering.
    // Returns -1 for an id that has no row.
    int rowOf(qint64 id) const
    {
        const auto found =
            std::lower_bound(m_records.begin(), m_records.end(), id,
                             [](const QueueRecord &record, qint64 wanted) { return record.id < wanted; });
        if (found == m_records.end() || found->id != id)
            return -1;
        return static_cast<int>(found - m_records.begin());
    }

    // Queues the row's id for the next rowsChanged and the next store batch, each at most once
    // until its bit is cleared. Ids are kept instead of row numbers because clearDone() shifts
    // rows.
    void mark(std::size_t row)
    {
        if (!(m_marks[row] & Changed))
            m_changed.push_back(m_records[row].id);
        if (!(m_marks[row] & Unstored))
            m_unstored.push_back(m_records[row].id);
        m_marks[row] |= Changed | Unstored;
        // tick() stops the timer when nothing is left to do, so the first new change has to start
        // it again.
        if (!m_timer.isActive())
            m_timer.start();
    }

    // Keeps the totals in step with the rows. Call it with -1 before a record's state or htmlFlag
    // changes and with +1 afterwards; any other order takes the row out of the wrong total.
    void count(QueueItemState state, const QueueRecord &record, int delta)
    {
        m_counts[static_cast<std::size_t>(state)] += delta;
        if (record.htmlFlag)
            m_htmlFlagged += delta;
    }

    // Changes only the state, with the counts and marks that go with it. A field set right
    // afterwards is still stored, as the record is copied only at the next flush.
    void setState(std::size_t row, QueueItemState state)
    {
        QueueRecord &record = m_records[row];
        count(record.state, record, -1);
        record.state = state;
        count(record.state, record, +1);
        mark(row);
    }

    int failed() const { return m_counts[static_cast<std::size_t>(QueueItemState::Failed)]; }
    int active() const
    {
        return m_counts[static_cast<std::size_t>(QueueItemState::Waiting)]
            + m_counts[static_cast<std::size_t>(QueueItemState::Running)];
    }

    /// The folder of `record` for the transfer thread; rows of one folder
    /// in a row share one.
    std::shared_ptr<const EngineFolder> folderOf(const QueueRecord &record)
    {
        // Only the last folder is remembered, which is enough for a run of rows from one place.
        // Both names are compared, since the same folder under another base splits differently.
        if (m_lastFolder && record.folder == m_lastFolderName && record.baseFolder == m_lastBaseName)
            return m_lastFolder;
        auto folder = std::make_shared<EngineFolder>();
        folder->base = toStd(record.baseFolder);
        folder->key = folder->base;
        // For base "/d" and folder "/d/a/b" this leaves "/a/b", which gives the subfolders "a" and
        // "b" and the key "/d/a/b". The empty part before the leading slash is skipped.
        const QString relative = record.folder.mid(record.baseFolder.size());
        for (const QString &segment : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            folder->subfolders.push_back(toStd(segment));
            folder->key += '/' + folder->subfolders.back();
        }
        m_lastFolder = std::move(folder);
        m_lastFolderName = record.folder;
        m_lastBaseName = record.baseFolder;
        return m_lastFolder;
    }

    // Call this after the record's state is set, because the job's paused flag is read from it.
    EngineJob jobOf(const QueueRecord &record)
    {
        EngineJob job;
        job.id = record.id;
        job.url = record.url;
        job.referer = record.referer;
        job.encoding = record.encoding;
        job.folder = folderOf(record);
        job.linkName = toStd(record.linkName);
        job.fileName = toStd(record.fileName);
        job.validator = record.validator.toStdString();
        job.attempts = record.attempts;
        // 0 stands for no set time; apply() maps it back to an invalid QDateTime.
        job.notBeforeMs = record.nextAttempt.isValid() ? record.nextAttempt.toMSecsSinceEpoch() : 0;
        job.paused = record.state == QueueItemState::Paused;
        return job;
    }

    /// Checks what a stored row says about its place before it goes to the
    /// transfer thread: its folder inside its base, every segment and name safe.
    static bool placeIsSafe(const QueueRecord &record)
    {
        if (record.baseFolder.isEmpty() || !record.folder.startsWith(record.baseFolder))
            return false;
        const QString relative = record.folder.mid(record.baseFolder.size());
        // A plain prefix test is not enough: with base "/d/a", the folder "/d/ab" passes it, but
        // leaves "b", which lacks the slash and is refused here.
        if (!relative.isEmpty() && !relative.startsWith(QLatin1Char('/')))
            return false;
        QStringList names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        names << record.linkName;
        if (!record.fileName.isEmpty())
            names << record.fileName;
        for (const QString &name : names) {
            const std::string bytes = toStd(name);
            const std::optional<std::string> safe = safeFileName(bytes);
            // A name passes only if safeFileName() gives it back unchanged; one that would need
            // altering is refused, not corrected.
            if (!safe || *safe != bytes)
                return false;
        }
        return true;
    }

    // Appends the stored rows and submits those not yet over. Settings come first, so that the
    // engine has them before the jobs.
    void load(QueueStoreThread::Loaded &loaded)
    {
        if (loaded.settings) {
            m_settings = *loaded.settings;
            m_engine->setSettings(engineSettings());
        }
        std::vector<QueueRecord> &records = loaded.records;
        const std::size_t first = m_records.size();
        std::vector<EngineJob> jobs;
        for (QueueRecord &record : records) {
            // Skips an id that is not above the last one held, duplicates included, which keeps
            // the order that rowOf() searches by.
            if (!m_records.empty() && record.id <= m_records.back().id)
                continue;
            // No transfer runs for a row just read, so one stored as Running has to be started
            // again.
            if (record.state == QueueItemState::Running)
                record.state = QueueItemState::Waiting;
            record.speed = 0;
            // Only rows that will go to the engine are checked for their place; finished ones are
            // just shown.
            const bool pending = isActive(record.state) || record.state == QueueItemState::Paused;
            if (pending && !placeIsSafe(record)) {
                record.state = QueueItemState::Failed;
                record.reason = QStringLiteral("安全なファイル名にできません");
            }
            // New ids start above every loaded one: after ids 3 and 7 the next is 8.
            m_nextId = std::max(m_nextId, record.id + 1);
            m_records.push_back(std::move(record));
            // No marks: a loaded row is announced by rowsAdded and is already in the store.
            m_marks.push_back(0);
            const QueueRecord &held = m_records.back();
            count(held.state, held, +1);
            if (isActive(held.state) || held.state == QueueItemState::Paused)
                jobs.push_back(jobOf(held));
        }
        if (!jobs.empty())
            m_engine->submit(std::move(jobs));
        if (m_records.size() > first)
            emit q->rowsAdded(static_cast<int>(first), static_cast<int>(m_records.size()) - 1);
        noteFailures();
        // With nothing active there is no idle signal to come; otherwise one is due when the
        // loaded work is over.
        m_idleTold = active() == 0;
    }

    // Makes one row per request, in order. A request that cannot be fetched still gets a row, as
    // Failed with its reason, but no job.
    void add(const std::vector<QueueRequest> &requests)
    {
        if (requests.empty())
            return;
        const std::size_t first = m_records.size();
        // Resolved to an absolute path once per call, so that a later change of the settings or
        // the working directory does not move these rows.
        const QString base =
            QDir::cleanPath(QDir(m_settings.folder.isEmpty() ? QDir::currentPath() : m_settings.folder).absolutePath());
        m_records.reserve(first + requests.size());
        m_marks.reserve(first + requests.size());
        std::vector<EngineJob> jobs;
        for (const QueueRequest &request : requests) {
            QueueRecord record;
            record.id = m_nextId++;
            record.url = request.url;
            record.referer = request.referer;
            record.encoding = request.encoding;
            record.baseFolder = base;
            record.folder = base;
            record.state = m_paused ? QueueItemState::Paused : QueueItemState::Waiting;
            const std::string scheme = urlScheme(request.url);
            QString reason;
            // An empty scheme means the address is not absolute and gets its own message. Requests
            // refused here or by the next test keep an empty linkName, by which retryFailed()
            // knows to pass them over.
            if (scheme != "http" && scheme != "https" && scheme != "ftp") {
                reason = scheme.empty() ? QStringLiteral("アドレスが絶対アドレスではありません")
                                        : QStringLiteral("対応していないプロトコルです");
            } else if (request.url.contains('\0') || request.url.contains(' ')) {
                reason = QStringLiteral("アドレスの形が正しくありません");
            } else {
                const QueueNameResult name = queueLinkName(request.url, request.encoding);
                const QueueFolderResult folders = queueSubfolders(request.url, m_settings.subfolders, request.encoding);
                // Both results are worked out first; if both fail, the name's error is the one
                // shown.
                if (!name.ok())
                    reason = QString::fromStdString(name.error);
                else if (!folders.ok())
                    reason = QString::fromStdString(folders.error);
                record.linkName = QString::fromStdString(name.name);
                for (const std::string &segment : folders.segments)
                    record.folder += QLatin1Char('/') + QString::fromStdString(segment);
            }
            if (!reason.isEmpty()) {
                record.state = QueueItemState::Failed;
                record.reason = reason;
            }
            m_records.push_back(std::move(record));
            m_marks.push_back(0);
            const std::size_t row = m_records.size() - 1;
            count(m_records[row].state, m_records[row], +1);
            mark(row);
            if (m_records[row].state != QueueItemState::Failed)
                jobs.push_back(jobOf(m_records[row]));
            // Handed on in parts: the transfer thread takes them in while the rest are made.
            if (jobs.size() == 10'000) {
                // 25,000 good requests go out as two parts of 10,000 here and a last one of 5,000
                // after the loop.
                m_engine->submit(std::move(jobs));
                // A moved-from vector has no promised content, so it is set to empty before being
                // filled again.
                jobs = {};
            }
        }
        if (!jobs.empty())
            m_engine->submit(std::move(jobs));
        // Jobs may already be running, but their events are applied only by a call queued to this
        // thread, so views hear of the rows before any change to them.
        emit q->rowsAdded(static_cast<int>(first), static_cast<int>(m_records.size()) - 1);
        noteFailures();
        // Active rows make one idle signal due. If all were refused or paused, tellIdle() emits
        // only if one was still owed.
        if (active() > 0)
            m_idleTold = false;
        else
            tellIdle();
    }

    void takeEvents()
    {
        // Cleared before the events are taken: one arriving in between then posts another call, at
        // worst finding nothing. Cleared afterwards, such an event could be left without a call to
        // fetch it.
        m_eventsPosted.store(false);
        std::vector<EngineEvent> events = m_engine->takeEvents();
        for (EngineEvent &event : events)
            apply(event);
        // Told once for the whole batch, not for each event.
        noteFailures();
        if (active() == 0)
            tellIdle();
    }

    void apply(EngineEvent &event)
    {
        // The row may have been cleared since the event was made.
        const int found = rowOf(event.id);
        if (found < 0)
            return;
        const auto row = static_cast<std::size_t>(found);
        QueueRecord &record = m_records[row];
        // The old state and htmlFlag leave the totals before they are overwritten; the new ones
        // are added at the end.
        count(record.state, record, -1);
        record.state = event.state;
        record.fileName = QString::fromStdString(event.fileName);
        record.size = event.size;
        record.received = event.received;
        record.speed = event.speed;
        record.httpStatus = event.httpStatus;
        record.reason = QString::fromStdString(event.reason);
        record.htmlFlag = event.htmlFlag;
        record.attempts = event.attempts;
        record.nextAttempt =
            event.nextAttemptMs == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(event.nextAttemptMs, Qt::UTC);
        record.validator = QByteArray::fromStdString(event.validator);
        count(record.state, record, +1);
        mark(row);
    }

    // Emits idle once per stretch of work; add(), load(), retryFailed() and resume() make it due
    // again.
    void tellIdle()
    {
        if (m_idleTold)
            return;
        // Set before the signals, so that a slot calling back in does not cause a second idle,
        // while one that adds rows can make a new one due.
        m_idleTold = true;
        // Pending changes go out first, so that listeners know the final row states when idle
        // arrives.
        emitChanges();
        emit q->idle();
        flush();
    }

    void noteFailures()
    {
        // Compares with the number last told, so a failure and a retry that cancel out within one
        // batch emit nothing.
        if (failed() == m_failedTold)
            return;
        m_failedTold = failed();
        emit q->failuresChanged(m_failedTold);
    }

    void emitChanges()
    {
        if (m_changed.empty())
            return;
        QList<qint64> ids;
        ids.reserve(static_cast<qsizetype>(m_changed.size()));
        for (const qint64 id : m_changed) {
            // An id whose row was cleared after it was marked is dropped.
            const int row = rowOf(id);
            if (row < 0)
                continue;
            m_marks[static_cast<std::size_t>(row)] &= static_cast<unsigned char>(~Changed);
            ids.push_back(id);
        }
        // Emptied before the signal, so that a slot which changes rows starts a fresh list.
        m_changed.clear();
        if (!ids.isEmpty())
            emit q->rowsChanged(ids);
    }

    /// Hands changes not stored yet to the store thread: a batch of at most
    /// kBatchRows rows (the timer hands the rest at its next ticks); `wait`:
    /// all of them, one batch at a time, returning when they are written.
    void flush(bool wait = false)
    {
        constexpr std::size_t kBatchRows = 10'000;
        // Without an open store the changes are still taken off the lists, just not copied;
        // otherwise the lists would grow and the timer would never stop.
        const bool storing = m_store && m_store->isOpen();
        do {
            std::vector<QueueRecord> batch;
            std::size_t taken = 0;
            // `taken` counts the ids used up, including those of cleared rows, while the limit
            // applies to rows copied. With 25,000 waiting and `wait` set, the rounds take 10,000,
            // 10,000 and 5,000.
            for (; taken < m_unstored.size() && batch.size() < kBatchRows; ++taken) {
                const int row = rowOf(m_unstored[taken]);
                if (row < 0)
                    continue;
                m_marks[static_cast<std::size_t>(row)] &= static_cast<unsigned char>(~Unstored);
                if (storing)
                    batch.push_back(m_records[static_cast<std::size_t>(row)]);
            }
            m_unstored.erase(m_unstored.begin(), m_unstored.begin() + static_cast<std::ptrdiff_t>(taken));
            // All removed ids go with the first batch. A row both changed and cleared is no longer
            // found above, so only its removal is written.
            if (storing && (!batch.empty() || !m_removed.empty()))
                m_store->write(std::move(batch), std::move(m_removed));
            m_removed.clear();
            if (wait && m_store)
                m_store->wait();
        } while (wait && !m_unstored.empty());
    }

    void tick()
    {
        emitChanges();
        flush();
        // Checked after both steps, as slots may have marked more rows and flush() may have left
        // some behind.
        if (m_changed.empty() && m_unstored.empty() && m_removed.empty())
            m_timer.stop();
    }

    // Picks the ids whose rows pass `wanted`, in the order given; ids without a row are left out.
    std::vector<qint64> idsIn(const QList<qint64> &ids, bool (*wanted)(QueueItemState)) const
    {
        std::vector<qint64> chosen;
        for (const qint64 id : ids) {
            const int row = rowOf(id);
            if (row >= 0 && wanted(m_records[static_cast<std::size_t>(row)].state))
                chosen.push_back(id);
        }
        return chosen;
    }

    QList<qint64> allIds() const
    {
        QList<qint64> ids;
        ids.reserve(static_cast<qsizetype>(m_records.size()));
        for (const QueueRecord &record : m_records)
            ids.push_back(record.id);
        return ids;
    }

    // Starts failed rows afresh with their attempts at 0, all in one submit. The file name and
    // validator are kept and go along in the job.
    void retryFailed()
    {
        std::vector<EngineJob> jobs;
        for (std::size_t row = 0; row < m_records.size(); ++row) {
            QueueRecord &record = m_records[row];
            if (record.state != QueueItemState::Failed || record.linkName.isEmpty())
                continue;
            record.attempts = 0;
            record.reason.clear();
            record.nextAttempt = QDateTime();
            record.speed = 0;
            setState(row, m_paused ? QueueItemState::Paused : QueueItemState::Waiting);
            jobs.push_back(jobOf(record));
        }
        if (jobs.empty())
            return;
        m_engine->submit(std::move(jobs));
        noteFailures();
        // While the queue is paused the retried rows are Paused, not active, so no idle signal
        // becomes due.
        m_idleTold = active() == 0;
    }

    // Works from the last row to the first and removes each unbroken run in one step, so the
    // numbers of rows still to be looked at never shift. With Done, Done, Waiting, Done it removes
    // row 3, then rows 0 to 1.
    void clearDone()
    {
        const auto over = [](const QueueRecord &record) {
            return record.state == QueueItemState::Done || record.state == QueueItemState::Skipped;
        };
        std::size_t end = m_records.size();
        while (end > 0) {
            if (!over(m_records[end - 1])) {
                --end;
                continue;
            }
            std::size_t begin = end - 1;
            while (begin > 0 && over(m_records[begin - 1]))
                --begin;
            // Sent while the rows still exist, and rowsRemoved after they are gone, with the same
            // numbers both times, so that a view can follow each run.
            emit q->rowsAboutToBeRemoved(static_cast<int>(begin), static_cast<int>(end) - 1);
            for (std::size_t row = begin; row < end; ++row) {
                count(m_records[row].state, m_records[row], -1);
                m_removed.push_back(m_records[row].id);
            }
            m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(begin),
                            m_records.begin() + static_cast<std::ptrdiff_t>(end));
            // The marks are matched to the records by position and must lose the same range.
            m_marks.erase(m_marks.begin() + static_cast<std::ptrdiff_t>(begin),
                          m_marks.begin() + static_cast<std::ptrdiff_t>(end));
            emit q->rowsRemoved(static_cast<int>(begin), static_cast<int>(end) - 1);
            end = begin;
        }
        // Removing does not go through mark(), so the timer is started here to get the ids to the
        // store.
        if (!m_removed.empty() && !m_timer.isActive())
            m_timer.start();
    }

    DownloadQueue *q;
    DownloadQueueOptions m_options;
    QueueSettings m_settings;
    QByteArray m_sessionAgent;
    std::vector<QueueRecord> m_records;
    // One entry for each record, at the same index.
    std::vector<unsigned char> m_marks;
    // Indexed by the value of QueueItemState, which must stay below 6.
    std::array<int, 6> m_counts{};
    int m_htmlFlagged = 0;
    qint64 m_nextId = 1;
    bool m_paused = false;
    int m_failedTold = 0;
    // True while no idle signal is due.
    bool m_idleTold = true;
    std::vector<qint64> m_changed;
    std::vector<qint64> m_unstored;
    std::vector<qint64> m_removed;
    // Null until open() is called; the queue also works without it, storing nothing.
    std::unique_ptr<QueueStoreThread> m_store;
    std::shared_ptr<const EngineFolder> m_lastFolder;
    QString m_lastFolderName;
    QString m_lastBaseName;
    std::unique_ptr<TransferEngine> m_engine;
    QTimer m_timer;
    std::atomic<bool> m_eventsPosted{false};
};

DownloadQueue::DownloadQueue(DownloadQueueOptions options, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, std::move(options)))
{
}

// Defined here because destroying the unique_ptr needs the complete Private.
DownloadQueue::~DownloadQueue() = default;

QString DownloadQueue::defaultDatabasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/queue.sqlite");
}

bool DownloadQueue::open()
{
    d->m_store = std::make_unique<QueueStoreThread>();
    const QString path = d->m_options.databasePath.isEmpty() ? defaultDatabasePath() : d->m_options.databasePath;
    QueueStoreThread::Loaded loaded = d->m_store->open(path);
    // The store object is kept on failure, so that storeError() can still ask it for the reason.
    if (!loaded.ok)
        return false;
    d->load(loaded);
    return true;
}

QString DownloadQueue::storeError() const
{
    return d->m_store ? d->m_store->error() : QString();
}

void DownloadQueue::add(const std::vector<QueueRequest> &requests)
{
    d->add(requests);
}

void DownloadQueue::pauseAll()
{
    // Set first, so that rows added or retried from now on start Paused. Existing rows change
    // state only when the engine's events report it.
    d->m_paused = true;
    pause(d->allIds());
}

void DownloadQueue::resumeAll()
{
    d->m_paused = false;
    resume(d->allIds());
}

bool DownloadQueue::isPaused() const
{
    return d->m_paused;
}

// The states known here may be behind the transfer thread's (a pause not yet
// told, a resume not yet told), so both commands go for every row that is
// not over; the transfer thread acts on its own state of each.
void DownloadQueue::pause(const QList<qint64> &ids)
{
    const std::vector<qint64> chosen =
        d->idsIn(ids, [](QueueItemState state) { return isActive(state) || state == QueueItemState::Paused; });
    if (!chosen.empty())
        d->m_engine->setPaused(chosen, true);
}

void DownloadQueue::resume(const QList<qint64> &ids)
{
    const std::vector<qint64> chosen =
        d->idsIn(ids, [](QueueItemState state) { return isActive(state) || state == QueueItemState::Paused; });
    if (chosen.empty())
        return;
    d->m_engine->setPaused(chosen, false);
    // The rows may still read Paused here until the engine reports back, so idle is made due now
    // instead of by counting active rows.
    d->m_idleTold = false;
}

void DownloadQueue::cancel(const QList<qint64> &ids)
{
    const std::vector<qint64> chosen =
        d->idsIn(ids, [](QueueItemState state) { return isActive(state) || state == QueueItemState::Paused; });
    if (!chosen.empty())
        d->m_engine->cancel(chosen);
}

void DownloadQueue::retryFailed()
{
    d->retryFailed();
}

void DownloadQueue::clearDone()
{
    d->clearDone();
}

const QueueSettings &DownloadQueue::settings() const
{
    return d->m_settings;
}

void DownloadQueue::setSettings(const QueueSettings &settings)
{
    d->m_settings = settings;
    // Clamped on the stored copy, before the engine and the store get it: a totalLimit of 0
    // becomes 1, and retries of -3 become 0.
    d->m_settings.totalLimit = std::max(1, settings.totalLimit);
    d->m_settings.perHostLimit = std::max(1, settings.perHostLimit);
    d->m_settings.retries = std::max(0, settings.retries);
    d->m_settings.perHostDelayMs = std::max(0, settings.perHostDelayMs);
    d->m_engine->setSettings(d->engineSettings());
    if (d->m_store && d->m_store->isOpen())
        d->m_store->write({}, {}, d->m_settings);
}

void DownloadQueue::setSessionAgent(const QByteArray &agent)
{
    if (agent == d->m_sessionAgent)
        return;
    d->m_sessionAgent = agent;
    d->m_engine->setSettings(d->engineSettings());
}

int DownloadQueue::rowCount() const
{
    return static_cast<int>(d->m_records.size());
}

// `row` must be from 0 to rowCount() - 1; it is not checked. The reference holds only until rows
// are added or removed.
const QueueRecord &DownloadQueue::record(int row) const
{
    return d->m_records[static_cast<std::size_t>(row)];
}

int DownloadQueue::rowOf(qint64 id) const
{
    return d->rowOf(id);
}

// Null when no row has the id; otherwise the pointer is good only until rows are added or removed.
const QueueRecord *DownloadQueue::find(qint64 id) const
{
    const int row = d->rowOf(id);
    return row < 0 ? nullptr : &d->m_records[static_cast<std::size_t>(row)];
}

QueueSummary DownloadQueue::summary() const
{
    QueueSummary summary;
    summary.done = d->m_counts[static_cast<std::size_t>(QueueItemState::Done)];
    summary.failed = d->failed();
    summary.skipped = d->m_counts[static_cast<std::size_t>(QueueItemState::Skipped)];
    // Paused rows count as remaining though not as active: 2 waiting, 1 running and 3 paused make
    // 6, and isIdle() goes by the first 3.
    summary.remaining = d->active() + d->m_counts[static_cast<std::size_t>(QueueItemState::Paused)];
    summary.htmlFlagged = d->m_htmlFlagged;
    return summary;
}

bool DownloadQueue::isIdle() const
{
    return d->active() == 0;
}

void DownloadQueue::flush()
{
    // Blocks the caller until everything pending is written, unlike the single batch a tick hands
    // over.
    d->flush(true);
}

} // namespace linkgrab

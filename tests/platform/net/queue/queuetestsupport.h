// SPDX-License-Identifier: MIT
// What the download queue's tests share: a folder and store of their own, and
// the queue made over them.
#pragma once

#include "platform/net/queue/downloadqueue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace linkgrab::test {

/// A private temporary directory holding the queue's folder ("files") and its store.
class QueueDirs {
public:
    // QTemporaryDir makes only the root, so the folder inside it is made here. database() merely
    // names a path; no file is created for it.
    QueueDirs() { QDir(m_dir.path()).mkdir(QStringLiteral("files")); }
    QString root() const { return m_dir.path(); }
    QString folder() const { return m_dir.filePath(QStringLiteral("files")); }
    QString database() const { return m_dir.filePath(QStringLiteral("queue.sqlite")); }
    std::string file(const QString &name) const { return (folder() + '/' + name).toStdString(); }
    /// Every name in `dir` (the folder by default), hidden ones too, sorted.
    QStringList entries(const QString &dir = {}) const
    {
        // System also lists broken symbolic links and special files, and without the dot entries
        // an empty directory gives an empty list.
        return QDir(dir.isEmpty() ? folder() : dir)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    QTemporaryDir m_dir;
};

inline DownloadQueueOptions quickQueueOptions(const QueueDirs &dirs)
{
    DownloadQueueOptions options;
    options.databasePath = dirs.database();
    options.backoffMs = 20;
    options.updateIntervalMs = 50;
    options.connectTimeoutSeconds = 5;
    options.lowSpeedSeconds = 20;
    return options;
}

// Options with an empty databasePath are replaced as a whole, not filled in: to change one of
// them, start from quickQueueOptions(dirs). In the settings only an empty folder is filled in.
inline std::unique_ptr<DownloadQueue> openQueue(const QueueDirs &dirs, QueueSettings settings = {},
                                                DownloadQueueOptions options = {})
{
    if (options.databasePath.isEmpty())
        options = quickQueueOptions(dirs);
    auto queue = std::make_unique<DownloadQueue>(options);
    // ADD_FAILURE() marks the test failed without leaving the function, so the caller gets a
    // non-null queue even when the store did not open.
    if (!queue->open())
        ADD_FAILURE() << "store: " << queue->storeError().toStdString();
    if (settings.folder.isEmpty())
        settings.folder = dirs.folder();
    queue->setSettings(settings);
    return queue;
}

inline std::vector<QueueRequest> queueRequests(const std::vector<std::string> &urls,
                                               PageEncoding encoding = PageEncoding::ShiftJis)
{
    std::vector<QueueRequest> requests;
    for (const std::string &url : urls)
        requests.push_back({QByteArray::fromStdString(url), QByteArray("http://127.0.0.1/page.html"), encoding});
    return requests;
}

// qWaitFor() runs the event loop while it polls, and gives false if the queue is still busy at the
// time limit.
inline bool waitIdle(const DownloadQueue &queue, int milliseconds = 60'000)
{
    return QTest::qWaitFor([&] { return queue.isIdle(); }, milliseconds);
}

// A file that cannot be opened reads as "<missing>", which sets it apart from an empty one, read
// as "".
inline std::string readWhole(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

} // namespace linkgrab::test

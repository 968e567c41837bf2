// SPDX-License-Identifier: MIT
// The download queue measured: a list of files from "add" to the last row done,
// and many links added at once.
//   queue_bench files URL-LIST FOLDER PARALLEL [nosync]
//                                                seconds from add() to the last 完了;
//                                                nosync: files put in place unsynced
//   queue_bench add N FOLDER                     seconds for add() of N links, for
//                                                the store's write, and the memory of
//                                                the queue once stored and at its peak
// Prints one line of "name value" pairs.
#include "platform/net/queue/downloadqueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <sys/resource.h>

using namespace linkgrab;

namespace {

long residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: queue_bench files URL-LIST FOLDER PARALLEL | add N FOLDER\n");
        return 2;
    }
    DownloadQueueOptions options;
    options.databasePath = args[3] + QStringLiteral("/../queue-bench.sqlite");
    QFile::remove(options.databasePath);
    QFile::remove(options.databasePath + QStringLiteral("-wal"));
    QFile::remove(options.databasePath + QStringLiteral("-shm"));

    if (args[1] == QLatin1String("add")) {
        const int count = args[2].toInt();
        std::vector<QueueRequest> requests;
        requests.reserve(static_cast<std::size_t>(count));
        // The links of one page: they share its address as their Referer.
        const QByteArray page("http://127.0.0.1:9/page.html");
        for (int i = 0; i < count; ++i)
            requests.push_back(
                {"http://127.0.0.1:9/files/link" + QByteArray::number(i) + ".bin", page, PageEncoding::Utf8});
        const long before = residentKib();
        DownloadQueue queue(options);
        if (!queue.open())
            return 2;
        QueueSettings settings = queue.settings();
        settings.folder = args[3];
        queue.setSettings(settings);
        queue.pauseAll(); // nothing is fetched: the rows alone are measured
        QElapsedTimer clock;
        clock.start();
        queue.add(requests);
        const double added = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        clock.restart();
        queue.flush();
        const double stored = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const long after = residentKib();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("added %.3f stored %.3f rows %d queue_kib %ld peak_kib %ld\n", added, stored, queue.rowCount(),
                    after - before, usage.ru_maxrss - before);
        return 0;
    }

    QFile list(args[2]);
    if (!list.open(QIODevice::ReadOnly))
        return 2;
    std::vector<QueueRequest> requests;
    for (const QByteArray &line : list.readAll().split('\n')) {
        if (!line.isEmpty())
            requests.push_back({line, {}, PageEncoding::Utf8});
    }
    options.syncFiles = !(args.size() > 5 && args[5] == QLatin1String("nosync"));
    DownloadQueue queue(options);
    if (!queue.open())
        return 2;
    QueueSettings settings = queue.settings();
    settings.folder = args[3];
    settings.totalLimit = args.size() > 4 ? args[4].toInt() : 16;
    settings.perHostLimit = settings.totalLimit;
    queue.setSettings(settings);
    QElapsedTimer clock;
    QObject::connect(&queue, &DownloadQueue::idle, &app, [&] {
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const QueueSummary summary = queue.summary();
        std::printf("seconds %.3f done %d failed %d\n", seconds, summary.done, summary.failed);
        for (int row = 0, told = 0; row < queue.rowCount() && told < 5; ++row) {
            if (queue.record(row).state == QueueItemState::Failed && ++told)
                std::fprintf(stderr, "%s: %s\n", queue.record(row).url.constData(),
                             qPrintable(queue.record(row).reason));
        }
        app.exit(summary.failed == 0 ? 0 : 1);
    });
    clock.start();
    queue.add(requests);
    return app.exec();
}

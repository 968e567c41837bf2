// SPDX-License-Identifier: MIT
// A headless download queue for the crash test: it runs a queue on a store
// and a folder until no row is left to do, and says on its standard output how
// far it got, so the test can kill it at a known point.
//   queue_driver DATABASE FOLDER [URL-LIST-FILE]
// With a list, its addresses (one a line) are added first. Every line written
// is "stored N": N rows have more than 1 MiB on disk and that much of them in
// the store;
// at the end "idle DONE FAILED". Exits 0 when every row is done.
#include "platform/net/queue/downloadqueue.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace linkgrab;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: queue_driver DATABASE FOLDER [URL-LIST-FILE]\n");
        return 2;
    }
    DownloadQueueOptions options;
    options.databasePath = args[1];
    options.updateIntervalMs = 50;
    options.backoffMs = 50;
    DownloadQueue queue(options);
    if (!queue.open()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(queue.storeError()));
        return 2;
    }
    QueueSettings settings = queue.settings();
    settings.folder = args[2];
    settings.totalLimit = 16;
    settings.perHostLimit = 16;
    queue.setSettings(settings);

    int lastStored = -1;
    QObject::connect(&queue, &DownloadQueue::rowsChanged, &queue, [&](const QList<qint64> &) {
        queue.flush();
        int stored = 0;
        for (int row = 0; row < queue.rowCount(); ++row) {
            const QueueRecord &record = queue.record(row);
            stored += record.received > (1 << 20) && !record.validator.isEmpty() ? 1 : 0;
        }
        if (stored != lastStored) {
            lastStored = stored;
            std::printf("stored %d\n", stored);
            std::fflush(stdout);
        }
    });
    QObject::connect(&queue, &DownloadQueue::idle, &app, [&] {
        const QueueSummary summary = queue.summary();
        std::printf("idle %d %d\n", summary.done, summary.failed);
        std::fflush(stdout);
        app.exit(summary.failed == 0 && summary.remaining == 0 ? 0 : 1);
    });
    if (args.size() > 3) {
        QFile list(args[3]);
        if (!list.open(QIODevice::ReadOnly))
            return 2;
        std::vector<QueueRequest> requests;
        for (const QByteArray &line : list.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                requests.push_back({line.trimmed(), {}, PageEncoding::Utf8});
        }
        queue.add(requests);
    } else if (queue.isIdle()) {
        std::printf("idle %d %d\n", queue.summary().done, queue.summary().failed);
        return queue.summary().remaining == 0 && queue.summary().failed == 0 ? 0 : 1;
    }
    return app.exec();
}

// SPDX-License-Identifier: MIT
// Frame times of the main window and the download queue's window while the
// queue runs 16 slow transfers at once and its 1,000 rows change, offscreen.
// A loopback server in this process serves a page of 1,000 links, each a file
// that trickles in; the links are added through "ダウンロードキューに追加".
// Every 16 ms a frame is taken: the queue's view and the main window are each
// repainted at once and timed, and the time since the last frame tells how long
// the event loop was held (by the queue's updates among others).
//   queuewindow_bench [ROWS]   prints "frames N rows ROWS transfers 16 view_ms P50 P99 MAX
//                              main_ms P50 P99 MAX late_ms P99 MAX frame_ms P50 P99 MAX over16 K
//                              seconds S done D failed F"
// A frame is the lateness of its tick and both repaints; over16 counts the frames above 16 ms.
#include "platform/net/queue/downloadqueue.h"
#include "platform/widgets/addressbox.h"
#include "platform/widgets/linklist.h"
#include "ui/Unit1.h"
#include "ui/downloadqueue/downloadqueuesession.h"
#include "ui/downloadqueue/downloadqueuewindow.h"

#include <httplib.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kTransfers = 16;
constexpr std::size_t kFileBytes = 96 * 1024;
constexpr std::size_t kPieceBytes = 8 * 1024;
constexpr auto kPieceEvery = std::chrono::milliseconds(10);

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

double timedRepaint(QWidget *widget)
{
    QElapsedTimer timer;
    timer.start();
    widget->repaint();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and the queue's store go to a folder of this run.
    const QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    httplib::Server server;
    std::string page;
    for (int i = 0; i < rows; ++i)
        page += "<a href=\"f/" + std::to_string(i) + ".bin\">x</a>\n";
    server.Get("/page.html", [&page](const httplib::Request &, httplib::Response &response) {
        response.set_content(page, "text/html");
    });
    server.Get("/f/.*", [](const httplib::Request &, httplib::Response &response) {
        response.set_content_provider(kFileBytes, "application/octet-stream",
                                      [](std::size_t, std::size_t length, httplib::DataSink &sink) {
                                          std::this_thread::sleep_for(kPieceEvery);
                                          const std::string piece(std::min(length, kPieceBytes), 'q');
                                          return sink.write(piece.data(), piece.size());
                                      });
    });
    server.new_task_queue = [] { return new httplib::ThreadPool(kTransfers + 4); };
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("queuewindow_bench"));
    const QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    int exitCode = 0;
    {
        linkgrab::Form1Services services;
        services.downloadQueue.options.databasePath = home.filePath(QStringLiteral("queue.sqlite"));
        linkgrab::TForm1 form(std::move(services));
        form.resize(800, 600);
        form.show();
        QApplication::processEvents();
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page.html";
        form.ComboBox1->setText(linkgrab::Text(url));
        form.Button2->click();
        if (form.ListBox1->itemCount() != rows) {
            std::fprintf(stderr, "the page gave %d links, not %d\n", form.ListBox1->itemCount(), rows);
            server.stop();
            serving.join();
            return 1;
        }
        linkgrab::DownloadQueue &queue = form.downloadQueue().queue();
        linkgrab::QueueSettings settings = queue.settings();
        settings.totalLimit = kTransfers;
        settings.perHostLimit = kTransfers;
        queue.setSettings(settings);
        linkgrab::DownloadQueueWindow &window = form.downloadQueue().window();
        window.resize(1000, 700);

        std::vector<double> viewMs;
        std::vector<double> mainMs;
        std::vector<double> lateMs;
        std::vector<double> frameMs;
        QElapsedTimer sinceFrame;
        QElapsedTimer whole;
        QTimer frames;
        frames.setTimerType(Qt::PreciseTimer);
        frames.setInterval(16);
        QObject::connect(&frames, &QTimer::timeout, &window, [&] {
            const double since = static_cast<double>(sinceFrame.nsecsElapsed()) / 1e6;
            lateMs.push_back(std::max(0.0, since - 16.0));
            viewMs.push_back(timedRepaint(window.view()->viewport()));
            mainMs.push_back(timedRepaint(&form));
            frameMs.push_back(lateMs.back() + viewMs.back() + mainMs.back());
            sinceFrame.start();
            if (queue.isIdle())
                QApplication::quit();
        });

        form.ListBox1->selectAll();
        whole.start();
        form.findChild<QAction *>(QStringLiteral("queueAdd"))->trigger();
        sinceFrame.start();
        frames.start();
        QApplication::exec();
        const double seconds = static_cast<double>(whole.nsecsElapsed()) / 1e9;

        const linkgrab::QueueSummary summary = queue.summary();
        const auto over16 = std::count_if(frameMs.begin(), frameMs.end(), [](double frame) { return frame > 16.0; });
        std::printf("frames %zu rows %d transfers %d view_ms %.2f %.2f %.2f main_ms %.2f %.2f %.2f "
                    "late_ms %.2f %.2f frame_ms %.2f %.2f %.2f over16 %lld seconds %.2f done %d failed %d\n",
                    viewMs.size(), rows, kTransfers, percentile(viewMs, 0.5), percentile(viewMs, 0.99),
                    percentile(viewMs, 1.0), percentile(mainMs, 0.5), percentile(mainMs, 0.99), percentile(mainMs, 1.0),
                    percentile(lateMs, 0.99), percentile(lateMs, 1.0), percentile(frameMs, 0.5),
                    percentile(frameMs, 0.99), percentile(frameMs, 1.0), static_cast<long long>(over16), seconds,
                    summary.done, summary.failed);
        if (summary.done != rows)
            exitCode = 1;
    }
    server.stop();
    serving.join();
    return exitCode;
}

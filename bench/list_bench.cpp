// SPDX-License-Identifier: MIT
// The link list of the real main window, offscreen.
//   list_bench repaint [CASE]   time to repaint the list (and the whole window)
//                               after the extractor filled it from pages with
//                               long links; CASE (1-5) runs one case only
//   list_bench select [N]       selecting by pattern in a list of N links
//                               (1,000,000 by default) through the pattern bar,
//                               until the list has repainted; beside ripgrep
//                               counting the same matches in the list saved as
//                               a text file; then select all and copy
// Prints one line per case; times are the median of several paints, in ms.
#include "core/links/linkorder.h"
#include "core/links/shownlink.h"
#include "pagegen.h"
#include "platform/widgets/linklist.h"
#include "platform/widgets/linkmatcher.h"
#include "platform/widgets/patternbar.h"
#include "platform/widgets/sourcepane/sourcepane.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <utility>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// The median of `runs` runs of `work`: wall-clock time, and the CPU time of
/// this thread, which a machine busy with other work disturbs less.
struct Times {
    double wallMs;
    double cpuMs;
};

Times median(int runs, const auto &work)
{
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        work();
        walls.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        cpus.push_back(threadCpuMs() - cpuStart);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

/// A base64-looking run of `bytes` bytes, the same on every run.
std::string base64Run(std::size_t bytes, unsigned seed)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string run(bytes, 'A');
    for (char &c : run) {
        seed = seed * 1103515245u + 12345u;
        c = kAlphabet[(seed >> 16) % 64];
    }
    return run;
}

std::string inlineImagesPage(int images, std::size_t bytesEach)
{
    std::string page = "<html><body>\r\n";
    for (int i = 0; i < images; ++i)
        page += "<img src=\"data:image/png;base64," + base64Run(bytesEach, static_cast<unsigned>(i)) + "\">\r\n";
    return page + "</body></html>\r\n";
}

std::string longLinksPage(int links, std::size_t bytesEach)
{
    std::string page;
    for (int i = 0; i < links; ++i) {
        std::string link = "http://example.com/" + std::to_string(i) + "/";
        link += base64Run(bytesEach - link.size(), static_cast<unsigned>(i));
        page += "<a href=\"" + link + "\">x</a>\r\n";
    }
    return page;
}

void repaintCase(const char *name, const std::string &page)
{
    linkgrab::TForm1 form;
    form.show();
    QApplication::processEvents();
    form.Memo1->setText(page);
    form.Button1->click();
    QApplication::processEvents();
    form.grab(); // the first paint, which also lays the list out
    QWidget *list = form.ListBox1->viewport();
    const Times listTimes = median(21, [&] { list->grab(); });
    const Times windowTimes = median(5, [&] { form.grab(); });
    std::printf("repaint %-42s page_bytes %9zu links %5d list_ms %7.2f (cpu %7.2f) window_ms %7.2f (cpu %7.2f)\n", name,
                page.size(), form.ListBox1->itemCount(), listTimes.wallMs, listTimes.cpuMs, windowTimes.wallMs,
                windowTimes.cpuMs);
    std::fflush(stdout);
}

/// `count` distinct links, the same on every run: absolute and relative,
/// in some hundred folders, with the extensions of images, pages, scripts,
/// archives and documents mixed, so the matches of a pattern lie scattered
/// over the sorted list.
std::vector<linkgrab::Text> millionLinks(int count)
{
    static const char *const kPrefixes[] = {"http://example.com/", "https://cdn.example.net/static/", "../", "", "/"};
    static const char *const kExtensions[] = {".html", ".png", ".jpg", ".gif", ".js",
                                              ".css",  ".zip", ".pdf", ".PNG", "/"};
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    const auto next = [&state](std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % bound;
    };
    std::vector<linkgrab::Text> links;
    links.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        linkgrab::Text link = kPrefixes[next(std::size(kPrefixes))];
        link +=
            "dir" + std::to_string(next(300)) + "/item" + std::to_string(i) + kExtensions[next(std::size(kExtensions))];
        if (next(8) == 0)
            link += "?v=" + std::to_string(next(100));
        links.push_back(std::move(link));
    }
    std::vector<linkgrab::TextView> views(links.begin(), links.end());
    linkgrab::sortLinks(views);
    return std::vector<linkgrab::Text>(views.begin(), views.end());
}

/// Wall-clock milliseconds of ripgrep counting the lines of `file` that match
/// `regex` (the best of three), and its count.
std::pair<double, long> ripgrep(const QString &regex, bool ignoreCase, const QString &file)
{
    double best = 1e9;
    long count = -1;
    for (int run = 0; run < 3; ++run) {
        QProcess rg;
        QStringList arguments{"--no-config", "--count", "--no-filename"};
        if (ignoreCase)
            arguments << "--ignore-case";
        arguments << "-e" << regex << file;
        QElapsedTimer timer;
        timer.start();
        rg.start(QStringLiteral("rg"), arguments);
        rg.waitForFinished(-1);
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        count = rg.readAllStandardOutput().trimmed().toLong();
    }
    return {best, count};
}

int selectBench(int count)
{
    const std::vector<linkgrab::Text> links = millionLinks(count);
    QTemporaryDir dir;
    const QString listFile = dir.filePath(QStringLiteral("links.txt"));
    {
        QFile file(listFile);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (const linkgrab::Text &link : links) {
            file.write(link.data(), static_cast<qint64>(link.size()));
            file.write("\n");
        }
    }

    linkgrab::TForm1 form;
    form.show();
    QApplication::processEvents();
    form.ListBox1->setItems(links);
    QApplication::processEvents();
    form.grab();
    form.findChild<QAction *>(QStringLiteral("selectByPattern"))->trigger();
    auto *bar = form.findChild<linkgrab::PatternBar *>(QStringLiteral("patternBar"));
    auto *counts = form.findChild<QLabel *>(QStringLiteral("linkCounts"));
    QApplication::processEvents();
    form.grab();

    struct Case {
        const char *name;
        QString pattern;
        linkgrab::PatternSyntax syntax;
        QString rgRegex; ///< the same matches for ripgrep, case-insensitive
    };
    using linkgrab::PatternSyntax;
    const std::vector<Case> cases = {
        {"wildcard, scattered", QStringLiteral("*.png"), PatternSyntax::Wildcard, QStringLiteral("^.*\\.png$")},
        {"wildcard, one block", QStringLiteral("http://example.com/dir1*"), PatternSyntax::Wildcard,
         QStringLiteral("^http://example\\.com/dir1.*$")},
        {"wildcard, in the middle", QStringLiteral("*/dir12/*"), PatternSyntax::Wildcard, QStringLiteral("/dir12/")},
        {"regex, scattered", QStringLiteral("\\.png$"), PatternSyntax::RegularExpression, QStringLiteral("\\.png$")},
        {"regex, images preset", linkgrab::PatternBar::presets().front().second, PatternSyntax::RegularExpression,
         linkgrab::PatternBar::presets().front().second},
        {"regex, rare", QStringLiteral("item12345[0-9]"), PatternSyntax::RegularExpression,
         QStringLiteral("item12345[0-9]")},
    };
    for (const Case &c : cases) {
        // Start each case from no selection, as a user's first "選択" would.
        form.ListBox1->clearSelection();
        QApplication::processEvents();
        form.grab();

        const linkgrab::LinkMatcher matcher(c.pattern, c.syntax, false);
        QElapsedTimer timer;
        timer.start();
        const std::vector<char> flags = matcher.matchAll(links);
        const double matchMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const long matches = static_cast<long>(std::count(flags.begin(), flags.end(), 1));
        long runs = 0;
        for (std::size_t i = 0; i < flags.size(); ++i)
            runs += flags[i] && (i == 0 || !flags[i - 1]);

        const double cpuStart = threadCpuMs();
        timer.restart();
        bar->setPattern(c.pattern, c.syntax); // applies "選択"
        QApplication::processEvents();        // the counts
        form.ListBox1->viewport()->grab();    // the repaint
        const double wholeMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const double wholeCpuMs = threadCpuMs() - cpuStart;
        // The same selection again, step by step, from no selection.
        form.ListBox1->clearSelection();
        QApplication::processEvents();
        form.grab();
        double partCpu = threadCpuMs();
        const auto cpuSince = [&partCpu] {
            const double now = threadCpuMs();
            return now - std::exchange(partCpu, now);
        };
        timer.restart();
        form.ListBox1->setSelectionFlags(flags);
        const double selectMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const double selectCpuMs = cpuSince();
        timer.restart();
        QApplication::processEvents();
        const double countsMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const double countsCpuMs = cpuSince();
        timer.restart();
        form.ListBox1->viewport()->grab();
        const double repaintMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const double repaintCpuMs = cpuSince();
        const auto [rgMs, rgCount] = ripgrep(c.rgRegex, true, listFile);
        std::printf("select %-24s links %d matches %7ld runs %7ld  whole_ms %7.1f (cpu %7.1f) = match %6.1f"
                    " + selection %6.1f + counts %6.1f + repaint %6.1f (cpu %5.1f + %5.1f + %5.1f)  rg_ms %6.1f"
                    " rg_count %7ld  label \"%s\"\n",
                    c.name, form.ListBox1->itemCount(), matches, runs, wholeMs, wholeCpuMs, matchMs, selectMs, countsMs,
                    repaintMs, selectCpuMs, countsCpuMs, repaintCpuMs, rgMs, rgCount,
                    counts->text().toStdString().c_str());
        std::fflush(stdout);
    }

    // A Shift+click over a scattered selection: the view asks to clear and
    // select the block from the anchor in one step.
    form.ListBox1->setSelectionFlags(
        linkgrab::LinkMatcher(QStringLiteral("*.png"), PatternSyntax::Wildcard, false).matchAll(links));
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    const QModelIndex from = form.ListBox1->model()->index(10, 0);
    const QModelIndex to = form.ListBox1->model()->index(form.ListBox1->itemCount() - 10, 0);
    form.ListBox1->selectionModel()->select(QItemSelection(from, to),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
    QApplication::processEvents();
    form.ListBox1->viewport()->grab();
    std::printf("shift-click over the scattered selection of \"*.png\": %.1f ms, label \"%s\"\n",
                static_cast<double>(timer.nsecsElapsed()) / 1e6, counts->text().toStdString().c_str());

    // Select all (Ctrl+A) and Copy, as the window does them, from no selection.
    form.ListBox1->clearSelection();
    QApplication::processEvents();
    form.grab();
    const double copyCpuStart = threadCpuMs();
    timer.restart();
    form.ListBox1->selectAll();
    form.N2->trigger();
    QApplication::processEvents();
    form.ListBox1->viewport()->grab();
    std::printf("select all and copy %d links: %.1f ms (cpu %.1f), %lld characters copied, label \"%s\"\n",
                form.ListBox1->itemCount(), static_cast<double>(timer.nsecsElapsed()) / 1e6,
                threadCpuMs() - copyCpuStart, static_cast<long long>(QGuiApplication::clipboard()->text().size()),
                counts->text().toStdString().c_str());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool select = argc >= 2 && std::strcmp(argv[1], "select") == 0;
    if (argc < 2 || (!select && std::strcmp(argv[1], "repaint") != 0)) {
        std::fprintf(stderr, "usage: list_bench repaint [CASE] | select [N]\n");
        return 2;
    }
    QApplication application(argc, argv);
    if (select)
        return selectBench(argc > 2 ? std::atoi(argv[2]) : 1000000);
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    const auto run = [&](int number, const char *name, auto page) {
        if (only == 0 || only == number)
            repaintCase(name, page());
    };
    using linkgrab::kLongLinkBytes;
    run(1, "20 inline images of 150 KiB", [] { return inlineImagesPage(20, 150 * 1024); });
    run(2, "1 link of 64 MiB", [] { return inlineImagesPage(1, 64u << 20); });
    run(3, "60 links just short enough to show whole", [] { return longLinksPage(60, kLongLinkBytes); });
    run(4, "60 links one byte longer (shortened)", [] { return longLinksPage(60, kLongLinkBytes + 1); });
    run(5, "ordinary 4 MiB page", [] { return linkgrab::bench::generatePage(4u << 20); });
    return 0;
}

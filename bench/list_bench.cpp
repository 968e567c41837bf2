// SPDX-License-Identifier: MIT
// The link list of the real main window, offscreen.
//   list_bench repaint [CASE]   time to repaint the list (and the whole window)
//                               after the extractor filled it from pages with
//                               long links; CASE (1-5) runs one case only
// Prints one line per case; times are the median of several paints, in ms.
#include "pagegen.h"
#include "core/shownlink.h"
#include "platform/linklist.h"
#include "platform/sourcepane.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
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
    std::printf("repaint %-42s page_bytes %9zu links %5d list_ms %7.2f (cpu %7.2f) window_ms %7.2f (cpu %7.2f)\n",
                name, page.size(), form.ListBox1->itemCount(), listTimes.wallMs, listTimes.cpuMs, windowTimes.wallMs,
                windowTimes.cpuMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 2 || std::strcmp(argv[1], "repaint") != 0) {
        std::fprintf(stderr, "usage: list_bench repaint\n");
        return 2;
    }
    QApplication application(argc, argv);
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

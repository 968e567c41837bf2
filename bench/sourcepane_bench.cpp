// SPDX-License-Identifier: MIT
// Time to set a large page into the source pane and paint it, offscreen:
// a 10 MiB and a 100 MiB page of many lines and a 5 MiB page of one line.
//   sourcepane_bench [10|100|line]
#include "pagegen.h"
#include "platform/sourcepane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Resident memory of this process in KiB, now and at its peak.
std::pair<long, long> residentKiB()
{
    std::ifstream status("/proc/self/status");
    long now = 0;
    long peak = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            now = std::stol(line.substr(6));
        else if (line.rfind("VmHWM:", 0) == 0)
            peak = std::stol(line.substr(6));
    }
    return {now, peak};
}

double millisecondsOf(QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void measure(const char *name, std::string page)
{
    linkgrab::SourcePane pane;
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(12);
    pane.setFont(font);
    pane.resize(698, 150);
    pane.viewport()->grab(); // the first paint of an empty pane, outside the figures

    const long before = residentKiB().first;
    QElapsedTimer timer;
    timer.start();
    pane.setText(page);
    const double set = millisecondsOf(timer);
    timer.restart();
    pane.viewport()->grab();
    const double paint = millisecondsOf(timer);
    timer.restart();
    pane.horizontalScrollBar()->setValue(pane.horizontalScrollBar()->maximum() / 2);
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum() / 2);
    pane.viewport()->grab();
    const double middle = millisecondsOf(timer);
    const long after = residentKiB().first;
    const std::size_t bytes = page.size();
    const std::size_t lines = pane.text().size() == bytes ? static_cast<std::size_t>(std::count(page.begin(), page.end(), '\n')) + 1 : 0;
    std::string().swap(page);

    std::printf("%-24s %10zu bytes %9zu lines  setText %8.1f ms  first paint %6.1f ms  "
                "paint scrolled to the middle %6.1f ms  resident +%ld KiB (page %zu KiB)\n",
                name, bytes, lines, set, paint, middle,
                after - before, bytes / 1024);
}

std::string oneLine(std::size_t bytes)
{
    std::string page = linkgrab::bench::generatePage(bytes);
    for (char &c : page) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return page;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // One page by name ("10", "100" or "line"), so memory figures start clean; all by default.
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "10")
        measure("10 MiB, many lines", linkgrab::bench::generatePage(10u << 20));
    if (only.empty() || only == "100")
        measure("100 MiB, many lines", linkgrab::bench::generatePage(100u << 20));
    if (only.empty() || only == "line")
        measure("5 MiB, one line", oneLine(5u << 20));
    std::printf("peak resident %ld KiB\n", residentKiB().second);
    return 0;
}

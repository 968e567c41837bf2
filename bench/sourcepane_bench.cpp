// SPDX-License-Identifier: MIT
// Time to set a large page into the source pane and paint it, offscreen:
// a 10 MiB and a 100 MiB page of many lines and a 5 MiB page of one line;
// with "keys", a key typed and a Backspace at the start of a 50 MiB line,
// each with the paint that shows it; with "copy", select all and copy of a
// 100 MiB page and the first read of the clipboard's text after it; with
// "copy-edit", the same with a key typed between the copy and the read; with
// "copy-small", a copy of one line of it.
//   sourcepane_bench [10|100|line|keys|copy|copy-edit|copy-small]
#include "pagegen.h"
#include "platform/widgets/sourcepane/sourcepane.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

// Starts the peak residentKiB() gives anew from the resident memory now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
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
    const std::size_t lines =
        pane.text().size() == bytes ? static_cast<std::size_t>(std::count(page.begin(), page.end(), '\n')) + 1 : 0;
    std::string().swap(page);

    std::printf("%-24s %10zu bytes %9zu lines  setText %8.1f ms  first paint %6.1f ms  "
                "paint scrolled to the middle %6.1f ms  resident +%ld KiB (page %zu KiB)\n",
                name, bytes, lines, set, paint, middle, after - before, bytes / 1024);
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

linkgrab::SourcePane &readyPane(linkgrab::SourcePane &pane)
{
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(12);
    pane.setFont(font);
    pane.resize(698, 150);
    pane.show();
    pane.setFocus();
    pane.viewport()->grab();
    return pane;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One key at the start of a 50 MiB line, then Backspace, several times; each
// timed with the paint that shows it.
void measureKeys()
{
    linkgrab::SourcePane pane;
    readyPane(pane);
    pane.setText(oneLine(50u << 20));
    pane.viewport()->grab();
    std::vector<double> typed;
    std::vector<double> erased;
    QElapsedTimer timer;
    for (int round = 0; round < 15; ++round) {
        pane.setCaretPosition(0);
        timer.start();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(&pane, &key);
        pane.viewport()->grab();
        typed.push_back(millisecondsOf(timer));
        timer.restart();
        QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(&pane, &backspace);
        pane.viewport()->grab();
        erased.push_back(millisecondsOf(timer));
    }
    std::printf("50 MiB line: a key at its start %.1f ms (median of %zu, %.1f-%.1f), Backspace %.1f ms (%.1f-%.1f)\n",
                median(typed), typed.size(), *std::min_element(typed.begin(), typed.end()),
                *std::max_element(typed.begin(), typed.end()), median(erased),
                *std::min_element(erased.begin(), erased.end()), *std::max_element(erased.begin(), erased.end()));
}

// Ctrl+A, Ctrl+C of a 100 MiB page, and then the first read of the clipboard's
// text, as the first paste into another program makes it; each with the
// resident memory it added, and the read the most it held at once. With
// `edit`, a key typed at the start of the page between the two, while the
// clipboard still holds the page's bytes.
void measureCopy(bool edit)
{
    linkgrab::SourcePane pane;
    readyPane(pane);
    pane.setText(linkgrab::bench::generatePage(100u << 20));
    const long before = residentKiB().first;
    QElapsedTimer timer;
    timer.start();
    pane.selectWholeText();
    pane.copy();
    const double copied = millisecondsOf(timer);
    const long afterCopy = residentKiB().first;
    if (edit) {
        pane.setCaretPosition(0);
        timer.restart();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(&pane, &key);
        pane.viewport()->grab();
        const double typed = millisecondsOf(timer);
        std::printf("a key typed after the copy, with its paint: %.1f ms, resident +%ld KiB\n", typed,
                    residentKiB().first - afterCopy);
    }
    const auto [beforeRead, peakBeforeRead] = residentKiB();
    resetPeak();
    timer.restart();
    const QString text = QGuiApplication::clipboard()->text();
    const double read = millisecondsOf(timer) / 1000;
    const auto [afterRead, readPeak] = residentKiB();
    timer.restart();
    const qsizetype again = QGuiApplication::clipboard()->text().size();
    const double readAgain = millisecondsOf(timer) / 1000;
    std::printf("select all and copy of a 100 MiB page: %.3f ms, resident +%ld KiB; "
                "first read of the clipboard's text: %.3f s, %lld UTF-16 units, resident +%ld KiB (at most +%ld); "
                "second read %.3f s; peak %ld KiB\n",
                copied, afterCopy - before, read, static_cast<long long>(text.size()), afterRead - beforeRead,
                readPeak - beforeRead, readAgain, std::max(peakBeforeRead, residentKiB().second));
    if (again != text.size())
        std::printf("the second read gave %lld units\n", static_cast<long long>(again));
}

// Copy of one short line of a 100 MiB page, many times: the copy alone and
// the copy with a read of the clipboard's text.
void measureSmallCopy()
{
    linkgrab::SourcePane pane;
    readyPane(pane);
    pane.setText(linkgrab::bench::generatePage(100u << 20));
    const std::size_t lineEnd = pane.text().find("\r\n", pane.text().size() / 2);
    const std::size_t lineStart = pane.text().rfind("\r\n", lineEnd - 1) + 2;
    pane.setSelection(lineStart, lineEnd);
    std::vector<double> copied;
    std::vector<double> copiedAndRead;
    qsizetype units = 0;
    QElapsedTimer timer;
    for (int round = 0; round < 2000; ++round) {
        timer.start();
        pane.copy();
        if (round % 2 == 0) {
            copied.push_back(millisecondsOf(timer) * 1000);
        } else {
            units = QGuiApplication::clipboard()->text().size();
            copiedAndRead.push_back(millisecondsOf(timer) * 1000);
        }
    }
    std::printf("copy of a line of %zu bytes (%lld UTF-16 units) of a 100 MiB page: %.1f us, with a read of "
                "the clipboard's text %.1f us (medians of %zu)\n",
                lineEnd - lineStart, static_cast<long long>(units), median(copied), median(copiedAndRead),
                copied.size());
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // One page by name ("10", "100" or "line"), so memory figures start clean; all by default.
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "keys") {
        measureKeys();
        return 0;
    }
    if (only == "copy-small") {
        measureSmallCopy();
        return 0;
    }
    if (only == "copy" || only == "copy-edit") {
        measureCopy(only == "copy-edit");
        return 0;
    }
    if (only.empty() || only == "10")
        measure("10 MiB, many lines", linkgrab::bench::generatePage(10u << 20));
    if (only.empty() || only == "100")
        measure("100 MiB, many lines", linkgrab::bench::generatePage(100u << 20));
    if (only.empty() || only == "line")
        measure("5 MiB, one line", oneLine(5u << 20));
    std::printf("peak resident %ld KiB\n", residentKiB().second);
    return 0;
}

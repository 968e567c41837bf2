// SPDX-License-Identifier: MIT
// The whole program at work, offscreen: one fetch through the real main window,
// from the Get command to the last status text, with the source pane showing the
// page and the link list filled; or, with --copy, selecting every link of the
// fetched page and copying them to the clipboard; or, with --key, typing into
// the fetched page's source.
//   window_bench URL            prints "fetch SECONDS links N peak_rss_kib KIB start_rss_kib KIB measured SECONDS"
//                               (the resident memory of the shown, empty window before the fetch; the
//                               time until the pane had measured every line, which it does after the
//                               first paint)
//   window_bench --copy URL     prints "copy SECONDS links N peak_rss_kib KIB"
//   window_bench --key URL      prints "keys MS MS MS rss_kib KIB": three keys typed at the start of
//                               the pane, each with its paint (the first also has the list copy its
//                               links out of the pane's text), and the resident memory after them
// Runs in the current directory, where the page file lands.
#include "platform/widgets/addressbox.h"
#include "platform/widgets/linklist.h"
#include "platform/widgets/sourcepane/sourcepane.h"
#include "platform/widgets/statusline.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

/// The peak resident memory of this program since it started. VmHWM belongs to
/// the program's own address space, unlike getrusage(), which also counts the
/// memory of the process it was forked from.
long statusKib(const char *field)
{
    std::ifstream status("/proc/self/status");
    const std::size_t length = std::strlen(field);
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, length, field) == 0)
            return std::stol(line.substr(length));
    }
    return -1;
}

long peakRssKib()
{
    return statusKib("VmHWM:");
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool copy = argc == 3 && std::strcmp(argv[1], "--copy") == 0;
    const bool keys = argc == 3 && std::strcmp(argv[1], "--key") == 0;
    if (argc != 2 && !copy && !keys) {
        std::fprintf(stderr, "usage: window_bench [--copy|--key] URL\n");
        return 2;
    }
    QApplication application(argc, argv);
    linkgrab::TForm1 form;
    form.show();
    QApplication::processEvents();

    using Clock = std::chrono::steady_clock;
    form.ComboBox1->setText(argv[argc - 1]);
    const long startRssKib = statusKib("VmRSS:");
    const auto fetchStart = Clock::now();
    form.Button2->click();
    QApplication::processEvents(); // the first paint of the filled window
    const double fetchSeconds = std::chrono::duration<double>(Clock::now() - fetchStart).count();
    if (form.CurrentPage.empty()) {
        std::fprintf(stderr, "the fetch failed\n");
        return 1;
    }
    if (keys) {
        while (form.Memo1->measuringLines())
            QApplication::processEvents();
        form.Memo1->setFocus();
        std::printf("keys");
        for (int i = 0; i < 3; ++i) {
            const auto keyStart = Clock::now();
            QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(form.Memo1, &key);
            form.Memo1->viewport()->grab();
            std::printf(" %.1f", std::chrono::duration<double, std::milli>(Clock::now() - keyStart).count());
        }
        std::printf(" rss_kib %ld\n", statusKib("VmRSS:"));
        return 0;
    }
    if (!copy) {
        // The lines of a long page are measured after the first paint, while the event loop idles.
        while (form.Memo1->measuringLines())
            QApplication::processEvents();
        const double measuredSeconds = std::chrono::duration<double>(Clock::now() - fetchStart).count();
        std::printf("fetch %.3f links %d peak_rss_kib %ld start_rss_kib %ld measured %.3f\n", fetchSeconds,
                    form.ListBox1->itemCount(), peakRssKib(), startRssKib, measuredSeconds);
        return 0;
    }

    const auto copyStart = Clock::now();
    form.ListBox1->selectAll();
    form.N2->trigger();
    const double copySeconds = std::chrono::duration<double>(Clock::now() - copyStart).count();
    const qsizetype copied = QGuiApplication::clipboard()->text().size();
    std::printf("copy %.3f links %d peak_rss_kib %ld clipboard_chars %lld\n", copySeconds, form.ListBox1->itemCount(),
                peakRssKib(), static_cast<long long>(copied));
    return 0;
}

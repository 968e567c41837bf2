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
//   window_bench --absolute URL prints "absolute SECONDS allocations N qurl SECONDS allocations N links N
//                               clipboard_chars N": selecting every link and "絶対アドレスでコピー" to the
//                               clipboard, then the same list through the QUrl path the command used
//                               before, each with the allocations it made (malloc, calloc, realloc)
//   window_bench --key URL      prints "keys MS MS MS rss_kib KIB": three keys typed at the start of
//                               the pane, each with its paint (the first also has the list copy its
//                               links out of the pane's text), and the resident memory after them
// Runs in the current directory, where the page file lands.
#include "core/page/basehref.h"
#include "platform/widgets/addressbox.h"
#include "platform/widgets/linklist.h"
#include "platform/widgets/sourcepane/sourcepane.h"
#include "platform/widgets/statusline.h"
#include "qurlabsolute.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

// Every allocation of the process goes through these while counting is on;
// glibc's own functions do the work.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void counted()
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {
void *malloc(std::size_t size)
{
    counted();
    return __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size)
{
    counted();
    return __libc_calloc(count, size);
}
void *realloc(void *pointer, std::size_t size)
{
    counted();
    return __libc_realloc(pointer, size);
}
}

namespace {

/// Seconds and allocations of `work`.
template<typename Work>
std::pair<double, long> measured(const Work &work)
{
    const auto start = std::chrono::steady_clock::now();
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), allocations.load()};
}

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
    const bool absolute = argc == 3 && std::strcmp(argv[1], "--absolute") == 0;
    if (argc != 2 && !copy && !keys && !absolute) {
        std::fprintf(stderr, "usage: window_bench [--copy|--absolute|--key] URL\n");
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
    if (absolute) {
        form.ListBox1->selectAll();
        QAction *command = form.findChild<QAction *>(QStringLiteral("copyAbsolute"));
        const auto [seconds, made] = measured([&] { command->trigger(); });
        const qsizetype copied = QGuiApplication::clipboard()->text().size();
        // The peer: the command as it was, on the same list.
        const auto [qurlSeconds, qurlMade] = measured([&] {
            const std::optional<linkgrab::TextView> baseHref = linkgrab::findBaseHref(form.Memo1->text());
            const linkgrab::bench::QUrlAbsoluteAddresses addresses(form.CurrentPage, baseHref);
            const std::vector<char> selected = form.ListBox1->selectionFlags();
            QByteArray lines;
            for (int row = 0; row < form.ListBox1->itemCount(); ++row) {
                if (selected[static_cast<std::size_t>(row)]) {
                    lines += addresses.resolve(form.ListBox1->item(row));
                    lines += "\r\n";
                }
            }
            if (!lines.isEmpty())
                QGuiApplication::clipboard()->setText(QString::fromLatin1(lines));
        });
        std::printf("absolute %.3f allocations %ld qurl %.3f allocations %ld links %d clipboard_chars %lld\n", seconds,
                    made, qurlSeconds, qurlMade, form.ListBox1->itemCount(), static_cast<long long>(copied));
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

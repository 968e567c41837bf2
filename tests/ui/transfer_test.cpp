// SPDX-License-Identifier: MIT
// A transfer seen from the window: cancelled by Escape, by the cancel button,
// by closing the window or by SIGINT/SIGTERM; its progress in the status bar;
// the input it lets through; the page a fetch shows.
#include "form1fixture.h"
#include "support/files.h"

#include "platform/net/downloadservice.h"
#include "platform/os/terminationsignals.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kFirstPage = "<img src=\"a.gif\"><a href=\"b.html\">b</a>";

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// Bodies that trickle in and stop by themselves after 20 s: "/slow..." in
/// chunks of unknown total size, "/sized..." with a Content-Length of 100000
/// bytes; every other path is a quick page. `started` counts the requests for
/// them (the server's own count sees only answers that ended).
void addSlowRoutes(LoopbackServer &server, std::atomic<int> &started)
{
    server.server().Get("/slow.*", [&started](const httplib::Request &, httplib::Response &response) {
        ++started;
        setTricklingBody(response);
    });
    server.server().Get("/sized.*", [&started](const httplib::Request &, httplib::Response &response) {
        ++started;
        setTricklingBody(response, 100000, "0123456789");
    });
}

class TransferTest : public Form1Test {
protected:
    TransferTest()
    {
        addSlowRoutes(slow, slowStarted);
        slow.start();
        server.setPage("/first.html", kFirstPage);
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    /// Fetches a page for real, so there is a page file, a history and links to keep.
    void fetchFirstPage()
    {
        get(url("/first.html"));
        ASSERT_EQ(form->CurrentPage, url("/first.html"));
        statusWrites.clear();
    }

    /// Runs `action` inside the wait for a transfer, once `ready` holds: it is
    /// looked at every 5 ms on the event loop, and `action` runs all the same
    /// after 10 s, for the test to fail on what it then finds.
    void when(std::function<bool()> ready, std::function<void()> action)
    {
        auto *look = new QTimer(form.get());
        look->setInterval(5);
        const Clock::time_point started = Clock::now();
        QObject::connect(look, &QTimer::timeout, form.get(),
                         [look, started, ready = std::move(ready), action = std::move(action)] {
                             if (!ready() && millisecondsSince(started) < 10000)
                                 return;
                             look->stop();
                             look->deleteLater();
                             action();
                         });
        look->start();
    }

    /// True once the slow server has taken more than `before` requests and the
    /// window shows the transfer: the transfer is under way.
    bool slowTransferRuns(int before) const { return slowStarted > before && form->TransferBar->isVisible(); }

    /// Handles every event posted so far, and those they post in turn, by
    /// waiting for sentinels posted behind them: what was left to happen after
    /// a command has happened then.
    void handlePostedEvents()
    {
        for (int round = 0; round < 2; ++round) {
            bool handled = false;
            QMetaObject::invokeMethod(
                form.get(), [&handled] { handled = true; }, Qt::QueuedConnection);
            ASSERT_TRUE(QTest::qWaitFor([&handled] { return handled; }, 10000));
        }
    }

    /// Where the window has the centre of `widget`, for input through the window system.
    QPoint centreInWindow(const QWidget *widget) const { return widget->mapTo(form.get(), widget->rect().center()); }

    void pressEscape() { QTest::keyClick(form->windowHandle(), Qt::Key_Escape); }
    void clickCancel()
    {
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, centreInWindow(form->TransferCancel));
    }

    std::atomic<int> slowStarted{0};
    LoopbackServer slow;
};

TEST_F(TransferTest, EscapeTheCancelButtonAndClosingEachEndAFetchAsAFailedOne)
{
    struct Case {
        const char *what;
        std::function<void()> cancel;
        bool closesTheWindow;
    };
    // Closing goes last: the window is gone afterwards.
    const std::vector<Case> cases = {
        {"Escape", [this] { pressEscape(); }, false},
        {"the cancel button", [this] { clickCancel(); }, false},
        {"closing the window", [this] { form->close(); }, true},
    };
    fetchFirstPage();
    const std::vector<Text> historyBefore = history();
    const std::vector<Text> linksBefore = links();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        statusWrites.clear();
        const int requestsBefore = slowStarted;
        bool barShown = false;
        Clock::time_point cancelledAt;
        when([&] { return slowTransferRuns(requestsBefore); },
             [&] {
                 barShown = form->TransferBar->isVisible();
                 cancelledAt = Clock::now();
                 c.cancel();
             });
        const Clock::time_point started = Clock::now();
        get(slow.url("/slow.html"));
        const double latency = millisecondsSince(cancelledAt);

        EXPECT_TRUE(barShown);
        // A generous bound: the body would go on for 20 s.
        EXPECT_LT(millisecondsSince(started), 10000.0);
        std::cout << "  " << c.what << ": cancel to the end of the fetch " << latency << " ms\n";
        EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
        EXPECT_EQ(history(), historyBefore);
        EXPECT_EQ(links(), linksBefore);
        EXPECT_EQ(form->CurrentPage, url("/first.html"));
        EXPECT_EQ(statusWrites, failedFetchWrites());
        EXPECT_EQ(fileBytes(workDir.file("NowPage.tmp")), kFirstPage);
        EXPECT_EQ(workDir.entries(), QStringList{QStringLiteral("NowPage.tmp")}) << "no temporary file is left";
        EXPECT_FALSE(form->TransferBar->isVisible());
        EXPECT_EQ(slowStarted, requestsBefore + 1);
        if (c.closesTheWindow) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
            std::cout << "  closing the window: close to closed " << millisecondsSince(cancelledAt) << " ms\n";
        } else {
            handlePostedEvents();
            EXPECT_TRUE(form->isVisible());
        }
    }
    EXPECT_TRUE(messageBox->errors.isEmpty());
    EXPECT_TRUE(messageBox->informed.isEmpty());
}

TEST_F(TransferTest, InputOtherThanACancelIsDroppedWhileATransferRuns)
{
    fetchFirstPage();
    QWidget otherWindow;
    otherWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&otherWindow));
    when([this] { return slowTransferRuns(0); },
         [&] {
             QWindow *window = form->windowHandle();
             QTest::keyClick(window, Qt::Key_F9);  // 取得
             QTest::keyClick(window, Qt::Key_F10); // 戻る
             QTest::keyClicks(form->ComboBox1, QStringLiteral("typed"));
             QTest::mouseClick(window, Qt::LeftButton, {}, centreInWindow(form->Button2));
             QTest::mouseDClick(form->ListBox1->viewport(), Qt::LeftButton);
             otherWindow.close();
             // The cancel once the input above has been through the wait's filter.
             QMetaObject::invokeMethod(
                 form.get(), [this] { pressEscape(); }, Qt::QueuedConnection);
         });
    get(slow.url("/slow.html"));
    // Nothing dropped comes back once the wait is over.
    handlePostedEvents();

    EXPECT_EQ(slowStarted, 1);
    EXPECT_EQ(statusWrites, failedFetchWrites()) << "no second fetch ran";
    EXPECT_EQ(form->ComboBox1->text(), slow.url("/slow.html"));
    EXPECT_EQ(history(), std::vector<Text>{url("/first.html")});
    EXPECT_EQ(form->BackSteps, 0);
    EXPECT_TRUE(otherWindow.isVisible()) << "closing another window would run its handlers";
    EXPECT_TRUE(form->isVisible());
}

TEST_F(TransferTest, TheStatusBarShowsTheProgressBesideTheStatusText)
{
    struct Case {
        const char *what;
        std::string path;
        bool sizeKnown;
    };
    const std::vector<Case> cases = {
        {"size unknown: busy", "/slow.html", false},
        {"size known: bytes of the total", "/sized.html", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int minimum = -1;
        int maximum = -1;
        int value = -1;
        Text statusText;
        // Once the bar shows the transfer's progress (the first bytes of a
        // known size, the busy style of an unknown one), or after 10 s.
        const int requestsBefore = slowStarted;
        when(
            [&] {
                return slowTransferRuns(requestsBefore)
                    && (c.sizeKnown ? form->TransferProgress->value() > 0 : form->TransferProgress->maximum() == 0);
            },
            [&] {
                minimum = form->TransferProgress->minimum();
                maximum = form->TransferProgress->maximum();
                value = form->TransferProgress->value();
                statusText = form->StatusBar1->text();
                pressEscape();
            });
        get(slow.url(c.path));

        EXPECT_EQ(statusText, cp("ダウンロード中"));
        EXPECT_EQ(minimum, 0);
        if (c.sizeKnown) {
            EXPECT_GT(maximum, 0);
            // 10 bytes every 50 ms of 100000: far from a tenth when the first step shows.
            EXPECT_GT(value, 0);
            EXPECT_LT(value, maximum / 10);
        } else {
            EXPECT_EQ(maximum, 0) << "busy style";
        }
        EXPECT_FALSE(form->TransferBar->isVisible());
    }
}

TEST_F(TransferTest, ACancelEndsTheDownloadCommandAfterItsOneMessage)
{
    // Three absolute links, in list order: a quick one, then two slow ones.
    slow.setPage("/a-quick.bin", "quick");
    const std::string page = "<a href=\"" + slow.url("/a-quick.bin") + "\"><a href=\"" + slow.url("/slow-b.bin")
        + "\"><a href=\"" + slow.url("/slow-c.bin") + "\">";
    server.setPage("/files.html", page);
    get(url("/files.html"));
    ASSERT_EQ(links().size(), 3u);
    select(links());
    QString countShown;
    // Once the second link, the first slow one, is asked for.
    when([this] { return slowTransferRuns(0); },
         [&] {
             countShown = form->TransferCount->text();
             pressEscape();
         });
    form->N1->trigger();

    EXPECT_EQ(countShown, QStringLiteral("2 / 3"));
    EXPECT_EQ(messageBox->informed, QStringList{QStringLiteral("ダウンロード失敗")});
    ASSERT_EQ(messageBox->details.size(), 1);
    EXPECT_TRUE(messageBox->details.front().contains(QStringLiteral("中止しました")))
        << "a cancel is not worded as a fault";
    EXPECT_EQ(slowStarted, 1) << "the third link is never asked for";
    EXPECT_EQ(fileBytes(workDir.file("a-quick.bin")), "quick");
    EXPECT_EQ(workDir.entries(), (QStringList{QStringLiteral("NowPage.tmp"), QStringLiteral("a-quick.bin")}));
    EXPECT_EQ(form->ComboBox1->text(), url("/files.html"));
    EXPECT_TRUE(form->TransferCount->text().isEmpty());
}

TEST_F(TransferTest, ClosingTheWindowDuringADownloadCommandClosesItWithoutAMessage)
{
    const std::string page = "<a href=\"" + slow.url("/slow-a.bin") + "\"><a href=\"" + slow.url("/slow-b.bin") + "\">";
    server.setPage("/files.html", page);
    get(url("/files.html"));
    select(links());
    Clock::time_point closedAt;
    when([this] { return slowTransferRuns(0); },
         [&] {
             closedAt = Clock::now();
             form->close();
         });
    form->N1->trigger();

    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    std::cout << "  close to closed during a download command: " << millisecondsSince(closedAt) << " ms\n";
    EXPECT_TRUE(messageBox->informed.isEmpty());
    EXPECT_EQ(workDir.entries(), QStringList{QStringLiteral("NowPage.tmp")});
}

TEST_F(TransferTest, SigintAndSigtermCancelTheTransferAndCloseTheWindow)
{
    fetchFirstPage();
    TerminationSignals termination;
    ASSERT_TRUE(termination.isActive());
    int delivered = 0;
    QObject::connect(&termination, &TerminationSignals::received, form.get(), [&](int number) {
        delivered = number;
        form->close(); // what the program does, but for quitting the event loop
    });
    for (const int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        form->show();
        delivered = 0;
        Clock::time_point raisedAt;
        const int requestsBefore = slowStarted;
        when([&] { return slowTransferRuns(requestsBefore); },
             [&] {
                 raisedAt = Clock::now();
                 ::raise(number);
             });
        get(slow.url("/slow.html"));

        EXPECT_EQ(delivered, number);
        EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
        EXPECT_EQ(workDir.entries(), QStringList{QStringLiteral("NowPage.tmp")}) << "the temporary file is removed";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
        std::cout << "  signal " << number << " to the window closed: " << millisecondsSince(raisedAt) << " ms\n";
    }
}

/// The real service; after each download another process puts its own page
/// under the same name, as a second instance in the same folder does.
class NameTakenAfterDownload final : public DownloadService {
public:
    DownloadResult download(const Text &address, const Text &fileName, const DownloadOptions &options) override
    {
        DownloadResult result = m_real.download(address, fileName, options);
        writeFile(".other-instance", "<a href=\"other.html\">other</a>");
        std::filesystem::rename(".other-instance", fileName);
        return result;
    }

private:
    CurlDownloadService m_real;
};

class OwnBytesTest : public Form1Test {
protected:
    OwnBytesTest()
        : Form1Test(std::make_shared<NameTakenAfterDownload>())
    {
    }
};

TEST_F(OwnBytesTest, AFetchShowsTheBytesItDownloaded)
{
    server.setPage("/mine.html", "<a href=\"mine.html\">mine</a>");
    get(url("/mine.html"));

    EXPECT_EQ(form->Memo1->text(), "<a href=\"mine.html\">mine</a>");
    EXPECT_EQ(links(), std::vector<Text>{"mine.html"});
    EXPECT_EQ(form->CurrentPage, url("/mine.html"));
    EXPECT_EQ(fileBytes(workDir.file("NowPage.tmp")), "<a href=\"other.html\">other</a>");
}

// A UTF-16 page takes fewer bytes in the pane than in its file: the transfer
// stops only where no page text could fit any more.
TEST_F(Form1Test, TheTransferLimitLeavesRoomForAUtf16Page)
{
    constexpr std::size_t kLimit = 64;
    form->Memo1->setMaxTextBytes(kLimit);
    std::string marked = "\xFF\xFE";
    for (int i = 0; i < 60; ++i)
        marked += std::string("a\0", 2); // 122 bytes in the file, 60 in the pane
    server.setPage("/utf16.html", marked, "application/octet-stream");
    get(url("/utf16.html"));

    EXPECT_TRUE(messageBox->errors.isEmpty());
    EXPECT_EQ(form->Memo1->text(), std::string(60, 'a'));
    EXPECT_EQ(fileBytes(workDir.file("NowPage.tmp")), marked);
}

/// True when `signalNumber` is in the process `pid`'s signal set `set`
/// ("SigIgn": ignored, "SigCgt": caught by a handler), as /proc says.
bool inSignalSet(qint64 pid, const std::string &set, int signalNumber)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string field = set + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return (std::stoull(line.substr(field.size()), nullptr, 16) >> (signalNumber - 1) & 1) != 0;
    }
    return false;
}

TEST(ProgramTest, StartUpRemovesStaleTemporaryFilesAndSigtermEndsTheProgram)
{
    ScopedWorkDir workDir;
    writeFile(workDir.file(".linkgrab-Stale123"), "left by a killed program");
    writeFile(workDir.file(".linkgrab-Locked12"), "another instance is writing");
    const int lockFd = ::open(workDir.file(".linkgrab-Locked12").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);

    QProcess program;
    program.setWorkingDirectory(workDir.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(LINKGRAB_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QDir dir(workDir.path());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dir.exists(QStringLiteral(".linkgrab-Stale123")); }, 20000));
    // The program handles SIGTERM from the moment its handler is in place: a
    // signal then waits in its pipe for the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inSignalSet(program.processId(), "SigCgt", SIGTERM); }, 20000));
    EXPECT_TRUE(dir.exists(QStringLiteral(".linkgrab-Locked12")));
    EXPECT_EQ(program.state(), QProcess::Running);
    // A write past the file size limit is a failed write (see FileSizeLimit's
    // tests), not the end of the program.
    EXPECT_TRUE(inSignalSet(program.processId(), "SigIgn", SIGXFSZ));

    const Clock::time_point signalled = Clock::now();
    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(10000));
    std::cout << "  SIGTERM to the end of the idle program: " << millisecondsSince(signalled) << " ms\n";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the signal is handled, not fatal";
    EXPECT_EQ(program.exitCode(), 0);
    ::close(lockFd);
}

} // namespace

// SPDX-License-Identifier: MIT
// The download queue from the main window: links of a fetched page added to it,
// its window and commands, the failure label, and both windows usable at once.
#include "support/codepage.h"
#include "support/loopbackserver.h"
#include "support/recordingmessagebox.h"
#include "support/workdir.h"

#include "platform/net/queue/downloadqueue.h"
#include "platform/widgets/addressbox.h"
#include "platform/widgets/encodingbutton.h"
#include "platform/widgets/linklist.h"
#include "platform/widgets/statusline.h"
#include "ui/Unit1.h"
#include "ui/downloadqueue/downloadqueuesession.h"
#include "ui/downloadqueue/downloadqueuewindow.h"
#include "ui/downloadqueue/folderopener.h"
#include "ui/downloadqueue/queuerequests.h"
#include "ui/downloadqueue/queuesettingsdialog.h"
#include "ui/downloadqueue/queuetablemodel.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

constexpr int kTimeoutMs = 20000;

// Events are processed while waiting, so the queue's signals and timers keep running; a plain
// sleep would stop them. Returns false when the time is up.
bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, kTimeoutMs);
}

/// Records the folders it is asked to open instead of opening them.
class RecordingFolderOpener final : public FolderOpener {
public:
    // Reports success, so the caller goes on as though the folder had been shown.
    bool open(const QString &folder) override
    {
        opened.append(folder);
        return true;
    }
    // Kept in the order of the calls, so the last entry is the latest request.
    QStringList opened;
};

/// Holds server answers back until the test lets them go.
class Gate {
public:
    // Called on a server thread. It reports its arrival before it blocks, so a test can tell that
    // the request is in the server's hands and then choose when it is answered.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_arrived = true;
        m_changed.notify_all();
        // The condition is looked at before sleeping, so a gate that is already open lets the
        // caller through at once. The limit of 20 seconds frees the server thread even if nobody
        // opens the gate.
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
    }
    void open()
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock, so a waiter can't miss the change between its check and its sleep.
        // It is not set back: an opened gate stays open for each later request.
        m_open = true;
        m_changed.notify_all();
    }
    // Stays true once a first request has come, so it can't be used to wait for a second one.
    bool arrived()
    {
        const std::lock_guard lock(m_mutex);
        return m_arrived;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_arrived = false;
};

// The bytes run through 23 characters from the seed on. With the seeds 'a' and 'b' they stay in
// ASCII ('b' + 22 is 'x'), which matters where a file's Latin-1 text is compared with a string
// read as UTF-8. Higher seeds such as 'z' leave ASCII and serve only for their length.
std::string bytesOf(int size, char seed)
{
    std::string body;
    body.reserve(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        body += static_cast<char>(seed + i % 23);
    return body;
}

// Most routes here control timing: some hold the answer at a gate, one sends slowly, one fails
// until told otherwise. That lets a test act while a download is running. The store, the servers
// and the recorders belong to the fixture and not to the form, so a test can drop the form and
// make another on the same data.
class DownloadQueueUiTest : public testing::Test {
protected:
    DownloadQueueUiTest()
    {
        // Queue settings survive in the program's settings, so they are emptied before makeForm
        // lets the form read them.
        programSettings().clear();
        server.server().Get("/gated/.*", [this](const httplib::Request &request, httplib::Response &response) {
            gate.wait();
            if (request.path == "/gated/missing.bin") {
                response.status = 404;
                response.set_content("no", "text/plain");
            } else {
                response.set_content(bytesOf(5000, 'g'), "application/octet-stream");
            }
        });
        // Has a gate of its own because the first one, once opened, no longer holds anything back.
        server.server().Get("/later/.*", [this](const httplib::Request &, httplib::Response &response) {
            laterGate.wait();
            response.status = 404;
            response.set_content("no", "text/plain");
        });
        // The body is 4000 bytes of 's' sent slowly enough for a test to see the row running,
        // pause it, cancel it or drop the form in the middle.
        server.server().Get("/slow/.*", [](const httplib::Request &, httplib::Response &response) {
            setTricklingBody(response, 4000, std::string(100, 's'));
        });
        server.server().Get("/flaky.bin", [this](const httplib::Request &, httplib::Response &response) {
            if (!flakyWorks) {
                response.status = 404;
                response.set_content("not yet", "text/plain");
                return;
            }
            response.set_content("now here", "application/octet-stream");
        });
        // Holds the main window's own page fetch, not a queue download, so a test can act while
        // that window is waiting.
        server.server().Get("/blocked.html", [this](const httplib::Request &, httplib::Response &response) {
            pageGate.wait();
            response.set_content("<a href=\"later.html\">later</a>", "text/html");
        });
        server.start();
        makeForm();
    }

    ~DownloadQueueUiTest() override
    {
        // Handlers may still be waiting if a test ended early. Opening the gates first frees them
        // at once instead of after their 20 second limit; opening a gate twice does no harm.
        gate.open();
        pageGate.open();
        laterGate.open();
        form.reset();
    }

    // Run by the constructor and again by tests that play a restart. The database path is the same
    // each time, so a new form finds the rows the last one left. The message box and folder opener
    // are shared, so their records carry over too.
    void makeForm()
    {
        DownloadQueueSetup setup;
        setup.options.databasePath = store.filePath(QStringLiteral("queue.sqlite"));
        setup.options.updateIntervalMs = 50;
        setup.options.backoffMs = 50;
        setup.folderOpener = folderOpener;
        form = std::make_unique<TForm1>(Form1Services{nullptr, messageBox, nullptr, std::move(setup)});
        form->resize(700, 1200);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    /// Serves a page of `links` and fetches it in the main window.
    void fetchPage(const std::vector<std::string> &links)
    {
        // The links are written as given, and the page lies in /dir/, so "a.bin" leads to
        // /dir/a.bin and "../files/b.bin" to /files/b.bin.
        std::string page;
        for (const std::string &link : links)
            page += "<a href=\"" + link + "\">x</a>\n";
        server.setPage("/dir/page.html", page);
        form->ComboBox1->setText(server.url("/dir/page.html"));
        form->Button2->click();
        // The click returns only when the fetch is over, so the page can be checked straight away.
        ASSERT_EQ(form->CurrentPage, server.url("/dir/page.html"));
    }

    /// Selects the list's items `items` and chooses "ダウンロードキューに追加".
    void addToQueue(const std::vector<Text> &items)
    {
        LinkList *list = form->ListBox1;
        // The Select flag below adds to the selection, so rows chosen by an earlier call have to
        // go first. Items are compared with the href text as the page wrote it.
        list->clearSelection();
        for (int row = 0; row < list->itemCount(); ++row) {
            if (std::find(items.begin(), items.end(), list->item(row)) != items.end())
                list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
        }
        action("queueAdd")->trigger();
    }

    QAction *action(const char *name) const
    {
        auto *found = form->findChild<QAction *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    DownloadQueueWindow &window() const { return form->downloadQueue().window(); }
    DownloadQueue &queue() const { return form->downloadQueue().queue(); }
    QAction *windowCommand(const char *name) const
    {
        // Searched below the queue window, while action() searches below the main form.
        auto *found = window().findChild<QAction *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    /// The text the window shows in `column` for the row of the link ending in `suffix`.
    QString cell(const std::string &suffix, QueueTableModel::Column column) const
    {
        const QAbstractItemModel *model = window().view()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            // The view may be sorted, so its row is mapped back to the table model's row, which is
            // also the index of the queue's record.
            const QModelIndex source = window().sortModel()->mapToSource(model->index(row, 0));
            // The first match in shown order wins, so the suffix must fit a single row: "one.bin"
            // does, but ".bin" would give whichever row is on top.
            if (queue().record(source.row()).url.endsWith(QByteArray::fromStdString(suffix)))
                return model->index(row, column).data().toString();
        }
        return QStringLiteral("<no row>");
    }

    bool allOver() const
    {
        const QueueSummary summary = queue().summary();
        // Failed rows count as over, so a test that needs success checks the state or the counts
        // as well. The row count keeps an empty queue from passing as finished.
        return queue().rowCount() > 0 && summary.remaining == 0;
    }

    /// Each row's state and reason, for a failure's message.
    std::string describeRows() const
    {
        // Whether the queue is paused comes first, since a paused queue alone can explain why a
        // wait ran out.
        std::string rows = queue().isPaused() ? "queue paused;" : "queue running;";
        for (int row = 0; row < queue().rowCount(); ++row) {
            const QueueRecord &record = queue().record(row);
            rows += ' ' + record.url.toStdString() + ' ' + queueStateText(record.state).toStdString() + ' '
                + record.reason.toStdString() + ';';
        }
        return rows;
    }

    QString fileText(const QString &name) const
    {
        QFile file(QDir(workDir.path()).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        // Latin-1 turns each byte into one character, so the text's length is the file's length.
        return QString::fromLatin1(file.readAll());
    }

    ScopedWorkDir workDir;
    // A folder apart from the working folder, so the database does not lie among the downloads. It
    // lasts as long as the fixture, which is what lets makeForm open the same queue again.
    QTemporaryDir store;
    LoopbackServer server;
    Gate gate;
    Gate pageGate;
    Gate laterGate;
    // Atomic because the test's thread sets it while a server thread reads it.
    std::atomic<bool> flakyWorks{false};
    std::shared_ptr<RecordingMessageBox> messageBox = std::make_shared<RecordingMessageBox>();
    std::shared_ptr<RecordingFolderOpener> folderOpener = std::make_shared<RecordingFolderOpener>();
    std::unique_ptr<TForm1> form;
};

// c.bin is on the page and on the server but is not selected, so its absence at the end shows that
// only chosen links are taken.
TEST_F(DownloadQueueUiTest, LinksOfTheListEndDoneWithTheirBytesInTheWorkingFolder)
{
    server.setPage("/dir/a.bin", bytesOf(3000, 'a'), "application/octet-stream");
    server.setPage("/files/b.bin", bytesOf(70000, 'b'), "application/octet-stream");
    server.setPage("/dir/c.bin", "not taken", "application/octet-stream");
    fetchPage({"a.bin", "../files/b.bin", "c.bin"});
    EXPECT_FALSE(form->downloadQueue().hasQueue()) << "the queue is made on first use";

    addToQueue({"a.bin", "../files/b.bin"});
    EXPECT_TRUE(window().isVisible()) << "adding shows the queue window";
    EXPECT_EQ(window().view()->model()->rowCount(), 2) << "one row per selected link";
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();

    EXPECT_EQ(cell("/dir/a.bin", QueueTableModel::State), QStringLiteral("完了"));
    EXPECT_EQ(cell("/files/b.bin", QueueTableModel::State), QStringLiteral("完了"));
    EXPECT_EQ(cell("/files/b.bin", QueueTableModel::Name), QStringLiteral("b.bin"));
    EXPECT_EQ(cell("/files/b.bin", QueueTableModel::HttpStatus), QStringLiteral("200"));
    EXPECT_EQ(cell("/files/b.bin", QueueTableModel::Progress), QStringLiteral("100%"));
    EXPECT_EQ(cell("/files/b.bin", QueueTableModel::Folder), QDir::toNativeSeparators(workDir.path()));
    EXPECT_EQ(fileText(QStringLiteral("a.bin")), QString::fromStdString(bytesOf(3000, 'a')));
    EXPECT_EQ(fileText(QStringLiteral("b.bin")), QString::fromStdString(bytesOf(70000, 'b')));
    EXPECT_EQ(fileText(QStringLiteral("c.bin")), QStringLiteral("<missing>")) << "an unselected link stays";
    // The part for rows that need a look is left out when there are none; the next test, with one
    // such row, sees it added at the end.
    EXPECT_EQ(window().summaryLabel()->text(), QStringLiteral("完了 2・失敗 0・スキップ 0・残り 0"));
    // The referer is the address of the fetched page, not of the folder or of the link.
    EXPECT_EQ(queue().record(0).referer, QByteArray::fromStdString(server.url("/dir/page.html")));
    EXPECT_FALSE(form->downloadQueue().failureLabel()->isVisible());
    EXPECT_TRUE(messageBox->informed.isEmpty() && messageBox->errors.isEmpty());
}

TEST_F(DownloadQueueUiTest, AFailureShowsItsReasonAndTheStatusBarLabelUntilTheWindowIsLookedAt)
{
    // Answers 200, but with HTML under an image's name. The row therefore ends as done with a
    // remark, not as failed.
    server.setPage("/dir/page-image.jpg", "<html>not an image</html>", "text/html");
    fetchPage({"../gated/missing.bin", "page-image.jpg"});
    const std::string statusBefore = form->StatusBar1->text();
    addToQueue({"../gated/missing.bin", "page-image.jpg"});
    // The user goes back to the main window before the answer comes.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The gate opens only once the main window is active. If the failure came while the user was
    // looking at the queue window, there would be nothing for the label to report.
    ASSERT_TRUE(waitFor([&] { return gate.arrived(); }));
    gate.open();
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();

    EXPECT_EQ(cell("/gated/missing.bin", QueueTableModel::State), QStringLiteral("失敗"));
    EXPECT_EQ(cell("/gated/missing.bin", QueueTableModel::Reason), QStringLiteral("404 Not Found"));
    EXPECT_EQ(cell("/gated/missing.bin", QueueTableModel::HttpStatus), QStringLiteral("404"));
    EXPECT_EQ(cell("page-image.jpg", QueueTableModel::State), QStringLiteral("完了"));
    EXPECT_EQ(cell("page-image.jpg", QueueTableModel::Reason), QStringLiteral("要確認: HTML を受信"));
    // The row with the remark is counted twice, once among the done ones and once as needing a
    // look, so the figures add up to more than the two rows.
    EXPECT_EQ(window().summaryLabel()->text(), QStringLiteral("完了 1・失敗 1・スキップ 0・残り 0・要確認 1"));

    QLabel *label = form->downloadQueue().failureLabel();
    ASSERT_TRUE(waitFor([&] { return label->isVisible(); }));
    EXPECT_EQ(label->text(), QStringLiteral("ダウンロード失敗 1 件"));
    EXPECT_EQ(form->StatusBar1->text(), statusBefore) << "the status line's own text stays";
    EXPECT_GT(label->width(), 0);
    EXPECT_FALSE(label->geometry().intersects(form->EncodingLabel->geometry()));
    EXPECT_TRUE(form->StatusBar1->geometry().contains(label->geometry()));

    // A click on the label brings the window, as looking at it does.
    window().hide();
    // The window was hidden just before, so its being visible again can only come from this click.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(waitFor([&] { return !label->isVisible(); })) << "looking at the window clears it";

    // A later failure shows it again; the menu item clears it too.
    fetchPage({"../later/missing.bin"});
    addToQueue({"../later/missing.bin"});
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_TRUE(waitFor([&] { return laterGate.arrived(); }));
    laterGate.open();
    // The first failed row is still in the queue, so the count reaches two. Clearing the label
    // hides it but does not restart the count, which is why its text then says 2 and not 1.
    ASSERT_TRUE(waitFor([&] { return queue().summary().failed == 2; })) << describeRows();
    ASSERT_TRUE(waitFor([&] { return label->isVisible(); }));
    EXPECT_EQ(label->text(), QStringLiteral("ダウンロード失敗 2 件"));
    action("queueShow")->trigger();
    EXPECT_TRUE(waitFor([&] { return !label->isVisible(); }));
}

// The commands act on the selected rows, or on the whole queue when nothing is selected. The test
// goes through both cases, and it needs slow bodies so the rows are still running when the pause
// comes.
TEST_F(DownloadQueueUiTest, PauseAndResumeAllOrTheSelectedRows)
{
    fetchPage({"../slow/one.bin", "../slow/two.bin"});
    addToQueue({"../slow/one.bin", "../slow/two.bin"});
    ASSERT_TRUE(waitFor([&] { return queue().record(0).state == QueueItemState::Running; }));

    windowCommand("queuePause")->trigger(); // nothing selected: all of them
    EXPECT_TRUE(queue().isPaused());
    // The queue is marked as paused at once, but running transfers take a moment to stop, so the
    // rows' states are waited for.
    ASSERT_TRUE(waitFor([&] {
        return cell("one.bin", QueueTableModel::State) == QStringLiteral("一時停止")
            && cell("two.bin", QueueTableModel::State) == QStringLiteral("一時停止");
    }));
    EXPECT_TRUE(window().summaryLabel()->text().endsWith(QStringLiteral("（一時停止中）")));

    // Only the selected row goes on.
    QTableView *view = window().view();
    view->selectRow(0);
    // The names are read from the view, whose order need not be the queue's, so that the row
    // checked is the one selected.
    const QString chosen = view->model()->index(0, QueueTableModel::Name).data().toString();
    const QString other = view->model()->index(1, QueueTableModel::Name).data().toString();
    ASSERT_EQ(window().selectedIds().size(), 1);
    windowCommand("queueResume")->trigger();
    ASSERT_TRUE(
        waitFor([&] { return cell(chosen.toStdString(), QueueTableModel::State) != QStringLiteral("一時停止"); }));
    // Checked after the chosen row has moved on, when a resume that wrongly took both rows could
    // show.
    EXPECT_EQ(cell(other.toStdString(), QueueTableModel::State), QStringLiteral("一時停止"));

    // With the selection left in place, the next resume would again touch that single row and the
    // queue would stay paused for the other.
    view->clearSelection();
    windowCommand("queueResume")->trigger();
    EXPECT_FALSE(queue().isPaused());
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();
    // Exactly 4000 bytes of 's' means that stopping and going on neither lost nor repeated a part.
    EXPECT_EQ(fileText(QStringLiteral("one.bin")), QString(4000, QLatin1Char('s')));
    EXPECT_EQ(fileText(QStringLiteral("two.bin")), QString(4000, QLatin1Char('s')));
}

TEST_F(DownloadQueueUiTest, RetryFailedThenClearDoneThenCancel)
{
    server.setPage("/dir/ok.bin", "ok", "application/octet-stream");
    // The slow link is on the page from the start but is queued only later, so it is still running
    // when the done rows are cleared.
    fetchPage({"../flaky.bin", "ok.bin", "../slow/long.bin"});
    addToQueue({"../flaky.bin", "ok.bin"});
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();
    EXPECT_EQ(cell("flaky.bin", QueueTableModel::State), QStringLiteral("失敗"));

    // Has to be set before the retry, or the server would answer 404 a second time.
    flakyWorks = true;
    windowCommand("queueRetry")->trigger();
    // allOver alone would also hold if the retry failed again, so two done rows are asked for:
    // ok.bin and flaky.bin.
    ASSERT_TRUE(waitFor([&] { return allOver() && queue().summary().done == 2; }));
    EXPECT_EQ(cell("flaky.bin", QueueTableModel::State), QStringLiteral("完了"));
    EXPECT_EQ(cell("flaky.bin", QueueTableModel::Reason), QString());
    EXPECT_EQ(fileText(QStringLiteral("flaky.bin")), QStringLiteral("now here"));

    addToQueue({"../slow/long.bin"});
    windowCommand("queueClearDone")->trigger();
    // Of the three rows, flaky.bin and ok.bin are done and leave; long.bin remains as row 0, which
    // the selection below relies on.
    EXPECT_EQ(window().view()->model()->rowCount(), 1) << "the done rows go, the running one stays";
    EXPECT_EQ(fileText(QStringLiteral("ok.bin")), QStringLiteral("ok")) << "clearing leaves the files";

    EXPECT_FALSE(windowCommand("queueCancel")->isEnabled()) << "中止 needs a selection";
    window().view()->selectRow(0);
    EXPECT_TRUE(windowCommand("queueCancel")->isEnabled());
    windowCommand("queueCancel")->trigger();
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();
    // A cancelled download ends as failed, and only its reason tells it from an error.
    EXPECT_EQ(cell("long.bin", QueueTableModel::State), QStringLiteral("失敗"));
    EXPECT_EQ(cell("long.bin", QueueTableModel::Reason), QStringLiteral("中止しました"));
    // The bytes received before the cancel must not be left under the final name, where they would
    // look like a whole file.
    EXPECT_FALSE(QFile::exists(QDir(workDir.path()).filePath(QStringLiteral("long.bin"))));
}

// 1023 is the largest size still shown in bytes; 3072 / 1024 gives exactly 3.0 KiB.
TEST_F(DownloadQueueUiTest, SizesBelowAKibibyteAreInBytesWithTheSameKindOfUnit)
{
    // The window is Japanese; the C locale's sizes would say "10 bytes" here.
    const struct {
        const char *name;
        int bytes;
        const char *shown;
    } cases[] = {{"ten.bin", 10, "10 B"}, {"edge.bin", 1023, "1023 B"}, {"kib.bin", 3072, "3.0 KiB"}};
    std::vector<std::string> links;
    for (const auto &each : cases) {
        server.setPage(std::string("/dir/") + each.name, bytesOf(each.bytes, 'z'), "application/octet-stream");
        links.emplace_back(each.name);
    }
    fetchPage(links);
    addToQueue({"ten.bin", "edge.bin", "kib.bin"});
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();
    for (const auto &each : cases)
        EXPECT_EQ(cell(std::string("/dir/") + each.name, QueueTableModel::Size).toStdString(), each.shown) << each.name;
}

TEST_F(DownloadQueueUiTest, AtItsFirstSizeTheWindowShowsEveryColumnWhole)
{
    // Enough rows for the vertical scroll bar, which takes its width from the columns.
    std::vector<std::string> links;
    for (int index = 0; index < 60; ++index) {
        const std::string name = "file" + std::to_string(index) + ".bin";
        server.setPage("/dir/" + name, "x", "application/octet-stream");
        links.push_back(name);
    }
    fetchPage(links);
    // The list's items are of type Text, so the names are converted before they can be compared
    // with them.
    std::vector<Text> items(links.begin(), links.end());
    addToQueue(items);
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    QTableView *view = window().view();
    // The bar narrows the viewport when it appears, so the columns are measured only after that;
    // measured earlier, they might fit merely because the bar was missing.
    ASSERT_TRUE(waitFor([&] { return view->verticalScrollBar()->isVisible(); }));
    QHeaderView *header = view->horizontalHeader();
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "nothing to scroll to sideways";
    for (int column = 0; column < QueueTableModel::ColumnCount; ++column) {
        // A column's right edge is its left position plus its width, both in viewport coordinates,
        // and it may not pass the viewport's width. A cut-off column is named in the message.
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), view->viewport()->width())
            << view->model()->headerData(column, Qt::Horizontal).toString().toStdString();
    }
}

TEST_F(DownloadQueueUiTest, AClickOnAHeaderSortsTheRowsByThatColumn)
{
    server.setPage("/dir/mid.bin", bytesOf(5000, 'm'), "application/octet-stream");
    server.setPage("/dir/big.bin", bytesOf(90000, 'b'), "application/octet-stream");
    server.setPage("/dir/small.bin", bytesOf(10, 's'), "application/octet-stream");
    fetchPage({"mid.bin", "big.bin", "small.bin"});
    addToQueue({"mid.bin", "big.bin", "small.bin"});
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();

    QTableView *view = window().view();
    QHeaderView *header = view->horizontalHeader();
    // The clicks below are aimed at positions in the header, so the window has to be on screen and
    // laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    const auto names = [&] {
        QStringList shown;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            shown.append(view->model()->index(row, QueueTableModel::Name).data().toString());
        return shown;
    };
    const auto clickHeader = [&](int column) {
        // Aims at the middle of the section, because a press near its edge would take hold of the
        // resize handle instead of sorting.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    clickHeader(QueueTableModel::Size);
    const QStringList firstClick = names();
    clickHeader(QueueTableModel::Size);
    const QStringList secondClick = names();
    // Sizes sort as numbers, not as their texts ("4.9 KiB" would go after "87.9 KiB").
    const QStringList ascending = {QStringLiteral("small.bin"), QStringLiteral("mid.bin"), QStringLiteral("big.bin")};
    const QStringList descending = {QStringLiteral("big.bin"), QStringLiteral("mid.bin"), QStringLiteral("small.bin")};
    // The test does not settle which direction the first click gives; it asks that the second
    // click reverse it. Either way mid.bin must stand between the other two.
    EXPECT_TRUE((firstClick == ascending && secondClick == descending)
                || (firstClick == descending && secondClick == ascending))
        << firstClick.join(',').toStdString() << " then " << secondClick.join(',').toStdString();

    clickHeader(QueueTableModel::Name);
    // By name the order is big, mid, small, so the first row depends on the direction the sort
    // indicator shows.
    EXPECT_EQ(names().first(),
              header->sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral("big.bin")
                                                                 : QStringLiteral("small.bin"));
    // Commands take the rows the user sees selected, whatever the order.
    view->selectRow(0);
    ASSERT_EQ(window().selectedIds().size(), 1);
    // The selected id is looked up in the queue and its address compared with the name in the
    // view's first row. A command that took view rows for queue rows would pick another record
    // here.
    EXPECT_TRUE(queue().record(queue().rowOf(window().selectedIds().first())).url.endsWith(names().first().toLatin1()));
}

// Compares two signals batch by batch: the ids the queue reports as changed, and the rows the
// table model then marks for repainting. The sets must be equal, so repainting too many rows fails
// just as repainting too few does.
TEST_F(DownloadQueueUiTest, TheViewsRepaintOnlyTheRowsThatChanged)
{
    server.setPage("/dir/quick1.bin", "1", "application/octet-stream");
    server.setPage("/dir/quick2.bin", "2", "application/octet-stream");
    fetchPage({"quick1.bin", "quick2.bin", "../slow/moving.bin"});
    addToQueue({"quick1.bin", "quick2.bin", "../slow/moving.bin"});
    ASSERT_TRUE(waitFor([&] { return queue().summary().done == 2; })) << describeRows();
    int moving = 0;
    // The slow row is found by its address, since its place in the queue is not assumed; the check
    // below catches a search that ran off the end.
    while (moving < queue().rowCount() && !queue().record(moving).url.endsWith("moving.bin"))
        ++moving;
    ASSERT_LT(moving, queue().rowCount());

    // Each batch the queue reports, beside the rows the model then told its views to repaint.
    std::vector<std::set<int>> reported;
    std::vector<std::set<int>> repainted;
    std::set<int> pending;
    QObject::connect(window().tableModel(), &QAbstractItemModel::dataChanged, &window(),
                     [&](const QModelIndex &first, const QModelIndex &last) {
                         // One signal can cover a range, so rows 1 to 2 are entered as 1 and 2.
                         for (int row = first.row(); row <= last.row(); ++row)
                             pending.insert(row);
                     });
    QObject::connect(&queue(), &DownloadQueue::rowsChanged, &window(), [&](const QList<qint64> &ids) {
        std::set<int> rows;
        for (const qint64 id : ids)
            rows.insert(queue().rowOf(id));
        // The table model was connected to this signal before the test was, and Qt calls slots in
        // the order of connection. By now `pending` therefore holds the model's answer to this
        // very batch, and clearing it starts the next pair.
        reported.push_back(rows);
        repainted.push_back(pending);
        pending.clear();
    });
    // Waits for a batch with the slow row alone, because one that holds every row could not show
    // that the others are left out.
    ASSERT_TRUE(waitFor([&] { return !reported.empty() && reported.back() == std::set<int>{moving}; }))
        << "the slow row moves on alone";
    EXPECT_EQ(repainted, reported);
    // The two slots write to locals of this test, so the downloads are run to their end before it
    // returns.
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();
}

// The main window's fetch blocks inside click() while it runs its own event loop. The test
// therefore does its work from a timer that fires inside that loop, stores what it saw in flags,
// and judges them after click() has returned.
TEST_F(DownloadQueueUiTest, TheQueueWindowTakesInputWhileTheMainWindowFetches)
{
    fetchPage({"../slow/side1.bin", "../slow/side2.bin"});
    addToQueue({"../slow/side1.bin", "../slow/side2.bin"});
    ASSERT_TRUE(waitFor([&] { return queue().record(0).state == QueueItemState::Running; }));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    QToolBar *toolBar = window().findChild<QToolBar *>(QStringLiteral("queueToolBar"));
    ASSERT_NE(toolBar, nullptr);
    QWidget *pauseButton = toolBar->widgetForAction(windowCommand("queuePause"));
    QWidget *resumeButton = toolBar->widgetForAction(windowCommand("queueResume"));
    // The click is sent to the window and not to the button, so it passes the point where input to
    // a blocked window is dropped. Given to the button directly, it could get through even if the
    // window were blocked. The button's centre is translated to window coordinates for this.
    const auto clickThroughTheWindow = [&](QWidget *button) {
        QTest::mouseClick(window().windowHandle(), Qt::LeftButton, {},
                          button->mapTo(&window(), button->rect().center()));
    };

    bool fetchRunning = false;
    bool pausedByClick = false;
    bool resumedByClick = false;
    bool rowsMoved = false;
    bool mainButtonIgnored = false;
    std::function<void()> duringFetch = [&] {
        // Until the server holds the page request, the fetch may not have begun, so the function
        // schedules itself again every 10 ms. It captures itself by reference and must outlive
        // those timers.
        if (!pageGate.arrived()) {
            QTimer::singleShot(10, form.get(), duringFetch);
            return;
        }
        fetchRunning = form->TransferBar->isVisible();
        // The two counts are added together, so progress in either row is enough.
        const qint64 receivedBefore = queue().record(0).received + queue().record(1).received;
        rowsMoved = QTest::qWaitFor(
            [&] { return queue().record(0).received + queue().record(1).received > receivedBefore; }, kTimeoutMs);
        clickThroughTheWindow(pauseButton);
        // The queue's flag alone would not show that the transfers really stopped, so both rows
        // must reach the paused state as well.
        pausedByClick = queue().isPaused()
            && QTest::qWaitFor(
                            [&] {
                                return queue().record(0).state == QueueItemState::Paused
                                    && queue().record(1).state == QueueItemState::Paused;
                            },
                            kTimeoutMs);
        clickThroughTheWindow(resumeButton);
        resumedByClick = !queue().isPaused();
        // The main window itself still takes nothing but a cancel.
        const int historyBefore = form->ComboBox1->itemCount();
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                          form->Button3->mapTo(form.get(), form->Button3->rect().center()));
        // A click that got through is looked for in two places: a changed history count, or a
        // transfer bar that has gone because the fetch ended.
        mainButtonIgnored = form->ComboBox1->itemCount() == historyBefore && form->TransferBar->isVisible();
        // Opened last, since the answer ends the fetch and with it the time in which these checks
        // mean anything.
        pageGate.open();
    };
    // Must be scheduled before the click below, which does not return until the page has arrived.
    QTimer::singleShot(0, form.get(), duringFetch);
    form->ComboBox1->setText(server.url("/blocked.html"));
    form->Button2->click();

    EXPECT_TRUE(fetchRunning);
    EXPECT_TRUE(rowsMoved) << "the queue goes on while the main window waits";
    EXPECT_TRUE(pausedByClick);
    EXPECT_TRUE(resumedByClick);
    EXPECT_TRUE(mainButtonIgnored);
    EXPECT_EQ(form->CurrentPage, server.url("/blocked.html"));
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();
    EXPECT_EQ(queue().summary().done, 2);
    EXPECT_EQ(fileText(QStringLiteral("side1.bin")), QString(4000, QLatin1Char('s')));
}

TEST_F(DownloadQueueUiTest, AfterARestartTheWindowShowsEveryUnfinishedRow)
{
    fetchPage({"../slow/later1.bin", "../slow/later2.bin"});
    addToQueue({"../slow/later1.bin", "../slow/later2.bin"});
    // Both rows need some bytes already, so that the form is dropped in the middle of two
    // transfers and not before they start.
    ASSERT_TRUE(waitFor([&] { return queue().record(0).received > 0 && queue().record(1).received > 0; }));
    form.reset();

    makeForm();
    // hasQueue() is asked first on purpose: the queue is made on first use, so asking for the
    // window straight away could create what the test wants to see appear by itself.
    ASSERT_TRUE(waitFor([&] { return form->downloadQueue().hasQueue() && window().isVisible(); }))
        << "the window comes up by itself";
    ASSERT_EQ(window().view()->model()->rowCount(), 2);
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();
    EXPECT_EQ(cell("later1.bin", QueueTableModel::State), QStringLiteral("完了"));
    // The interrupted downloads must end with the full 4000 bytes, with no gap or repeated part
    // where the form was dropped.
    EXPECT_EQ(fileText(QStringLiteral("later1.bin")), QString(4000, QLatin1Char('s')));
    EXPECT_EQ(fileText(QStringLiteral("later2.bin")), QString(4000, QLatin1Char('s')));
}

TEST_F(DownloadQueueUiTest, OpenFolderAndSettingsThatAreRemembered)
{
    action("queueShow")->trigger();
    windowCommand("queueOpenFolder")->trigger();
    EXPECT_EQ(folderOpener->opened, QStringList{QDir(workDir.path()).absolutePath()})
        << "no row: the queue's folder, by default the working folder";

    const QString folder = QDir(workDir.path()).filePath(QStringLiteral("saved"));
    QDir().mkpath(folder);
    windowCommand("queueSettings")->trigger();
    auto *dialog = window().findChild<QueueSettingsDialog *>();
    ASSERT_NE(dialog, nullptr);
    QueueSettings chosen = dialog->settings();
    // The dialog must show the default values, so it is compared with a default-constructed object
    // before anything is changed.
    EXPECT_EQ(chosen, QueueSettings{}) << "the defaults: working folder, 6, 2, 3, no delay, none, number";
    chosen.folder = folder;
    chosen.totalLimit = 3;
    chosen.perHostLimit = 1;
    chosen.retries = 5;
    chosen.perHostDelayMs = 200;
    chosen.subfolders = QueueSubfolders::Host;
    chosen.existingFiles = QueueExistingFiles::Skip;
    EXPECT_TRUE(chosen.useSession && chosen.sendReferer && chosen.serverNames) << "on by default";
    chosen.useSession = false;
    chosen.sendReferer = false;
    chosen.serverNames = false;
    dialog->setSettings(chosen);
    EXPECT_FALSE(dialog->findChild<QCheckBox *>(QStringLiteral("useSession"))->isChecked());
    EXPECT_EQ(dialog->settings(), chosen);
    // The typed name "saved" must come back as the full path already chosen above, so the later
    // comparison with `chosen` still holds.
    dialog->findChild<QLineEdit *>(QStringLiteral("folder"))->setText(QStringLiteral("saved"));
    EXPECT_EQ(dialog->settings().folder, folder) << "a relative folder is taken from the working folder";
    dialog->accept();
    EXPECT_EQ(queue().settings(), chosen);

    server.setPage("/dir/x.bin", "x", "application/octet-stream");
    fetchPage({"x.bin"});
    addToQueue({"x.bin"});
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();
    const QString hostFolder = QDir(folder).filePath(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(cell("x.bin", QueueTableModel::Folder), QDir::toNativeSeparators(hostFolder));
    // Opening the folder follows the current row. Without one it falls back to the queue's folder,
    // as the first call showed.
    window().view()->setCurrentIndex(window().view()->model()->index(0, 0));
    windowCommand("queueOpenFolder")->trigger();
    EXPECT_EQ(folderOpener->opened.last(), hostFolder);

    // A new start (a new store too) takes the settings from the program's settings.
    form.reset();
    // Removed after the form is gone and no longer holds it. With the database away, the settings
    // read below can only come from the program's settings.
    QFile::remove(store.filePath(QStringLiteral("queue.sqlite")));
    makeForm();
    EXPECT_EQ(queue().settings(), chosen);
    QSettings settings = programSettings();
    EXPECT_EQ(readQueueSettings(settings), std::optional<QueueSettings>(chosen));
}

TEST_F(DownloadQueueUiTest, AStoreThatWillNotOpenLeavesAQueueInMemoryThatSaysSo)
{
    // The fixture's form already has a working store, so it is replaced by one with its own setup;
    // makeForm would use the good path again.
    form.reset();
    // The store's folder would have to be made inside a file.
    QFile blocker(store.filePath(QStringLiteral("file")));
    // Creates an empty plain file. The path "file/queue.sqlite" would need it to be a folder, so
    // the database can neither be opened nor made there.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DownloadQueueSetup setup;
    setup.options.databasePath = store.filePath(QStringLiteral("file/queue.sqlite"));
    setup.folderOpener = folderOpener;
    form = std::make_unique<TForm1>(Form1Services{nullptr, messageBox, nullptr, std::move(setup)});
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    server.setPage("/dir/kept.bin", "kept", "application/octet-stream");
    fetchPage({"kept.bin"});
    addToQueue({"kept.bin"});
    EXPECT_TRUE(window().noticeLabel()->isVisible());
    EXPECT_TRUE(window().noticeLabel()->text().startsWith(QStringLiteral("キューを保存できません")))
        << window().noticeLabel()->text().toStdString();
    ASSERT_TRUE(waitFor([&] { return allOver(); })) << describeRows();
    EXPECT_EQ(fileText(QStringLiteral("kept.bin")), QStringLiteral("kept")) << "downloads still work";
}

// Calls queueRequests directly, without a form or server: one link per case, with the address and
// referer expected from it.
TEST(QueueRequests, LinksAreMadeAbsoluteAgainstThePageOrItsBaseWithThePageAsReferer)
{
    struct Case {
        const char *what;
        Text page;
        // Empty when the page names no base. When present it replaces the page's address for
        // resolving links, but not as the referer.
        std::optional<Text> base;
        Text link;
        QByteArray url;
        QByteArray referer;
    };
    // The fragment "#top" and the user part "me:secret@" are dropped from the referer, while the
    // link's own address keeps the user part. In the Shift_JIS case ァ is the bytes 83 40; the 40
    // is an ASCII "@", yet it is written as %40 because it belongs to a two-byte character. With
    // no page at all, the link stays as it is and the referer is empty.
    const std::vector<Case> cases = {
        {"relative", "http://h/dir/p.html#top", std::nullopt, "a.bin", "http://h/dir/a.bin", "http://h/dir/p.html"},
        {"up a folder", "http://h/dir/p.html", std::nullopt, "../x/b.zip", "http://h/x/b.zip", "http://h/dir/p.html"},
        {"against the base href", "http://h/dir/p.html", Text("http://cdn/files/"), "c.jpg", "http://cdn/files/c.jpg",
         "http://h/dir/p.html"},
        {"absolute", "http://h/p.html", std::nullopt, "https://o/y.pdf", "https://o/y.pdf", "http://h/p.html"},
        {"spaces and the bytes of each character past ASCII percent-encoded, its ASCII trail byte too",
         "http://h/p.html", std::nullopt, cp("ファイル 1.txt"), "http://h/%83%74%83%40%83%43%83%8B%201.txt",
         "http://h/p.html"},
        {"no user in the Referer", "http://me:secret@h/p.html", std::nullopt, "d.bin", "http://me:secret@h/d.bin",
         "http://h/p.html"},
        {"nothing fetched yet", "", std::nullopt, "e.bin", "e.bin", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The view points into the case's own text, which lives in `cases` for the whole loop.
        const std::optional<TextView> base = c.base ? std::optional<TextView>(*c.base) : std::nullopt;
        const LinkItems items(std::vector<Text>{c.link});
        // A named variable, because the call takes the rows as an address and a count: one row,
        // number 0.
        const int row = 0;
        const std::vector<QueueRequest> requests =
            queueRequests(ListedPage{c.page, PageEncoding::ShiftJis, base}, items, {&row, 1}, PageEncoding::ShiftJis);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].url, c.url);
        EXPECT_EQ(requests[0].referer, c.referer);
        EXPECT_EQ(requests[0].encoding, PageEncoding::ShiftJis);
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// The download queue in the browser window's session, end to end: a login
// through the real web engine, then members-only files fetched by the queue
// with the browser's cookies, agent and the list page as referer; the same
// files without the session; a redirect to another host; a cookie a download
// sets reaching the browser's own store; and the clear command.
#include "support/loopbackserver.h"
#include "support/recordingmessagebox.h"
#include "support/workdir.h"

#include "platform/browser/browsercontrol.h"
#include "platform/browser/browsersession.h"
#include "platform/browser/webengine/webenginebrowsercontrol.h"
#include "platform/net/queue/downloadqueue.h"
#include "platform/widgets/addressbox.h"
#include "platform/widgets/linklist.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"
#include "ui/downloadqueue/downloadqueuesession.h"
#include "ui/downloadqueue/downloadqueuewindow.h"
#include "ui/downloadqueue/queuetablemodel.h"
#include "ui/linkcheck/linkcheckwindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

// Bounds each wait on the engine or the queue; QTest::qWaitFor returns as soon as its condition
// holds, so a passing run does not spend the whole 30 seconds.
constexpr int kEngineTimeoutMs = 30000;
// Numbers run from 0 to 4. The list page carries these five links plus three others, so tests that
// count all its links use kFiles + 3, which is 8.
constexpr int kFiles = 5;
const std::string kToken = "t0ken-4-alice";

// Length and content both depend on the index, so a file saved under a wrong name or cut short
// fails the comparison. File 0 has 20000 bytes and file 4 has 20000 + 4 * 777 = 23108. The
// characters stay between 'A' and 'r', as the remainder is at most 49.
std::string memberBytes(int index)
{
    std::string body;
    for (int i = 0; i < 20000 + index * 777; ++i)
        body += static_cast<char>('A' + (i * 7 + index) % 50);
    return body;
}

// Indexes 0, 2 and 4 give .bin names and 1 and 3 give .png names, so queueing all five covers
// links with and without the Referer rule.
std::string memberName(int index)
{
    // Images need the page they are listed on as Referer.
    return index % 2 == 0 ? "file" + std::to_string(index) + ".bin" : "pic" + std::to_string(index) + ".png";
}

// Both sides are wrapped in separators so that only a whole pair matches. "a=1; sid=x" becomes ";
// a=1; sid=x;", which contains "; sid=x;", while "mysid=x" or "sid=xy" does not match. An empty
// header gives "; ;" and matches no pair.
bool hasCookie(const std::string &header, const std::string &pair)
{
    return ("; " + header + ";").find("; " + pair + ";") != std::string::npos;
}

// Each test gets two loopback servers, a main form with its queue, and a browser window on the
// real engine. The first server demands the login cookie; the second only records what cookies
// reach it. Cookies travel from the engine's store to the queue's jar by signals, so tests wait
// for the jar instead of reading it straight after a browser action.
class BrowserSessionTest : public testing::Test {
protected:
    BrowserSessionTest()
    {
        // Queue settings are kept in the program's settings, and a test here switches the session
        // off. They have to be emptied before the form reads them, or one test's choice would
        // carry over to the next.
        programSettings().clear();
        other.server().Get("/there.bin", [this](const httplib::Request &request, httplib::Response &response) {
            const std::lock_guard lock(mutex);
            // The marker keeps a request with no Cookie header apart from one whose header is
            // empty.
            otherCookies.push_back(request.has_header("Cookie") ? request.get_header_value("Cookie") : "<none>");
            response.set_content("elsewhere", "application/octet-stream");
        });
        other.start();
        server.setPage("/login.html",
                       "<html><body><form method='post' action='/login'>"
                       "<input name='user' value='alice'><input type='submit' id='go'>"
                       "</form></body></html>");
        // The cookie is given out only for a posted form with the right user, so it can't appear
        // in the jar unless the page's form was really submitted.
        server.server().Post("/login", [](const httplib::Request &request, httplib::Response &response) {
            if (request.get_param_value("user") != "alice") {
                response.status = 403;
                return;
            }
            // HttpOnly hides the cookie from page scripts, so it can reach the queue only through
            // the engine's cookie store. With no Domain attribute it belongs to this host alone.
            response.set_header("Set-Cookie", "sid=" + kToken + "; Path=/; HttpOnly");
            response.set_content("<html><body>welcome</body></html>", "text/html");
        });
        server.server().Get("/members/(.*)", [this](const httplib::Request &request, httplib::Response &response) {
            const std::string name = request.matches[1];
            const std::string cookies = request.get_header_value("Cookie");
            {
                // Handlers run off the test's thread, so the shared list needs the lock; the rest
                // of the handler works on locals. The cookies are noted before any check, so
                // refused requests are in the list too.
                const std::lock_guard lock(mutex);
                memberCookies.push_back(cookies);
            }
            // The first check that fails gives the reason, and an empty text means the request
            // passes. Login is checked first, so a logged-out request is refused before the
            // redirect below is reached. For .png names the Referer must equal the list page's
            // address exactly.
            std::string refusal;
            if (!hasCookie(cookies, "sid=" + kToken))
                refusal = "no login";
            else if (request.get_header_value("User-Agent").rfind("Mozilla/5.0", 0) != 0)
                refusal = "no browser";
            else if (name.ends_with(".png") && request.get_header_value("Referer") != server.url("/list.html"))
                refusal = "hotlink";
            // The refusal has an HTML body, so a queue that saved bodies without looking at the
            // status would leave a wrong file behind.
            if (!refusal.empty()) {
                response.status = 403;
                response.set_content("<html><body>" + refusal + "</body></html>", "text/html");
                return;
            }
            if (name == "away.bin") {
                response.status = 302;
                response.set_header("Location", "http://localhost:" + std::to_string(other.port()) + "/there.bin");
                return;
            }
            // This name gets the extra header and then falls through the loop below, which does
            // not know it, to the "stamped" body at the end.
            if (name == "stamp.bin")
                response.set_header("Set-Cookie", "stamp=queued; Path=/");
            for (int i = 0; i < kFiles; ++i) {
                if (name == memberName(i)) {
                    response.set_content(memberBytes(i), "application/octet-stream");
                    return;
                }
            }
            response.set_content("stamped", "application/octet-stream");
        });
        // Needs no login, so it still answers once the session is cleared. The encoded name is
        // UTF-8 in percent form: %E6%97%A5 is 日 and %E6%9C%AC is 本, which makes 日本.txt.
        server.server().Get("/named.cgi", [](const httplib::Request &, httplib::Response &response) {
            response.set_header("Content-Disposition", "attachment; filename*=UTF-8''%E6%97%A5%E6%9C%AC.txt");
            response.set_content("named by the server", "text/plain");
        });
        // The links are relative and the page lies at the root, so "members/file0.bin" leads to
        // /members/file0.bin. The main window's list shows the href as written, which is the text
        // queueLinks compares.
        std::string list = "<a href=\"named.cgi\">x</a>\n";
        for (int i = 0; i < kFiles; ++i)
            list += "<a href=\"members/" + memberName(i) + "\">x</a>\n";
        list += "<a href=\"members/away.bin\">x</a>\n<a href=\"members/stamp.bin\">x</a>\n";
        server.setPage("/list.html", list);
        server.start();

        DownloadQueueSetup setup;
        setup.options.databasePath = store.filePath(QStringLiteral("queue.sqlite"));
        setup.options.updateIntervalMs = 50;
        setup.options.backoffMs = 50;
        form = std::make_unique<TForm1>(Form1Services{nullptr, messageBox, nullptr, std::move(setup)});
        auto control = std::make_shared<WebEngineBrowserControl>();
        // Taken before `control` is moved from below; afterwards `control` is null. `browser`
        // keeps the object alive for this plain pointer.
        engine = control.get();
        form3 = std::make_unique<TForm3>(*form, Form3Services{control, nullptr});
        browser = std::move(control);
        form->setBrowserWindow(form3.get());
        form3->show();
    }

    ~BrowserSessionTest() override
    {
        // The order matters: the main form first lets go of its plain pointer to the browser
        // window, then that window goes, since it was built on a reference to the form, and the
        // form goes last.
        form->setBrowserWindow(nullptr);
        form3.reset();
        form.reset();
    }

    bool loaded(const std::string &path)
    {
        const std::string address = server.url(path);
        bool done = false;
        engine->navigate(address);
        // `done || ok` keeps a success even if a later signal reports a failure.
        const QMetaObject::Connection watch = QObject::connect(engine->view(), &QWebEngineView::loadFinished,
                                                               form3.get(), [&done](bool ok) { done = done || ok; });
        // Both conditions are needed. The finished signal alone could belong to an earlier page,
        // and the address alone can change before the page has loaded. A timeout gives false.
        const bool loadedThere = QTest::qWaitFor(
            [&] { return done && engine->view()->url().toString().toStdString() == address; }, kEngineTimeoutMs);
        // `done` lives only as long as this call.
        QObject::disconnect(watch);
        return loadedThere;
    }

    // Reads the queue's own jar, not the engine's store, and returns a copy, so a caller's
    // iterators stay valid while new cookies arrive.
    std::vector<SessionCookie> jar() const { return form->downloadQueue().browserSession().cookies()->cookies(); }

    bool jarHas(const std::string &name) const
    {
        const std::vector<SessionCookie> all = jar();
        return std::any_of(all.begin(), all.end(), [&](const SessionCookie &c) { return c.name == name; });
    }

    /// Fetches the list page in the main window and queues the links named.
    void queueLinks(const std::vector<std::string> &names)
    {
        // The page is fetched once and reused by later calls in the same test. The click returns
        // when the fetch is over, which is why CurrentPage can be checked on the next line. A
        // failed ASSERT leaves this helper only, not the calling test.
        if (form->CurrentPage != server.url("/list.html")) {
            form->ComboBox1->setText(server.url("/list.html"));
            form->Button2->click();
            ASSERT_EQ(form->CurrentPage, server.url("/list.html"));
        }
        LinkList *list = form->ListBox1;
        // The Select flag below adds to what is selected, so rows of an earlier call would be
        // queued again without this. Names that match no link are passed over.
        list->clearSelection();
        for (int row = 0; row < list->itemCount(); ++row) {
            for (const std::string &name : names) {
                if (list->item(row) == "members/" + name || list->item(row) == name)
                    list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
            }
        }
        form->findChild<QAction *>(QStringLiteral("queueAdd"))->trigger();
    }

    DownloadQueue &queue() const { return form->downloadQueue().queue(); }

    bool allOver() const
    {
        // An empty queue also has nothing remaining, hence the row count. Failed rows count as
        // over, so callers still check how many were done or failed.
        return QTest::qWaitFor([&] { return queue().rowCount() > 0 && queue().summary().remaining == 0; },
                               kEngineTimeoutMs);
    }

    // Looks in the working folder, where the queue saves by default. The marker tells a file that
    // can't be opened from one that is empty.
    std::string fileBytes(const std::string &name) const
    {
        QFile file(QDir(workDir.path()).filePath(QString::fromStdString(name)));
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll().toStdString();
    }

    std::vector<std::string> memberNames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < kFiles; ++i)
            names.push_back(memberName(i));
        return names;
    }

    ScopedWorkDir workDir;
    QTemporaryDir store;
    LoopbackServer server;
    LoopbackServer other;
    // Guards the two lists below, which the servers' handlers fill while the test reads them.
    std::mutex mutex;
    std::vector<std::string> memberCookies;
    std::vector<std::string> otherCookies;
    std::shared_ptr<RecordingMessageBox> messageBox = std::make_shared<RecordingMessageBox>();
    std::unique_ptr<TForm1> form;
    std::shared_ptr<BrowserControl> browser;
    // Does not own the control; it gives access to view(), which tests need for scripts and load
    // signals.
    WebEngineBrowserControl *engine = nullptr;
    std::unique_ptr<TForm3> form3;
};

} // namespace

// The six steps share one session and one queue and build on each other: the files saved in step 2
// are compared again in step 3, and step 6 clears the login made in step 1.
TEST_F(BrowserSessionTest, ALoginInTheBrowserWindowLetsTheQueueFetchMembersOnlyFiles)
{
    // 1. Log in through the browser window: the form post sets an HttpOnly cookie.
    ASSERT_TRUE(loaded("/login.html"));
    // The script only starts the form post and returns at once, so the wait is for the cookie the
    // answer brings.
    engine->view()->page()->runJavaScript(QStringLiteral("document.getElementById('go').click();"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return jarHas("sid"); }, kEngineTimeoutMs))
        << "the cookie store's cookieAdded reaches the jar";
    const std::vector<SessionCookie> cookies = jar();
    const auto sid =
        std::find_if(cookies.begin(), cookies.end(), [](const SessionCookie &c) { return c.name == "sid"; });
    // The iterator can be used without a check for the end, because the wait above has already
    // seen "sid" in the jar.
    EXPECT_EQ(sid->value, kToken);
    EXPECT_TRUE(sid->httpOnly);
    EXPECT_EQ(sid->domain, "127.0.0.1");

    // 2. Queue the five members-only files from the list page: all arrive whole.
    queueLinks(memberNames());
    ASSERT_TRUE(allOver());
    EXPECT_EQ(queue().summary().done, kFiles);
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(fileBytes(memberName(i)), memberBytes(i)) << memberName(i);
        // A finished row can still carry a remark, such as HTML received where a file was
        // expected, so the reason is checked beside the count.
        EXPECT_EQ(queue().record(i).reason, QString()) << memberName(i);
    }

    // 3. Without the session the same files fail with 403 and say so.
    QueueSettings off = queue().settings();
    off.useSession = false;
    queue().setSettings(off);
    // Takes the five finished rows away, so the counts and the loop below see only the new
    // downloads.
    queue().clearDone();
    queueLinks(memberNames());
    ASSERT_TRUE(allOver());
    EXPECT_EQ(queue().summary().failed, kFiles);
    for (int i = 0; i < queue().rowCount(); ++i) {
        EXPECT_EQ(queue().record(i).httpStatus, 403);
        EXPECT_EQ(queue().record(i).reason, QStringLiteral("403 Forbidden"));
    }
    EXPECT_EQ(fileBytes(memberName(0)), memberBytes(0)) << "the files of before stay as they were";

    // 4. A redirect to another host carries none of this host's cookies.
    QueueSettings on = queue().settings();
    on.useSession = true;
    queue().setSettings(on);
    queue().clearDone();
    queueLinks({"away.bin"});
    // No done row is left at this point, so a count of one can only mean away.bin, whatever failed
    // rows there are.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().summary().done == 1; }, kEngineTimeoutMs));
    {
        const std::lock_guard lock(mutex);
        ASSERT_EQ(otherCookies.size(), 1u);
        EXPECT_EQ(otherCookies[0], "<none>");
        // The last entry belongs to away.bin, as no later request went to /members/.
        EXPECT_TRUE(hasCookie(memberCookies.back(), "sid=" + kToken)) << "the first hop had it";
    }
    EXPECT_EQ(fileBytes("away.bin"), "elsewhere");

    // 5. A cookie a download's response sets reaches the browser's own store.
    std::vector<SessionCookie> stored;
    // Connected before the download is queued, so the signal can't come too early to be seen.
    const QMetaObject::Connection watch =
        QObject::connect(engine, &BrowserControl::cookieAdded, form3.get(),
                         [&stored](const SessionCookie &cookie) { stored.push_back(cookie); });
    queueLinks({"stamp.bin"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(stored.begin(), stored.end(),
                               [](const SessionCookie &c) { return c.name == "stamp" && c.value == "queued"; });
        },
        kEngineTimeoutMs))
        << "the profile's store told the cookie as its own";
    // The window used as context outlives `stored`, which the slot writes to, so the connection
    // must end before the test returns.
    QObject::disconnect(watch);

    // 6. The browser window's command clears the session, the queue's jar with it.
    form3->ClearSessionItem->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return jar().empty(); }, kEngineTimeoutMs));
    queue().clearDone();
    queueLinks({memberName(0)});
    ASSERT_TRUE(allOver());
    // The new row is the last one, whatever older rows remain. The session setting is still on, so
    // the 403 comes from the emptied jar and not from the setting.
    EXPECT_EQ(queue().record(queue().rowCount() - 1).httpStatus, 403) << "logged out";
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

TEST_F(BrowserSessionTest, TheRowShowsTheNameTheServerGaveBesideTheLinksName)
{
    queueLinks({"named.cgi"});
    ASSERT_TRUE(allOver());
    ASSERT_EQ(queue().summary().done, 1) << queue().record(0).reason.toStdString();
    EXPECT_EQ(fileBytes("日本.txt"), "named by the server");
    // The server's name replaces the link's name on disk; no second copy is left under the latter.
    EXPECT_EQ(fileBytes("named.cgi"), "<missing>");
    const QAbstractItemModel *model = form->downloadQueue().window().view()->model();
    EXPECT_EQ(model->index(0, QueueTableModel::Name).data().toString(), QStringLiteral("日本.txt ← named.cgi"));
}

// Two controls with the same profile name, one destroyed before the next is made, play two runs of
// the program. The cookie must pass from the first to the second by way of the disk.
TEST(BrowserProfileTest, ACookieOfTheNamedProfileIsKeptOnDiskAndSentByTheNextProfileOfThatName)
{
    LoopbackServer server;
    server.server().Get("/set.html", [](const httplib::Request &, httplib::Response &response) {
        // Max-Age makes this a lasting cookie. Without it, it would be a session cookie, and the
        // wait below for an expiry above zero would not end.
        response.set_header("Set-Cookie", "kept=across-runs; Max-Age=3600; Path=/");
        response.set_content("<html><body>set</body></html>", "text/html");
    });
    std::mutex mutex;
    std::vector<std::string> echoed;
    server.server().Get("/echo.html", [&](const httplib::Request &request, httplib::Response &response) {
        const std::lock_guard lock(mutex);
        // A missing header reads as an empty string, so an empty entry means that no cookie was
        // sent.
        echoed.push_back(request.get_header_value("Cookie"));
        response.set_content("<html><body>echo</body></html>", "text/html");
    });
    server.start();
    const WebEngineBrowserOptions options{QUrl(QStringLiteral("about:blank")), QStringLiteral("restart-test")};
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                               .filePath(QStringLiteral("restart-test"));
    {
        std::vector<SessionCookie> seen; // outlives the control that tells it
        WebEngineBrowserControl first(options);
        QObject::connect(&first, &BrowserControl::cookieAdded, &first,
                         [&seen](const SessionCookie &cookie) { seen.push_back(cookie); });
        first.navigate(server.url("/set.html"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::any_of(seen.begin(), seen.end(),
                                   [](const SessionCookie &c) { return c.name == "kept" && c.expires > 0; });
            },
            kEngineTimeoutMs));
        EXPECT_FALSE(first.userAgent().isEmpty());
    }
    // The profile's cookie file, under the program's data folder, holds it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The engine writes the file in its own time, so each poll opens it afresh; a file
            // that isn't there yet just counts as not ready.
            QFile cookies(QDir(folder).filePath(QStringLiteral("Cookies")));
            return cookies.open(QIODevice::ReadOnly) && cookies.readAll().contains("across-runs");
        },
        kEngineTimeoutMs))
        << folder.toStdString();
    {
        // The next profile of that name sends it; after the clear it does not.
        WebEngineBrowserControl second(options);
        second.navigate(server.url("/echo.html"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::lock_guard lock(mutex);
                return !echoed.empty();
            },
            kEngineTimeoutMs));
        second.clearSession();
        // The clear is asynchronous: ask again until it has gone.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                second.navigate(server.url("/echo.html"));
                QTest::qWait(100);
                // The lock is taken after the 100 ms wait, not before: held during the wait, it
                // would block the handler that adds the entry. More than one entry is asked for
                // because the first request still carried the cookie.
                const std::lock_guard lock(mutex);
                return echoed.size() > 1 && echoed.back().empty();
            },
            kEngineTimeoutMs));
        const std::lock_guard lock(mutex);
        EXPECT_EQ(echoed.front(), "kept=across-runs");
    }
}

// The check runs twice over the same eight links, logged in and logged out, and the second set of
// results feeds the CSV and the selection in the main list.
TEST_F(BrowserSessionTest, TheLinkCheckShowsEachVerdictSavesCsvAndSelectsTheBrokenOnes)
{
    // Logged in through the browser, the members-only links check OK.
    ASSERT_TRUE(loaded("/login.html"));
    engine->view()->page()->runJavaScript(QStringLiteral("document.getElementById('go').click();"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return jarHas("sid"); }, kEngineTimeoutMs));
    form->ComboBox1->setText(server.url("/list.html"));
    form->Button2->click();
    ASSERT_EQ(form->CurrentPage, server.url("/list.html"));
    ASSERT_EQ(form->ListBox1->itemCount(), kFiles + 3);
    form->ListBox1->clearSelection();

    // Nothing selected: every link is checked.
    form->findChild<QAction *>(QStringLiteral("linkCheck"))->trigger();
    LinkCheckWindow *window = form->linkCheckWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isChecking(); }, kEngineTimeoutMs));
    ASSERT_EQ(window->results().size(), static_cast<std::size_t>(kFiles + 3));
    std::vector<int> wantBroken;
    // Requests and results share their index, and the table's rows follow the same order. Only
    // away.bin differs from Ok, since its answer leads to the other host.
    for (std::size_t i = 0; i < window->requests().size(); ++i) {
        const QByteArray url = window->requests()[i].url;
        const LinkCheckResult &result = window->results()[i];
        SCOPED_TRACE(url.toStdString());
        if (url.endsWith("/away.bin")) {
            EXPECT_EQ(result.verdict, LinkVerdict::Redirect);
            EXPECT_EQ(result.finalUrl,
                      QByteArray::fromStdString("http://localhost:" + std::to_string(other.port()) + "/there.bin"));
        } else {
            EXPECT_EQ(result.verdict, LinkVerdict::Ok) << result.reason.toStdString();
        }
    }
    for (int row = 0; row < window->table()->rowCount(); ++row) {
        const LinkCheckResult &result = window->results()[static_cast<std::size_t>(row)];
        // Columns 1 and 5 hold the status and the verdict, the same places they have in the CSV
        // header below.
        EXPECT_EQ(window->table()->item(row, 5)->text(), linkVerdictText(result.verdict));
        EXPECT_EQ(window->table()->item(row, 1)->text(), QString::number(result.httpStatus));
    }

    // Logged out, the members-only links are refused; named.cgi stays OK.
    form3->ClearSessionItem->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return jar().empty(); }, kEngineTimeoutMs));
    form->findChild<QAction *>(QStringLiteral("linkCheck"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isChecking(); }, kEngineTimeoutMs));
    int refused = 0;
    for (std::size_t i = 0; i < window->results().size(); ++i) {
        if (window->results()[i].verdict == LinkVerdict::Refused)
            ++refused;
    }
    // The five files, away.bin and stamp.bin make seven. The login check comes before the
    // redirect, so away.bin counts as refused here instead of redirected.
    EXPECT_EQ(refused, kFiles + 2);

    const QString csvPath = QDir(workDir.path()).filePath(QStringLiteral("check.csv"));
    ASSERT_TRUE(window->saveCsv(csvPath));
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    // Splitting at the line feed leaves the carriage return on the header. The exact comparison
    // also rules out anything before "URL", such as a byte order mark.
    EXPECT_EQ(lines.first(), QStringLiteral("URL,HTTP ステータス,最終 URL,Content-Type,サイズ,判定,理由\r").toUtf8());
    // One header, eight links and the empty piece after the last line feed make ten.
    EXPECT_EQ(lines.size(), kFiles + 3 + 2) << "a header, a line per link, the last line's end";

    window->findChild<QPushButton *>(QStringLiteral("linkCheckSelectBroken"))->click();
    const std::vector<int> selected = form->ListBox1->selectedRows();
    // Seven of the eight rows are chosen in the main window's list; named.cgi, the one still Ok,
    // must not be among them.
    EXPECT_EQ(selected.size(), static_cast<std::size_t>(kFiles + 2));
    for (const int row : selected)
        EXPECT_TRUE(form->ListBox1->item(row).starts_with("members/")) << form->ListBox1->item(row);
}

// SPDX-License-Identifier: MIT
// The browser window: the check box "ブラウザの表示" drives it, and its
// navigations feed the address box and the history without a fetch. The real
// web engine loads pages from the loopback server; fakes stand in only for a
// browser that fails, the order of calls, and the process start.
#include "form1fixture.h"
#include "support/files.h"

#include "platform/browser/browsercontrol.h"
#include "platform/browser/webengine/webenginebrowsercontrol.h"
#include "platform/net/downloadservice.h"
#include "platform/os/processstarter.h"
#include "ui/Unit3.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

constexpr int kEngineTimeoutMs = 30000;

bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, kEngineTimeoutMs);
}

/// Fetches nothing: records each call and fails it.
class RecordingDownload final : public DownloadService {
public:
    DownloadResult download(const Text &address, const Text &fileName, const DownloadOptions &) override
    {
        calls.emplace_back(address, fileName);
        return DownloadResult::failure(DownloadStatus::FileError, "recorded, not downloaded");
    }

    std::vector<std::pair<Text, Text>> calls;
};

class RecordingStarter final : public ProcessStarter {
public:
    void start(const QString &program, const QStringList &arguments) override
    {
        calls.emplace_back(program, arguments);
    }

    std::vector<std::pair<QString, QStringList>> calls;
};

/// Records each call, with whether the browser window was shown at that moment,
/// and fails the operation named in `failing`.
class FakeBrowser final : public BrowserControl {
public:
    FakeBrowser()
        : m_widget(new QWidget)
    {
    }
    ~FakeBrowser() override { delete m_widget; }

    QWidget *widget() override { return m_widget; }
    void navigate(const Text &address) override { record("navigate " + address); }
    void goHome() override { record("home"); }
    void stop() override { record("stop"); }
    void setOffline(bool offline) override { record(offline ? "offline" : "online"); }

    std::optional<std::string> failing; ///< the first word of the operation that fails
    std::vector<std::string> calls;

private:
    void record(const std::string &call)
    {
        const QWidget *window = m_widget ? m_widget->window() : nullptr;
        calls.push_back(call + (window && window->isVisible() ? " (shown)" : " (hidden)"));
        if (failing && call.rfind(*failing, 0) == 0)
            throw BrowserError("ブラウザの操作に失敗しました");
    }

    QPointer<QWidget> m_widget;
};

class BrowserTest : public Form1Test {
protected:
    BrowserTest()
        : BrowserTest(std::make_shared<RecordingDownload>())
    {
    }

    ~BrowserTest() override
    {
        form->setBrowserWindow(nullptr);
        form3.reset();
    }

    void makeBrowserWindow(std::shared_ptr<BrowserControl> control)
    {
        browser = std::move(control);
        form3 = std::make_unique<TForm3>(*form, Form3Services{browser, starter});
        form->setBrowserWindow(form3.get());
    }

    /// The state a successful fetch of `address` leaves.
    void fetched(const Text &address)
    {
        form->ComboBox1->appendItem(address);
        form->ComboBox1->setText(address);
        form->CurrentPage = address;
        form->Memo1->setText("<a href=x>");
        form->StatusBar1->setText(cp("ダウンロード終了"));
    }

    std::shared_ptr<RecordingDownload> download;
    std::shared_ptr<RecordingStarter> starter = std::make_shared<RecordingStarter>();
    std::shared_ptr<BrowserControl> browser;
    std::unique_ptr<TForm3> form3;

    /// With the real download service.
    explicit BrowserTest(std::nullptr_t)
        : Form1Test(nullptr)
    {
    }

private:
    explicit BrowserTest(std::shared_ptr<RecordingDownload> recording)
        : Form1Test(recording)
        , download(std::move(recording))
    {
    }
};

/// With a real web engine: records the loads its view finishes.
class EngineTest : public BrowserTest {
protected:
    /// The engine's view, once there is one.
    virtual QWebEngineView *engineView() const = 0;

    /// Starts recording the loads of the engine's view once it is there; false if it never comes.
    bool watchLoads()
    {
        if (!waitFor([&] { return engineView() != nullptr; }))
            return false;
        if (!m_watching) {
            m_watching = true;
            QWebEngineView *view = engineView();
            QObject::connect(view, &QWebEngineView::loadFinished, form.get(),
                             [this, view](bool ok) { loads.emplace_back(browserUrlText(view->url()), ok); });
        }
        return true;
    }

    /// Waits until the view has finished loading `address`; false on time-out or a failed load.
    bool loaded(const Text &address)
    {
        return watchLoads() && waitFor([&] {
                   return std::find(loads.begin(), loads.end(), std::pair{address, true}) != loads.end();
               });
    }

    std::vector<std::pair<Text, bool>> loads;

private:
    bool m_watching = false;
};

/// With the real web engine; its home page is a page of the loopback server.
class RealBrowserTest : public EngineTest {
protected:
    RealBrowserTest()
    {
        server.setPage("/home.html", "<html><body>home</body></html>");
        auto control = std::make_shared<WebEngineBrowserControl>(
            WebEngineBrowserOptions{QUrl::fromEncoded(QByteArray::fromStdString(url("/home.html")))});
        engine = control.get();
        makeBrowserWindow(std::move(control));
        QObject::connect(engine, &BrowserControl::beforeNavigate, form.get(),
                         [this](const QUrl &address) { reported.push_back(browserUrlText(address)); });
    }

    QWebEngineView *engineView() const override { return engine->view(); }

    bool reportedAddress(const Text &address)
    {
        return std::find(reported.begin(), reported.end(), address) != reported.end();
    }

    WebEngineBrowserControl *engine = nullptr;
    std::vector<Text> reported;
};

// --- Without the engine ---

TEST(BrowserUrlTest, EncodesSpacesAndHighBytesOnly)
{
    const Text address = "http://h/\x93\xfa\x96\x7b a.html?q=%3F&r=~#f";
    EXPECT_EQ(browserUrl(address).toEncoded(), QByteArray("http://h/%93%FA%96%7B%20a.html?q=%3F&r=~#f"));
    EXPECT_EQ(browserUrlText(browserUrl(address)), "http://h/%93%FA%96%7B%20a.html?q=%3F&r=~#f");
    // Encoded letters, digits and "-._~" are the same address; they read decoded.
    EXPECT_EQ(browserUrlText(browserUrl("http://h/%41%7e")), "http://h/A~");
    EXPECT_EQ(browserUrlText(browserUrl("about:blank")), "about:blank");
    EXPECT_EQ(browserUrlText(QUrl()), "");
}

TEST_F(BrowserTest, WindowAtItsFirstPlaceAndNoEngineUntilFirstUse)
{
    auto control = std::make_shared<WebEngineBrowserControl>();
    WebEngineBrowserControl *engine = control.get();
    makeBrowserWindow(std::move(control));

    EXPECT_FALSE(form3->isVisible());
    EXPECT_EQ(form3->windowTitle(), QStringLiteral("Form3"));
    EXPECT_EQ(form3->font(), form->font());
    EXPECT_EQ(form3->WebBrowser1->widget(), form3->centralWidget());
    // "Tips" first, as it always was; then the session's own menu.
    ASSERT_EQ(form3->MainMenu1->actions().size(), 2);
    EXPECT_EQ(form3->MainMenu1->actions().front()->menu(), form3->ips1);
    EXPECT_EQ(form3->MainMenu1->actions().back()->menu(), form3->SessionMenu);
    EXPECT_EQ(form3->SessionMenu->actions(), QList<QAction *>{form3->ClearSessionItem});
    EXPECT_EQ(form3->ClearSessionItem->text(), QStringLiteral("クッキーとキャッシュを消去"));
    EXPECT_EQ(form3->ips1->title(), QStringLiteral("Tips"));
    ASSERT_EQ(form3->ips1->actions().size(), 1);
    EXPECT_EQ(form3->ips1->actions().front(), form3->N1);
    EXPECT_EQ(form3->N1->text(), QStringLiteral("ショートカットキー"));

    form3->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form3.get()));
    EXPECT_EQ(form3->pos(), QPoint(204, 197));
    EXPECT_EQ(form3->centralWidget()->size(), QSize(688, 418));
    form3->hide();

    // Made, shown and hidden, the window has not started the engine.
    EXPECT_EQ(engine->view(), nullptr);
    EXPECT_EQ(form3->findChild<QWebEngineView *>(), nullptr);
}

TEST_F(BrowserTest, DefaultControlLoadsNoEngineUntilFirstUse)
{
    form3 = std::make_unique<TForm3>(*form);
    form->setBrowserWindow(form3.get());
    auto *lazy = qobject_cast<LazyBrowserControl *>(form3->WebBrowser1);
    ASSERT_NE(lazy, nullptr);
    EXPECT_EQ(lazy->widget(), form3->centralWidget());

    form3->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form3.get()));
    form3->hide();
    lazy->setOffline(true);
    lazy->stop();
    EXPECT_EQ(lazy->engine(), nullptr);
    EXPECT_EQ(form3->findChild<QWebEngineView *>(), nullptr);
}

// The engine's library missing: checking the box shows the window, then the
// error; the box stays checked. Unchecking hides the window and fails the same way.
TEST_F(BrowserTest, MissingEngineLibraryIsReportedAndLeavesTheStepsMade)
{
    auto lazy = std::make_shared<LazyBrowserControl>(
        QString::fromStdString(workDir.file("no-such-dir/liblinkgrab_webengine.so")));
    LazyBrowserControl &control = *lazy;
    makeBrowserWindow(std::move(lazy));
    fetched("http://h/a");

    form->CheckBox3->click();
    ASSERT_EQ(messageBox->errors.size(), 1);
    EXPECT_TRUE(messageBox->errors.front().startsWith(
        QStringLiteral("ブラウザを読み込めません (cannot load the web browser): ")))
        << messageBox->errors.front().toStdString();
    EXPECT_TRUE(messageBox->errors.front().contains(QStringLiteral("no-such-dir")));
    EXPECT_TRUE(form->CheckBox3->isChecked());
    EXPECT_TRUE(form3->isVisible());
    EXPECT_EQ(control.engine(), nullptr);

    form->CheckBox3->click();
    EXPECT_EQ(messageBox->errors.size(), 2) << "stop() passes, the blank page fails";
    EXPECT_FALSE(form->CheckBox3->isChecked());
    EXPECT_FALSE(form3->isVisible());
    EXPECT_EQ(history(), std::vector<Text>{"http://h/a"});
}

// A download named like the help text lands in the working folder; the help
// command still opens the program's own copy (here the source tree's: the
// tests run from the build folder).
TEST_F(BrowserTest, HelpCommandStartsTheTextEditorOnTheProgramsOwnHelpText)
{
    const std::string downloaded = "server's bytes, not the help text";
    writeFile(workDir.file("ブラウザの説明"), downloaded);
    makeBrowserWindow(std::make_shared<FakeBrowser>());
    form3->N1->trigger();

    ASSERT_EQ(starter->calls.size(), 1u);
    EXPECT_EQ(starter->calls.front().first, QStringLiteral("xdg-open"));
    ASSERT_EQ(starter->calls.front().second.size(), 1);
    const QFileInfo opened(starter->calls.front().second.front());
    EXPECT_TRUE(opened.isAbsolute());
    EXPECT_EQ(opened.fileName(), QStringLiteral("ブラウザの説明"));
    EXPECT_NE(opened.canonicalFilePath(),
              QFileInfo(QString::fromStdString(workDir.file("ブラウザの説明"))).canonicalFilePath());
    const std::string text = readFile(opened.absoluteFilePath().toStdString());
    EXPECT_EQ(text.rfind("ブラウザの説明\n", 0), 0u) << text.substr(0, 40);
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

// The first folder holding the help text as a file wins; with none, the bare
// name sends the editor to the working folder.
TEST(HelpTextFileTest, FirstFolderThatHoldsItWins)
{
    const QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString installed = root.filePath(QStringLiteral("prefix/share/linkgrab"));
    const QString source = root.filePath(QStringLiteral("src/data"));
    const QString name = QStringLiteral("ブラウザの説明");
    struct Case {
        const char *what;
        bool installedFile;
        bool installedDirectory; ///< a folder of that name instead of the file
        bool sourceFile;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"both", true, false, true, installed + '/' + name},
        {"installed only", true, false, false, installed + '/' + name},
        {"source only", false, false, true, source + '/' + name},
        {"a folder of that name is no help text", false, true, true, source + '/' + name},
        {"neither: the working folder", false, false, false, name},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(root.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(installed));
        ASSERT_TRUE(QDir().mkpath(source));
        if (c.installedFile)
            writeFile((installed + '/' + name).toStdString(), "installed");
        if (c.installedDirectory) {
            ASSERT_TRUE(QDir(installed).mkdir(name));
        }
        if (c.sourceFile)
            writeFile((source + '/' + name).toStdString(), "source");
        EXPECT_EQ(helpTextFile({installed, source}), c.expected);
    }
    EXPECT_EQ(helpTextFile({}), name);
}

TEST_F(BrowserTest, CheckBoxDrivesTheBrowserInOrder)
{
    auto fake = std::make_shared<FakeBrowser>();
    FakeBrowser &calls = *fake;
    makeBrowserWindow(std::move(fake));

    form->CheckBox3->click();
    EXPECT_TRUE(form3->isVisible());
    form->CheckBox3->click();
    EXPECT_FALSE(form3->isVisible());
    EXPECT_EQ(calls.calls,
              (std::vector<std::string>{"online (hidden)", "home (shown)", "offline (shown)", "stop (hidden)",
                                        "navigate about:blank (hidden)"}));

    calls.calls.clear();
    form->CurrentPage = "http://h/\x93\xfa";
    form->CheckBox3->click();
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"online (hidden)", "navigate http://h/\x93\xfa (shown)"}));
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

// An error from the browser ends the handler: the steps made stay, the check box too.
TEST_F(BrowserTest, FailingBrowserLeavesTheStepsMade)
{
    auto fake = std::make_shared<FakeBrowser>();
    FakeBrowser &calls = *fake;
    makeBrowserWindow(std::move(fake));
    fetched("http://h/a");

    // A click on the check box each, with one operation failing.
    struct Step {
        const char *failing;
        std::vector<std::string> calls; ///< up to the failing one
        bool checked;
        bool shown;
    };
    const std::vector<Step> steps = {
        {"navigate", {"online (hidden)", "navigate http://h/a (shown)"}, true, true},
        {"stop", {"offline (shown)", "stop (hidden)"}, false, false},
        {"online", {"online (hidden)"}, true, false}, // the failure came before the window was shown
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].failing);
        calls.calls.clear();
        calls.failing = steps[i].failing;
        form->CheckBox3->click();
        EXPECT_EQ(messageBox->errors,
                  QStringList(static_cast<qsizetype>(i + 1), QStringLiteral("ブラウザの操作に失敗しました")));
        EXPECT_EQ(form->CheckBox3->isChecked(), steps[i].checked);
        EXPECT_EQ(form3->isVisible(), steps[i].shown);
        EXPECT_EQ(calls.calls, steps[i].calls);
    }

    calls.failing.reset();
    form->CheckBox3->click();
    calls.calls.clear();
    form->CurrentPage.clear();
    calls.failing = "home";
    form->CheckBox3->click();
    EXPECT_EQ(messageBox->errors.size(), 4);
    EXPECT_TRUE(form3->isVisible());
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"online (hidden)", "home (shown)"}));
    EXPECT_EQ(history(), std::vector<Text>{"http://h/a"});
}

// The engine does not report "about:blank" nor navigations of a hidden
// window; a fake shows the handler's rules for them.
TEST_F(BrowserTest, BeforeNavigateRules)
{
    auto fake = std::make_shared<FakeBrowser>();
    BrowserControl &control = *fake;
    makeBrowserWindow(std::move(fake));
    fetched("http://h/a");
    const Text typed = "http://h/\x93\xfa";
    form->ComboBox1->setText(typed);
    ASSERT_FALSE(form3->isVisible());

    struct Step {
        const char *what;
        QUrl reported;
        std::vector<Text> history; ///< after the step
        Text addressBox;
    };
    const std::vector<Step> steps = {
        {"about:blank: nothing", QUrl(QStringLiteral("about:blank")), {"http://h/a"}, typed},
        {"letter case counts", QUrl(QStringLiteral("http://h/A")), {"http://h/a", "http://h/A"}, "http://h/A"},
        {"equal to the address box: nothing",
         QUrl(QStringLiteral("http://h/A")),
         {"http://h/a", "http://h/A"},
         "http://h/A"},
        {"in the engine's encoded form",
         QUrl::fromEncoded("http://h/%93%FA"),
         {"http://h/a", "http://h/A", "http://h/%93%FA"},
         "http://h/%93%FA"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        emit control.beforeNavigate(step.reported);
        EXPECT_EQ(history(), step.history);
        EXPECT_EQ(form->ComboBox1->text(), step.addressBox);
    }

    EXPECT_EQ(form->CurrentPage, "http://h/a");
    EXPECT_EQ(form->Memo1->text(), "<a href=x>");
    EXPECT_EQ(form->StatusBar1->text(), cp("ダウンロード終了"));
    EXPECT_TRUE(download->calls.empty());
}

// --- With the real engine ---

TEST_F(RealBrowserTest, ShowsTheCurrentPageAndFollowsItsNavigationsWithoutFetching)
{
    server.setPage("/a.html", "<html><body><a id='next' href='/b.html'>next</a></body></html>");
    server.setPage("/b.html", "<html><body><iframe src='/frame.html'></iframe></body></html>");
    server.setPage("/frame.html", "<html><body>frame</body></html>");
    const Text a = url("/a.html");
    fetched(a);
    const Text source = form->Memo1->text();

    form->CheckBox3->click();
    EXPECT_TRUE(form3->isVisible());
    ASSERT_TRUE(loaded(a));
    EXPECT_TRUE(reportedAddress(a));
    EXPECT_EQ(history(), std::vector<Text>{a}) << "reported exactly as the address box holds it";
    EXPECT_EQ(form->ComboBox1->text(), a);

    // A link followed inside the browser, to a page with a frame.
    engine->view()->page()->runJavaScript(QStringLiteral("document.getElementById('next').click();"));
    ASSERT_TRUE(waitFor([&] { return history().size() >= 3; }));
    EXPECT_EQ(history(), (std::vector<Text>{a, url("/b.html"), url("/frame.html")}));
    EXPECT_EQ(form->ComboBox1->text(), url("/frame.html")) << "the address box ends with the last one";

    EXPECT_TRUE(download->calls.empty()) << "nothing is fetched";
    EXPECT_FALSE(fileBytes(workDir.file("NowPage.tmp")).has_value());
    EXPECT_EQ(form->CurrentPage, a);
    EXPECT_EQ(form->Memo1->text(), source);
    EXPECT_EQ(form->StatusBar1->text(), cp("ダウンロード終了"));
    EXPECT_EQ(form->BackSteps, 0);
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

TEST_F(RealBrowserTest, UncheckingAndClosingHideTheWindowAndLeaveTheAddressBoxAlone)
{
    server.setPage("/a.html", "<html><body>a</body></html>");
    const Text a = url("/a.html");
    fetched(a);
    form->CheckBox3->click();
    ASSERT_TRUE(loaded(a));

    form->CheckBox3->click();
    EXPECT_FALSE(form3->isVisible());
    ASSERT_TRUE(loaded("about:blank"));
    EXPECT_EQ(history(), std::vector<Text>{a});
    EXPECT_EQ(form->ComboBox1->text(), a);

    // Typed but not fetched: checking again puts the page's address back, and appends it.
    const Text typed = url("/typed.html");
    form->ComboBox1->setText(typed);
    loads.clear();
    form->CheckBox3->click();
    ASSERT_TRUE(loaded(a));
    EXPECT_EQ(history(), (std::vector<Text>{a, a}));
    EXPECT_EQ(form->ComboBox1->text(), a);

    // Closing the window unchecks the box, which hides the window and blanks the browser.
    const QPointer<TForm3> window = form3.get();
    loads.clear();
    EXPECT_TRUE(form3->close());
    EXPECT_FALSE(form->CheckBox3->isChecked());
    EXPECT_FALSE(form3->isVisible());
    ASSERT_TRUE(loaded("about:blank"));
    EXPECT_FALSE(window.isNull()) << "the window lives on";
    EXPECT_EQ(history(), (std::vector<Text>{a, a}));
    EXPECT_EQ(form->ComboBox1->text(), a);
    EXPECT_TRUE(download->calls.empty());
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

// Each checking navigates afresh; an address the engine reports in another form
// than the address box holds is appended in that form.
TEST_F(RealBrowserTest, CheckingGoesHomeBeforeAnyFetchAndReportsAddressesAsTheEngineGivesThem)
{
    const Text home = url("/home.html");
    form->CheckBox3->click();
    ASSERT_TRUE(loaded(home));
    EXPECT_EQ(history(), std::vector<Text>{home});
    EXPECT_EQ(form->ComboBox1->text(), home);
    form->CheckBox3->click();
    ASSERT_TRUE(loaded("about:blank"));

    struct Case {
        const char *what;
        std::string path; ///< served
        Text page;        ///< the current page and the address box
        Text reported;
    };
    const std::vector<Case> cases = {
        {"an address without a path comes back with \"/\"", "/", url(""), url("/")},
        {"bytes of 0x80 and above come back percent-encoded, as they were sent", "/\x93\xfa.html",
         url("/\x93\xfa.html"), url("/%93%FA.html")},
    };
    std::vector<Text> expected = {home};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.setPage(c.path, "<html><body>page</body></html>");
        form->CurrentPage = c.page;
        form->ComboBox1->setText(c.page);
        loads.clear();
        form->CheckBox3->click();
        ASSERT_TRUE(loaded(c.reported));
        expected.push_back(c.reported);
        EXPECT_EQ(history(), expected);
        EXPECT_EQ(form->ComboBox1->text(), c.reported);
        form->CheckBox3->click();
        ASSERT_TRUE(loaded("about:blank"));
    }
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

TEST_F(RealBrowserTest, KeysTheBrowserLeavesReachTheMainWindow)
{
    // The page keeps F10 for itself.
    server.setPage("/a.html",
                   "<html><body><p>a</p><script>document.addEventListener('keydown', e => {"
                   " if (e.key === 'F10') e.preventDefault(); });</script></body></html>");
    const Text a = url("/a.html");
    fetched(a);
    form->show();
    form->CheckBox3->click();
    ASSERT_TRUE(loaded(a));

    form3->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form3.get()));
    QWidget *view = engine->view()->focusProxy() ? engine->view()->focusProxy() : engine->view();
    view->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == view; }));

    // Ctrl+A the browser keeps for itself: it selects the page, not the source pane.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    // Asked again each time the answer before has come, until it is the page's text.
    std::optional<QString> selection;
    bool asking = false;
    ASSERT_TRUE(waitFor([&] {
        if (selection && selection->trimmed() == QStringLiteral("a"))
            return true;
        if (!asking) {
            asking = true;
            engine->view()->page()->runJavaScript(QStringLiteral("window.getSelection().toString()"),
                                                  [&](const QVariant &result) {
                                                      selection = result.toString();
                                                      asking = false;
                                                  });
        }
        return false;
    }));
    EXPECT_FALSE(form->Memo1->isWholeTextSelected());

    // F9 the page does not use: it comes back from the engine to the main
    // window's Get. F10, pressed before it, the page keeps: no Back.
    QTest::keyClick(view, Qt::Key_F10);
    QTest::keyClick(view, Qt::Key_F9);
    ASSERT_TRUE(waitFor([&] { return !download->calls.empty(); }));
    EXPECT_EQ(form->BackSteps, 0);

    using Call = std::pair<Text, Text>;
    EXPECT_EQ(download->calls, (std::vector<Call>{{a, "NowPage.tmp"}}));
    EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

TEST_F(RealBrowserTest, OfflineBlocksNetworkLoads)
{
    server.setPage("/a.html", "<html><body>a</body></html>");
    const Text a = url("/a.html");
    const int before = server.requestCount();

    engine->setOffline(true);
    engine->navigate(a);
    ASSERT_TRUE(watchLoads());
    ASSERT_TRUE(waitFor([&] { return !loads.empty(); }));
    EXPECT_FALSE(loads.back().second) << "the load fails offline";
    EXPECT_EQ(server.requestCount(), before) << "no request reached the server";
    EXPECT_TRUE(reportedAddress(a)) << "the navigation is still reported";

    engine->setOffline(false);
    loads.clear();
    engine->navigate(a);
    ASSERT_TRUE(loaded(a));
    EXPECT_GT(server.requestCount(), before);
}

/// Stands in for the desktop's handlers of `schemes`: records each address that
/// would have been handed to another program.
class DesktopHandlers final : public QObject {
    Q_OBJECT

public:
    explicit DesktopHandlers(QStringList schemes)
        : m_schemes(std::move(schemes))
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~DesktopHandlers() override
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    std::vector<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.push_back(url); }

private:
    QStringList m_schemes;
};

// A click on a link of another scheme than http, https, ftp and about starts
// nothing and goes nowhere; links of those schemes still feed the history.
TEST_F(RealBrowserTest, LinksOfOtherSchemesOpenNothingAndAreNotReported)
{
    DesktopHandlers desktop({QStringLiteral("x-example"), QStringLiteral("mailto"), QStringLiteral("file"),
                             QStringLiteral("ftps"), QStringLiteral("tel")});
    LoopbackServer redirects;
    std::atomic<int> redirected{0};
    redirects.server().Get("/to-external", [&redirected](const httplib::Request &, httplib::Response &response) {
        ++redirected;
        response.status = 302;
        response.set_header("Location", "x-example:redirected");
    });
    redirects.start();

    struct Case {
        const char *what;
        std::string link;
        std::string refused; ///< the address that must be neither opened nor reported
        bool loads = false;  ///< the click starts a load (which the redirect then ends)
    };
    const std::vector<Case> cases = {
        {"unknown scheme", "x-example:open-me", "x-example:open-me"},
        {"mail", "mailto:someone@example.invalid", "mailto:someone@example.invalid"},
        {"telephone", "tel:+10000000000", "tel:+10000000000"},
        {"local file", "file:///etc/hostname", "file:///etc/hostname"},
        {"ftps, which the engine cannot load", "ftps://127.0.0.1:1/x", "ftps://127.0.0.1:1/x"},
        {"redirect to an unknown scheme", redirects.url("/to-external"), "x-example:redirected", true},
    };
    const QString block = QStringLiteral("position:absolute;left:0;width:400px;height:120px;display:block;");
    form3->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form3.get()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(i);
        server.setPage("/after" + n + ".html", "<html><body>after</body></html>");
        server.setPage("/case" + n + ".html",
                       "<html><body style='margin:0'>"
                       // The page's sign that it has taken a click, given in a
                       // task after the click's own, its navigation included.
                       "<script>addEventListener('click', e => setTimeout(() => "
                       "document.title = 'took ' + e.target.textContent))</script>"
                       "<a href='"
                           + c.link + "' style='top:0;" + block.toStdString()
                           + "'>out</a>"
                             "<a href='/after"
                           + n + ".html' style='top:200px;" + block.toStdString() + "'>after</a></body></html>");
        loads.clear();
        engine->navigate(url("/case" + n + ".html"));
        ASSERT_TRUE(loaded(url("/case" + n + ".html")));
        QWidget *view = engine->view()->focusProxy() ? engine->view()->focusProxy() : engine->view();

        // Real clicks: a link followed by the user may go to the desktop, a script's may not.
        const int redirectedBefore = redirected;
        const std::size_t loadsBefore = loads.size();
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(50, 50));
        ASSERT_TRUE(waitFor([&] { return engine->view()->title() == QStringLiteral("took out"); }));
        if (c.loads) {
            // Its load ends (refused at the redirect) before the next click.
            ASSERT_TRUE(waitFor([&] { return redirected > redirectedBefore && loads.size() > loadsBefore; }));
        }
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(50, 250));
        ASSERT_TRUE(loaded(url("/after" + n + ".html"))) << "the http link after it is followed";
        // What the engine posted while following the links has been handled.
        for (int round = 0; round < 2; ++round) {
            bool handled = false;
            QMetaObject::invokeMethod(
                form.get(), [&handled] { handled = true; }, Qt::QueuedConnection);
            ASSERT_TRUE(waitFor([&handled] { return handled; }));
        }

        EXPECT_TRUE(desktop.opened.empty()) << desktop.opened.front().toString().toStdString();
        EXPECT_FALSE(reportedAddress(c.refused));
        EXPECT_EQ(history().back(), url("/after" + n + ".html"));
        desktop.opened.clear();
    }
    const std::vector<Text> entries = history();
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const Text &entry) {
        return entry.rfind("http://", 0) != 0;
    })) << "only the pages' own http addresses joined the history";
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

} // namespace

namespace {

/// The default control: the engine's library found in the build's folder and loaded on first use.
class LazyRealBrowserTest : public EngineTest {
protected:
    LazyRealBrowserTest()
    {
        server.setPage("/home.html", "<html><body>home</body></html>");
        auto control = std::make_shared<LazyBrowserControl>(
            QString::fromLatin1(LazyBrowserControl::kDefaultLibrary),
            WebEngineBrowserOptions{QUrl::fromEncoded(QByteArray::fromStdString(url("/home.html")))});
        lazy = control.get();
        makeBrowserWindow(std::move(control));
    }

    QWebEngineView *engineView() const override
    {
        auto *engine = qobject_cast<WebEngineBrowserControl *>(lazy->engine());
        return engine ? engine->view() : nullptr;
    }

    LazyBrowserControl *lazy = nullptr;
};

TEST_F(LazyRealBrowserTest, LoadsTheEngineOnFirstUseAndForwardsEverything)
{
    server.setPage("/a.html", "<html><body><a id='next' href='/b.html'>next</a></body></html>");
    server.setPage("/b.html", "<html><body>b</body></html>");
    const Text a = url("/a.html");
    const int before = server.requestCount();

    // Offline and stopped before the engine is there: it starts offline.
    lazy->setOffline(true);
    lazy->stop();
    ASSERT_EQ(lazy->engine(), nullptr);
    lazy->navigate(a);
    auto *engine = qobject_cast<WebEngineBrowserControl *>(lazy->engine());
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(lazy->widget()->isAncestorOf(engine->widget()));
    ASSERT_TRUE(waitFor([&] { return engine->view() != nullptr; }));
    EXPECT_TRUE(lazy->widget()->isAncestorOf(engine->view()));
    ASSERT_TRUE(watchLoads());
    ASSERT_TRUE(waitFor([&] { return !loads.empty(); }));
    EXPECT_FALSE(loads.back().second) << "the load fails offline";
    EXPECT_EQ(server.requestCount(), before);
    EXPECT_EQ(history(), std::vector<Text>{a}) << "the navigation is still reported";

    // Through the window: online, the page and a link followed in it.
    form->CurrentPage = a;
    loads.clear();
    form->CheckBox3->click();
    ASSERT_TRUE(loaded(a));
    EXPECT_GT(server.requestCount(), before);
    engine->view()->page()->runJavaScript(QStringLiteral("document.getElementById('next').click();"));
    ASSERT_TRUE(loaded(url("/b.html")));
    EXPECT_EQ(history(), (std::vector<Text>{a, url("/b.html")}));
    EXPECT_EQ(lazy->engine(), engine) << "loaded once";

    // Home, through the control's options.
    loads.clear();
    lazy->goHome();
    ASSERT_TRUE(loaded(url("/home.html")));
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

TEST_F(LazyRealBrowserTest, TheWindowOwnsTheBrowserWidgetAndTheControlMayOutliveIt)
{
    lazy->navigate(url("/home.html"));
    ASSERT_TRUE(loaded(url("/home.html")));
    auto *engine = qobject_cast<WebEngineBrowserControl *>(lazy->engine());
    const QPointer<QWidget> widget = lazy->widget();
    const QPointer<QWebEngineView> view = engine->view();
    EXPECT_EQ(form3->centralWidget(), widget.data());

    // The window goes first: its child, the widget, goes with it, the engine's
    // view inside; the control (still held here) is left with none.
    form->setBrowserWindow(nullptr);
    form3.reset();
    EXPECT_TRUE(widget.isNull());
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(lazy->widget(), nullptr);
    EXPECT_EQ(engine->view(), nullptr);
}

TEST(BrowserWidgetOwnership, NeverEmbeddedTheControlDeletesIt)
{
    auto control = std::make_unique<LazyBrowserControl>();
    const QPointer<QWidget> widget = control->widget();
    ASSERT_FALSE(widget.isNull());
    control.reset();
    EXPECT_TRUE(widget.isNull());
}

} // namespace

namespace {

/// A command of the main window with the real download service, whose transfer
/// waits in a local event loop: pages come from a server on which a request for
/// "/gate/NAME" is answered only after `whileAnswering(NAME)` has run on the
/// GUI thread and `answerWhen()` holds, so that whatever it starts happens while
/// the command is still under way.
class CommandRunningTest : public BrowserTest {
protected:
    CommandRunningTest()
        : BrowserTest(nullptr)
    {
        pages.server().Get(R"(/gate/(.*))", [this](const httplib::Request &request, httplib::Response &response) {
            const std::string name = request.matches[1];
            auto ran = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(
                form.get(),
                [this, name, ran] {
                    if (whileAnswering)
                        whileAnswering(name);
                    *ran = true;
                },
                Qt::QueuedConnection);
            for (int i = 0; i < 2000 && !(*ran && (!answerWhen || answerWhen())); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            response.set_content("<a href=\"l\">" + name, "text/html");
        });
        pages.server().Get("/x.html", [this](const httplib::Request &, httplib::Response &response) {
            xRequested = true;
            response.set_content("<html><body>x</body></html>", "text/html");
        });
        pages.setPage("/a.html", "<a href=\"a\">");
        pages.setPage("/c.html", "<html><body><a id='next' href='/x.html'>next</a></body></html>");
        pages.start();
        // Every change of the history, in order: "+entry" appended, "-entry" deleted.
        QAbstractItemModel *model = form->ComboBox1->model();
        QObject::connect(
            model, &QAbstractItemModel::rowsInserted, form.get(),
            [this](const QModelIndex &, int first, int) { changes.push_back("+" + form->ComboBox1->item(first)); });
        QObject::connect(
            model, &QAbstractItemModel::rowsAboutToBeRemoved, form.get(),
            [this](const QModelIndex &, int first, int) { changes.push_back("-" + form->ComboBox1->item(first)); });
    }

    Text page(const std::string &path) const { return pages.url(path); }

    LoopbackServer pages;
    std::function<void(const std::string &)> whileAnswering;
    std::function<bool()> answerWhen;
    std::atomic<bool> xRequested = false;
    std::vector<Text> changes;
};

/// With the real web engine (which the sanitizer runs leave out, by this name).
class RealBrowserCommandTest : public CommandRunningTest {};

// The browser navigates while Back's fetch is under way: Back deletes the entry
// its own fetch appended, and the navigation joins the history after it.
TEST_F(RealBrowserCommandTest, ANavigationDuringBackJoinsTheHistoryAfterBackHasEnded)
{
    server.setPage("/home.html", "home");
    auto control = std::make_shared<WebEngineBrowserControl>();
    WebEngineBrowserControl *engine = control.get();
    makeBrowserWindow(std::move(control));
    const Text A = page("/a.html"), B = page("/gate/b"), C = page("/c.html"), X = page("/x.html");
    get(A);
    get(B);
    get(C);
    ASSERT_EQ(history(), (std::vector<Text>{A, B, C}));

    form->CheckBox3->click();
    ASSERT_TRUE(waitFor([&] {
        return engine->view() && !engine->view()->page()->isLoading() && browserUrlText(engine->view()->url()) == C;
    }));
    ASSERT_TRUE(waitFor([&] {
        std::optional<bool> ready;
        engine->view()->page()->runJavaScript(QStringLiteral("document.getElementById('next') !== null"),
                                              [&](const QVariant &result) { ready = result.toBool(); });
        return waitFor([&] { return ready.has_value(); }) && *ready;
    }));
    changes.clear();

    // Back's fetch of B clicks the link in the browser and is answered once the
    // browser's own request for X has reached the server.
    whileAnswering = [&](const std::string &) {
        engine->view()->page()->runJavaScript(QStringLiteral("document.getElementById('next').click();"));
    };
    answerWhen = [&] { return xRequested.load(); };
    form->Button3->click();

    EXPECT_TRUE(xRequested);
    EXPECT_EQ(form->CurrentPage, B);
    EXPECT_EQ(changes, (std::vector<Text>{"+" + B, "-" + B, "+" + X})) << "Back's own entry goes; X comes after";
    EXPECT_EQ(history(), (std::vector<Text>{A, B, C, X}));
    EXPECT_EQ(form->ComboBox1->text(), X);
    EXPECT_EQ(form->BackSteps, 1);
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

// Navigations during a download command arrive after it, in their order: the
// command's last step (the address box back to the current page) comes first.
TEST_F(CommandRunningTest, NavigationsDuringADownloadArriveAfterItInTheirOrder)
{
    auto fake = std::make_shared<FakeBrowser>();
    FakeBrowser *browserControl = fake.get();
    makeBrowserWindow(std::move(fake));
    pages.setPage("/list.html", "<a href=\"gate/one\"><a href=\"gate/two\">");
    const Text list = page("/list.html");
    get(list);
    ASSERT_EQ(links(), (std::vector<Text>{"gate/one", "gate/two"}));
    select({"gate/one", "gate/two"});
    changes.clear();

    std::vector<Text> seenInTheBox;
    whileAnswering = [&](const std::string &name) {
        emit browserControl->beforeNavigate(QUrl(QString::fromStdString(page("/nav-" + name))));
        seenInTheBox.push_back(form->ComboBox1->text());
    };
    form->N1->trigger();

    EXPECT_EQ(fileBytes(workDir.file("one")), "<a href=\"l\">one");
    EXPECT_EQ(fileBytes(workDir.file("two")), "<a href=\"l\">two");
    EXPECT_EQ(seenInTheBox, (std::vector<Text>{page("/gate/one"), page("/gate/two")}))
        << "the command's own address box, untouched while it runs";
    EXPECT_EQ(changes, (std::vector<Text>{"+" + page("/nav-one"), "+" + page("/nav-two")}));
    EXPECT_EQ(history(), (std::vector<Text>{list, page("/nav-one"), page("/nav-two")}));
    EXPECT_EQ(form->ComboBox1->text(), page("/nav-two"));
    EXPECT_TRUE(messageBox->informed.isEmpty());
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

// Outside a command a notification acts at once; a handler's error is shown
// and the notifications waiting behind it still come.
TEST_F(CommandRunningTest, NotificationsOutsideACommandActAtOnce)
{
    auto fake = std::make_shared<FakeBrowser>();
    FakeBrowser *browserControl = fake.get();
    makeBrowserWindow(std::move(fake));
    emit browserControl->beforeNavigate(QUrl(QString::fromStdString(page("/now"))));
    EXPECT_EQ(history(), std::vector<Text>{page("/now")});
    EXPECT_EQ(form->ComboBox1->text(), page("/now"));

    // A failing handler queues two notifications: both come, in order, after its error.
    form->handlerGuard().run([&] {
        emit browserControl->beforeNavigate(QUrl(QString::fromStdString(page("/first"))));
        emit browserControl->beforeNavigate(QUrl(QString::fromStdString(page("/second"))));
        EXPECT_EQ(history(), std::vector<Text>{page("/now")}) << "nothing yet";
        throw UserFacingError("broke");
    });
    EXPECT_EQ(messageBox->errors, QStringList{QStringLiteral("broke")});
    EXPECT_EQ(history(), (std::vector<Text>{page("/now"), page("/first"), page("/second")}));
}

} // namespace

#include "browser_test.moc"

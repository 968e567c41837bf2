// SPDX-License-Identifier: MIT
// The browser window: the check box "ブラウザの表示" drives it, and its
// navigations feed the address box and the history without a fetch. The real
// web engine loads pages from the loopback server; fakes stand in only for a
// browser that fails, the order of calls, and the process start.
#include "form1fixture.h"
#include "support/files.h"

#include "platform/browsercontrol.h"
#include "platform/downloadservice.h"
#include "platform/processstarter.h"
#include "platform/webengine/webenginebrowsercontrol.h"
#include "ui/Unit3.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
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
    int download(const Text &address, const Text &fileName) override
    {
        calls.emplace_back(address, fileName);
        return kDownloadFileError;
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

private:
    explicit BrowserTest(std::shared_ptr<RecordingDownload> recording)
        : Form1Test(recording)
        , download(std::move(recording))
    {
    }
};

/// With the real web engine; its home page is a page of the loopback server.
class RealBrowserTest : public BrowserTest {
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

    /// Waits until the view has finished loading `address`; false on time-out or a failed load.
    bool loaded(const Text &address)
    {
        if (!waitFor([&] { return engine->view() != nullptr; }))
            return false;
        watchLoads();
        return waitFor([&] {
            return std::find(loads.begin(), loads.end(), std::pair{address, true}) != loads.end();
        });
    }

    bool reportedAddress(const Text &address)
    {
        return std::find(reported.begin(), reported.end(), address) != reported.end();
    }

    void watchLoads()
    {
        if (m_watching)
            return;
        m_watching = true;
        QWebEngineView *view = engine->view();
        QObject::connect(view, &QWebEngineView::loadFinished, form.get(), [this, view](bool ok) {
            loads.emplace_back(browserUrlText(view->url()), ok);
        });
    }

    WebEngineBrowserControl *engine = nullptr;
    std::vector<Text> reported;
    std::vector<std::pair<Text, bool>> loads;

private:
    bool m_watching = false;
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
    ASSERT_EQ(form3->MainMenu1->actions().size(), 1);
    EXPECT_EQ(form3->MainMenu1->actions().front()->menu(), form3->ips1);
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
    EXPECT_TRUE(messageBox->errors.front().startsWith(QStringLiteral("ブラウザを読み込めません (cannot load the web browser): ")))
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

TEST_F(BrowserTest, HelpCommandStartsTheTextEditorOnTheHelpText)
{
    makeBrowserWindow(std::make_shared<FakeBrowser>());
    form3->N1->trigger();
    using Call = std::pair<QString, QStringList>;
    EXPECT_EQ(starter->calls, (std::vector<Call>{{QStringLiteral("xdg-open"), {QStringLiteral("ブラウザの説明")}}}));
    EXPECT_TRUE(messageBox->errors.isEmpty());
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
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"online (hidden)", "home (shown)", "offline (shown)", "stop (hidden)",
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

    calls.failing = "navigate";
    form->CheckBox3->click();
    EXPECT_EQ(messageBox->errors, QStringList{QStringLiteral("ブラウザの操作に失敗しました")});
    EXPECT_TRUE(form->CheckBox3->isChecked());
    EXPECT_TRUE(form3->isVisible());
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"online (hidden)", "navigate http://h/a (shown)"}));

    calls.calls.clear();
    calls.failing = "stop";
    form->CheckBox3->click();
    EXPECT_EQ(messageBox->errors.size(), 2);
    EXPECT_FALSE(form->CheckBox3->isChecked());
    EXPECT_FALSE(form3->isVisible());
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"offline (shown)", "stop (hidden)"}));

    calls.calls.clear();
    calls.failing = "online";
    form->CheckBox3->click();
    EXPECT_EQ(messageBox->errors.size(), 3);
    EXPECT_TRUE(form->CheckBox3->isChecked());
    EXPECT_FALSE(form3->isVisible()) << "the failure came before the window was shown";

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

    emit control.beforeNavigate(QUrl(QStringLiteral("about:blank")));
    EXPECT_EQ(history(), std::vector<Text>{"http://h/a"});
    EXPECT_EQ(form->ComboBox1->text(), typed);

    emit control.beforeNavigate(QUrl(QStringLiteral("http://h/A")));
    EXPECT_EQ(history(), (std::vector<Text>{"http://h/a", "http://h/A"})) << "letter case counts";
    EXPECT_EQ(form->ComboBox1->text(), "http://h/A");

    emit control.beforeNavigate(QUrl(QStringLiteral("http://h/A")));
    EXPECT_EQ(history().size(), 2u) << "equal to the address box: nothing";

    emit control.beforeNavigate(QUrl::fromEncoded("http://h/%93%FA"));
    EXPECT_EQ(history().back(), "http://h/%93%FA");
    EXPECT_EQ(form->ComboBox1->text(), "http://h/%93%FA");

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

    // An address without a path comes back with "/".
    server.setPage("/", "<html><body>root</body></html>");
    form->CurrentPage = url("");
    form->ComboBox1->setText(url(""));
    loads.clear();
    form->CheckBox3->click();
    ASSERT_TRUE(loaded(url("/")));
    EXPECT_EQ(history(), (std::vector<Text>{home, url("/")}));
    EXPECT_EQ(form->ComboBox1->text(), url("/"));
    form->CheckBox3->click();
    ASSERT_TRUE(loaded("about:blank"));

    // Bytes of 0x80 and above come back percent-encoded, as they were sent.
    server.setPage("/\x93\xfa.html", "<html><body>nichi</body></html>");
    const Text nichi = url("/\x93\xfa.html");
    form->CurrentPage = nichi;
    form->ComboBox1->setText(nichi);
    loads.clear();
    form->CheckBox3->click();
    ASSERT_TRUE(loaded(url("/%93%FA.html")));
    EXPECT_EQ(history(), (std::vector<Text>{home, url("/"), url("/%93%FA.html")}));
    EXPECT_EQ(form->ComboBox1->text(), url("/%93%FA.html"));
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

TEST_F(RealBrowserTest, KeysTheBrowserLeavesReachTheMainWindow)
{
    // The page keeps F10 for itself.
    server.setPage("/a.html", "<html><body><p>a</p><script>document.addEventListener('keydown', e => {"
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
    std::optional<QString> selection;
    ASSERT_TRUE(waitFor([&] {
        engine->view()->page()->runJavaScript(QStringLiteral("window.getSelection().toString()"),
                                              [&](const QVariant &result) { selection = result.toString(); });
        QTest::qWait(50);
        return selection && selection->trimmed() == QStringLiteral("a");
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
    ASSERT_TRUE(waitFor([&] { return engine->view() != nullptr; }));
    watchLoads();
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

} // namespace

namespace {

/// The default control: the engine's library found along the run path and loaded on first use.
class LazyRealBrowserTest : public BrowserTest {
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

    /// Records the loads of the engine's view, once it is there; false if it never comes.
    bool watchLoads()
    {
        auto *engine = qobject_cast<WebEngineBrowserControl *>(lazy->engine());
        if (!engine || !waitFor([&] { return engine->view() != nullptr; }))
            return false;
        if (!m_watching) {
            m_watching = true;
            QWebEngineView *view = engine->view();
            QObject::connect(view, &QWebEngineView::loadFinished, form.get(), [this, view](bool ok) {
                loads.emplace_back(browserUrlText(view->url()), ok);
            });
        }
        return true;
    }

    /// Waits until the engine's view has finished loading `address`.
    bool loaded(const Text &address)
    {
        return watchLoads() &&
               waitFor([&] { return std::find(loads.begin(), loads.end(), std::pair{address, true}) != loads.end(); });
    }

    LazyBrowserControl *lazy = nullptr;
    std::vector<std::pair<Text, bool>> loads;

private:
    bool m_watching = false;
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

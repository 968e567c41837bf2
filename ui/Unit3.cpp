// SPDX-License-Identifier: MIT
#include "Unit3.h"

#include "Unit1.h"
#include "platform/browser/browsercontrol.h"
#include "platform/os/processstarter.h"
#include "platform/widgets/addressbox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>

namespace linkgrab {

namespace {

constexpr int kClientWidth = 688;
constexpr int kClientHeight = 418;

const QString kHelpFile = QStringLiteral("ブラウザの説明");

} // namespace

QStringList helpTextFolders()
{
    QStringList folders{QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                        + QStringLiteral(LINKGRAB_HELP_FROM_BIN))};
    folders.append(QStringLiteral(LINKGRAB_SOURCE_DATA_DIR));
    return folders;
}

QString helpTextFile(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QFileInfo file(QDir(folder), kHelpFile);
        if (!folder.isEmpty() && file.isFile())
            return file.absoluteFilePath();
    }
    return kHelpFile;
}

TForm3::TForm3(TForm1 &form1, Form3Services services, QWidget *parent)
    : QMainWindow(parent)
    , Form1(form1)
    , m_browser(services.browser ? std::move(services.browser) : std::make_shared<LazyBrowserControl>())
    , m_processStarter(services.processStarter ? std::move(services.processStarter)
                                               : std::make_shared<DetachedProcessStarter>())
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Form3"));
    setFont(Form1.font());

    WebBrowser1 = m_browser.get();
    setCentralWidget(WebBrowser1->widget());

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    ips1 = MainMenu1->addMenu(QStringLiteral("Tips"));
    ips1->setObjectName(QStringLiteral("ips1"));
    N1 = ips1->addAction(QStringLiteral("ショートカットキー"));
    N1->setObjectName(QStringLiteral("N1"));
    SessionMenu = MainMenu1->addMenu(QStringLiteral("セッション"));
    SessionMenu->setObjectName(QStringLiteral("SessionMenu"));
    ClearSessionItem = SessionMenu->addAction(QStringLiteral("クッキーとキャッシュを消去"));
    ClearSessionItem->setObjectName(QStringLiteral("ClearSessionItem"));

    const HandlerGuard &guard = Form1.handlerGuard();
    guard.bind(N1, &QAction::triggered, this, [this] { N1Click(N1); });
    guard.bind(ClearSessionItem, &QAction::triggered, this, [this] { ClearSessionClick(ClearSessionItem); });
    // The notification carries the address, which bind() would drop; the guard
    // still runs the handler. One that arrives while a command of the main
    // window runs (its transfer waits in a local event loop) waits for the
    // command to end, so that it never changes the history under the command.
    connect(WebBrowser1, &BrowserControl::beforeNavigate, this, [this](const QUrl &url) {
        Form1.handlerGuard().runWhenNoHandlerRuns([window = QPointer<TForm3>(this), url] {
            if (window)
                window->WebBrowser1BeforeNavigate2(window->WebBrowser1, url);
        });
    });

    move(204, 197);
    resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());
}

// The browser's widget is ours as central widget. The control goes first, as
// a member, taking its view and engine down in its own order; the emptied
// widget goes with this window's other children.
TForm3::~TForm3() = default;

// The keys the web view hands back (those a page leaves unhandled) and those
// pressed with no control of this window focused arrive here: the main
// window's shortcuts take them.
void TForm3::keyPressEvent(QKeyEvent *event)
{
    const QKeySequence pressed(event->keyCombination());
    for (QAction *action : {Form1.syutoku, Form1.modoru, Form1.EditSelectAll1}) {
        if (action->shortcut().isEmpty() || action->shortcut() != pressed)
            continue;
        event->accept();
        // The menu item takes its key even while unavailable; the key then does nothing.
        if (action->isEnabled())
            action->trigger();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TForm3::closeEvent(QCloseEvent *event)
{
    Form1.handlerGuard().run([this] { FormClose(this); });
    // Accepted, the close hides the window; it is not destroyed.
    event->accept();
}

void TForm3::FormClose(QObject *)
{
    Form1.CheckBox3->setChecked(false);
}

void TForm3::WebBrowser1BeforeNavigate2(QObject *, const QUrl &URL)
{
    const Text address = browserUrlText(URL);
    if (address == "about:blank")
        return;
    if (address == Form1.ComboBox1->text())
        return;
    Form1.ComboBox1->appendItem(address);
    Form1.ComboBox1->setText(address);
}

void TForm3::ClearSessionClick(QObject *)
{
    Form1.downloadQueue().browserSession().clear();
}

// The help text is the program's own copy, never a file of the working folder
// that a download may have replaced, unless the program has no copy.
void TForm3::N1Click(QObject *)
{
    m_processStarter->start(desktopTextEditor(), {helpTextFile(helpTextFolders())});
}

} // namespace linkgrab

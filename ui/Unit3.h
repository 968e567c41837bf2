// SPDX-License-Identifier: MIT
// The browser window: shows the current page in the embedded browser and feeds
// the addresses it navigates to into the main window's address box and history.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QAction;
class QMenu;
class QMenuBar;

namespace linkgrab {

class BrowserControl;
class ProcessStarter;
class TForm1;

/// The folders that may hold the help text, in the order they are looked at:
/// the install's read-only copy (share/linkgrab beside the program's bin
/// folder), then the copy in the source tree the program was built from.
QStringList helpTextFolders();

/// The help text "ブラウザの説明" in the first of `folders` that holds it as a
/// file; when none does, the bare name, which the editor looks for in the
/// working folder.
QString helpTextFile(const QStringList &folders);

/// The services the browser window uses; an empty member gets the real one.
struct Form3Services {
    std::shared_ptr<BrowserControl> browser;
    std::shared_ptr<ProcessStarter> processStarter;
};

class TForm3 : public QMainWindow {
    Q_OBJECT

public:
    /// Made hidden; closing it hides it, and it lives until it is destroyed.
    explicit TForm3(TForm1 &form1, Form3Services services = {}, QWidget *parent = nullptr);
    ~TForm3() override;

    // Controls, under the names the handlers and tests use.
    BrowserControl *WebBrowser1;
    QMenuBar *MainMenu1;
    QMenu *ips1;               ///< "Tips"
    QAction *N1;               ///< "ショートカットキー"
    QMenu *SessionMenu;        ///< "セッション"
    QAction *ClearSessionItem; ///< "クッキーとキャッシュを消去"

    // Handlers. `Sender` is the originator of the event.
    void FormClose(QObject *Sender);
    void WebBrowser1BeforeNavigate2(QObject *Sender, const QUrl &URL);
    void N1Click(QObject *Sender);
    /// Clears the browser session's cookies and cache, and the download
    /// queue's copy of the cookies with them.
    void ClearSessionClick(QObject *Sender);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    TForm1 &Form1;
    std::shared_ptr<BrowserControl> m_browser;
    std::shared_ptr<ProcessStarter> m_processStarter;
};

} // namespace linkgrab

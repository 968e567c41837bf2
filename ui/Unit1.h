// SPDX-License-Identifier: MIT
// The main window: address box, source pane, link list, status line and the
// handlers behind them. Its controls are the program's data store.
#pragma once

#include "core/panelayout.h"
#include "core/text.h"
#include "platform/handlerguard.h"

#include <QMainWindow>

#include <cstdint>
#include <memory>

class QAction;
class QCheckBox;
class QMenu;
class QPushButton;
class QToolBar;

namespace linkgrab {

class AddressBox;
class DownloadService;
class HiddenText;
class LinkList;
class MessageBoxService;
class SourcePane;
class StatusLine;
class TForm3;

/// The services the main window uses; an empty member gets the real one.
struct Form1Services {
    std::shared_ptr<DownloadService> download;
    std::shared_ptr<MessageBoxService> messageBox;
};

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(Form1Services services = {}, QWidget *parent = nullptr);
    ~TForm1() override;

    /// The browser window, created after this one; the check box "ブラウザの表示" drives it.
    void setBrowserWindow(TForm3 *form3) { Form3 = form3; }

    // Controls, under the names the handlers use. Tests and the browser window reach them here.
    QWidget *CoolBar1;
    QToolBar *ToolBar1;
    QToolBar *ToolBar2;
    QToolBar *ToolBar3;
    AddressBox *ComboBox1;
    QPushButton *Button2;
    QPushButton *Button3;
    QCheckBox *CheckBox1;
    QCheckBox *CheckBox2;
    QCheckBox *CheckBox3;
    SourcePane *Memo1;
    LinkList *ListBox1;
    StatusLine *StatusBar1;
    QPushButton *Button1; ///< hidden: its click runs the link extractor
    HiddenText *memo2;    ///< hidden: the buffer in which Copy builds the clipboard text
    HiddenText *moji1;    ///< hidden: holds the apostrophe, the extractor's second quote

    QMenu *N3;  ///< "全般(&Q)"
    QMenu *N10; ///< "ソース(&W)"
    QMenu *N6;  ///< "リンク(&E)"
    QMenu *R1;  ///< "ブラウザ(&R)"
    QMenu *N9;  ///< "ログ(&T)"
    QAction *N12; ///< "検索", which does nothing
    QAction *N7;  ///< "選択範囲を全てダウンロード"
    QAction *N8;  ///< "選択範囲を全てクリップボードへ貼り付け"
    QAction *N11; ///< "ログ消去"
    QMenu *PopupMenu1; ///< the link list's context menu
    QAction *N1;  ///< "選択範囲をダウンロード"
    QAction *N2;  ///< "選択範囲をクリップボードへ貼り付け"

    QAction *syutoku;        ///< "取得", F9
    QAction *modoru;         ///< "戻る", F10
    QAction *EditSelectAll1; ///< "すべてを選択(&A)", Ctrl+A

    /// How many steps Back has gone since the last Get started by the user.
    std::int32_t BackSteps = 0;
    /// The address of the page last fetched successfully, as its exact bytes.
    Text CurrentPage;

    const PaneLayout &paneLayout() const { return m_layout; }
    MessageBoxService &messageBox() const { return *m_messageBox; }
    const HandlerGuard &handlerGuard() const { return m_guard; }

    // Handlers. `Sender` is the originator of the event.
    void Button1Click(QObject *Sender);
    /// The Get command; true when the fetch succeeded.
    bool Button2Click(QObject *Sender);
    void Button3Click(QObject *Sender);
    void CheckBox1Click(QObject *Sender);
    void CheckBox2Click(QObject *Sender);
    void CheckBox3Click(QObject *Sender);
    void ListBox1DblClick(QObject *Sender);
    void N1Click(QObject *Sender);
    void N2Click(QObject *Sender);
    void N7Click(QObject *Sender);
    void N8Click(QObject *Sender);
    void N11Click(QObject *Sender);
    void FormResize(QObject *Sender);
    void syutokuExecute(QObject *Sender);
    void modoruExecute(QObject *Sender);
    void EditSelectAll1Execute(QObject *Sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// One whole fetch of `address` into `fileName`; true when the download succeeded.
    bool FetchPage(const Text &address, const Text &fileName);
    bool DownloadToFile(const Text &address, const Text &fileName);
    void LoadPageText(const Text &fileName, SourcePane &target);
    Text ParentAddress(const Text &address, int steps) const;
    /// Builds the address of a relative link in the address box, piece by piece,
    /// and returns the box's text. The box is the handlers' working storage:
    /// what is fetched or downloaded is the text read back from it, so each
    /// step goes through the box as the user would see it.
    Text resolveInAddressBox(const Text &link);

    void createControls();
    void createMenus();
    void bindEvents();
    void applyLayout();
    /// Brings the availability of "すべてを選択(&A)" up to date with the focus.
    void updateSelectAllAvailability();

    std::shared_ptr<DownloadService> m_download;
    std::shared_ptr<MessageBoxService> m_messageBox;
    HandlerGuard m_guard;
    PaneLayout m_layout;
    TForm3 *Form3 = nullptr;
};

} // namespace linkgrab

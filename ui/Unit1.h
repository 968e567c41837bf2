// SPDX-License-Identifier: MIT
// The main window: address box, source pane, link list, status line and the
// handlers behind them. Its controls are the program's data store.
#pragma once

#include "core/editor/panelayout.h"
#include "core/links/linkextractor.h"
#include "core/links/pageaddresses.h"
#include "core/text/encodingdetect.h"
#include "core/text/text.h"
#include "platform/gui/handlerguard.h"
#include "platform/net/transfercontrol.h"
#include "platform/os/files.h"
#include "ui/downloadqueue/downloadqueuesession.h"

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QSettings;
class QPushButton;
class QTimer;
class QToolBar;
class QToolButton;

namespace linkgrab {

class LinkCheckWindow;

/// The program's own settings (the page encoding chosen), kept for the user.
QSettings programSettings();

class AddressBox;
class DownloadService;
class EncodingButton;
class FailureNote;
class HiddenText;
class LinkList;
class LinkListModes;
class MessageBoxService;
class PatternBar;
class PageFetch;
class SaveListAsker;
class SourcePane;
class StatusLine;
class TForm3;
struct DownloadOptions;
struct DownloadResult;

/// The services the main window uses; an empty member gets the real one.
struct Form1Services {
    std::shared_ptr<DownloadService> download;
    std::shared_ptr<MessageBoxService> messageBox;
    std::shared_ptr<SaveListAsker> saveList;
    DownloadQueueSetup downloadQueue = {};
};

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(Form1Services services = {}, QWidget *parent = nullptr);
    ~TForm1() override;

    /// The browser window, created after this one; the check box "ブラウザの表示" drives it.
    /// The browser window, whose session the download queue shares.
    void setBrowserWindow(TForm3 *form3);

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

    // Shown at the right of the status line while a transfer runs.
    QWidget *TransferBar;
    QLabel *TransferCount;          ///< in a download command: which link of how many, "3 / 10"
    QProgressBar *TransferProgress; ///< bytes received of the total; busy while the size is unknown
    QToolButton *TransferCancel;    ///< "中止": cancels the transfer, as Escape does

    QMenu *N3;                     ///< "全般(&Q)"
    QMenu *N10;                    ///< "ソース(&W)"
    QMenu *N6;                     ///< "リンク(&E)"
    QMenu *R1;                     ///< "ブラウザ(&R)"
    QMenu *N9;                     ///< "ログ(&T)"
    QAction *N12;                  ///< "検索", which does nothing
    QMenu *EncodingMenu;           ///< "文字コード", in "ソース(&W)": the page encoding
    QAction *EncodingShiftJis;     ///< "Shift_JIS", the default
    QAction *EncodingUtf8;         ///< "UTF-8"
    QAction *EncodingEucJp;        ///< "EUC-JP"
    QAction *EncodingAuto;         ///< "自動判別"
    EncodingButton *EncodingLabel; ///< right of the status line: the page's encoding, and the one it declares
    FailureNote *FailureReason;    ///< left of EncodingLabel after a failed transfer: why it failed
    QAction *N7;                   ///< "選択範囲を全てダウンロード"
    QAction *N8;                   ///< "選択範囲を全てクリップボードへ貼り付け"
    QAction *N11;                  ///< "ログ消去"
    QMenu *PopupMenu1;             ///< the link list's context menu
    QAction *N1;                   ///< "選択範囲をダウンロード"
    QAction *N2;                   ///< "選択範囲をクリップボードへ貼り付け"

    QAction *syutoku;        ///< "取得", F9
    QAction *modoru;         ///< "戻る", F10
    QAction *EditSelectAll1; ///< "すべてを選択(&A)", Ctrl+A

    /// How many steps Back has gone since the last Get started by the user.
    std::int32_t BackSteps = 0;
    /// The address of the page last fetched successfully, as its exact bytes.
    Text CurrentPage;

    const PaneLayout &paneLayout() const { return m_layout; }
    /// The page encoding chosen in "文字コード"; remembered between runs.
    EncodingChoice encodingChoice() const { return m_encodingChoice; }
    /// Chooses the page encoding, as its menu item does: remembers it, and
    /// reads the page file shown again in it (no fetch; history and
    /// CurrentPage stay).
    void setEncodingChoice(EncodingChoice choice);
    /// How the encoding of the page last read was decided.
    const EncodingDecision &pageEncoding() const { return m_pageEncoding; }
    MessageBoxService &messageBox() const { return *m_messageBox; }
    const HandlerGuard &handlerGuard() const { return m_guard; }
    /// The window of "リンクを確認", or null before the first check.
    LinkCheckWindow *linkCheckWindow() const { return m_linkCheckWindow.get(); }
    /// The download queue behind "ダウンロードキューに追加".
    DownloadQueueSession &downloadQueue() const { return *m_downloadQueue; }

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
    /// During a transfer, closing cancels it and the window closes when the
    /// command has ended.
    void closeEvent(QCloseEvent *event) override;

private:
    /// One whole fetch of `address` into `fileName`; true when the download succeeded.
    bool FetchPage(const Text &address, const Text &fileName);
    /// One download of `address` into `fileName`, cancellable from the window;
    /// true when it succeeded. Any error inside the download service is a
    /// failure. `outcome` gets the service's result when given.
    bool DownloadToFile(const Text &address, const Text &fileName, const DownloadOptions &options,
                        DownloadResult *outcome);
    /// Reads the page from `file` when it is open, else by `fileName`, in the
    /// encoding the choice gives it; takes the text `fetch` made of `file` as
    /// it was written, when it holds the whole file.
    void LoadPageText(const Text &fileName, SourcePane &target, const FileHandle &file, PageFetch *fetch = nullptr);
    /// Names why the transfer of `address` failed, beside the status line.
    void showFailureReason(const QString &address, const DownloadResult &outcome);
    void createEncodingMenu();
    /// The page text's encoding is decided: the list, the address box and the label follow.
    void pageEncodingDecided(const EncodingDecision &decision);
    void updateEncodingLabel();
    Text ParentAddress(const Text &address, int steps) const;
    /// Builds the address of a relative link in the address box, piece by piece,
    /// and returns the box's text. The box is the handlers' working storage:
    /// what is fetched or downloaded is the text read back from it, so each
    /// step goes through the box as the user would see it.
    Text resolveInAddressBox(const Text &link);

    /// Creates the window's controls, in the order of the steps below; the
    /// focus starts in the source pane.
    void createControls();
    /// The tool bar area: the address box with 取得 and 戻る, and the three check boxes.
    void createToolBarArea(QWidget *client);
    /// The source pane and the link list.
    void createPanes(QWidget *client);
    /// The status line and the transfer bar (count, progress, cancel), hidden until a
    /// transfer runs, at the status line's right end.
    void createStatusArea(QWidget *client);
    /// The controls the handlers use but the user never sees: Button1, memo2, moji1.
    void createHiddenControls(QWidget *client);
    void createLinkTools();
    void createMenus();
    void bindEvents();
    void applyLayout();
    /// Brings the availability of "すべてを選択(&A)" up to date with the focus.
    void updateSelectAllAvailability();
    /// Brings the progress bar up to date with the running transfer.
    void updateTransferProgress();
    /// The extractor's second quote character.
    char apostrophe() const;

    // Link tools beside Download and Copy: selecting by pattern, the
    // counts, absolute addresses and saving the list.
    void openPatternBar();
    enum class PatternApply { Select, Add };
    /// The bar's pattern matched against the list, its count shown in the bar.
    std::vector<char> matchPattern();
    void applyPattern(PatternApply how);
    void invertSelection();
    void updateLinkCounts();
    /// The list's links made absolute by the URL Standard against its page.
    PageAddresses listAddresses() const;
    struct AbsoluteLines {
        Text lines;               ///< in the list's encoding: failures stay as found
        std::size_t failures = 0; ///< links the Standard could not parse
    };
    /// The selected links (or all) as absolute addresses of the list's page, each followed by `lineEnd`.
    AbsoluteLines absoluteLines(bool selectedOnly, std::string_view lineEnd) const;
    /// How many links went out as found, and what became of them ("コピーしました").
    static QString unparsedLinksText(std::size_t failures, const QString &done);
    /// Says on the status line how many links went out as found, when any did.
    void reportUnparsedLinks(std::size_t failures, const QString &done);
    void copyAbsoluteAddresses();
    void saveList();
    /// With "ブラウザと同じ規則で開く" on, the address of the link at `row` by
    /// the URL Standard; nothing when it is off or the Standard fails.
    std::optional<Text> browserAddress(std::optional<PageAddresses> &addresses, int row) const;
    void setBrowserRules(bool on);
    /// The selected links, made absolute, to the download queue.
    void addToDownloadQueue();
    /// "リンクを確認": the selected links (all, when none is) checked in a window of their own.
    void checkLinks();
    /// Selects exactly `rows` of the link list.
    void selectListRows(const std::vector<int> &rows);

    std::shared_ptr<DownloadService> m_download;
    std::shared_ptr<MessageBoxService> m_messageBox;
    std::shared_ptr<SaveListAsker> m_saveListAsker;
    HandlerGuard m_guard;
    PaneLayout m_layout;
    TForm3 *Form3 = nullptr;

    PatternBar *m_patternBar = nullptr;
    bool m_patternBarOpen = false;
    QLabel *m_linkCounts = nullptr;
    QAction *m_selectByPattern = nullptr;
    QAction *m_copyAbsolute = nullptr;
    QAction *m_saveList = nullptr;
    QAction *m_browserRules = nullptr; ///< "ブラウザと同じ規則で開く"
    QAction *m_queueAdd = nullptr;
    QAction *m_queueShow = nullptr;
    QAction *m_linkCheck = nullptr;
    std::unique_ptr<LinkCheckWindow> m_linkCheckWindow;
    std::unique_ptr<DownloadQueueSession> m_downloadQueue;
    /// The list's options and the rendered page's links (リンク menu).
    LinkListModes *m_listModes = nullptr;
    /// The <base href> of the page the list was filled from, taken when it was filled.
    std::optional<Text> m_listBaseHref;
    TransferControl m_transfer;
    QTimer *m_progressTimer = nullptr;
    bool m_transferRunning = false;
    /// The window was closed during a transfer: the command ends, then the window closes.
    bool m_closeRequested = false;

    EncodingChoice m_encodingChoice = EncodingChoice::ShiftJis;
    EncodingDecision m_pageEncoding;
    /// The Content-Type of the fetch of the page shown, for "自動判別" when it is read again.
    std::string m_pageContentType;
    /// The source pane shows the page file's text (not a failure's words).
    bool m_pageShown = false;
    /// What the page shown declares it is in, under a chosen encoding; none
    /// when it declares nothing.
    std::optional<PageEncoding> m_declaredEncoding;
    /// The page file the fetch of the page shown wrote, open: read again for
    /// another encoding, whatever has been put under its name since.
    FileHandle m_pageFile;
    /// The encoding CurrentPage's bytes were made in.
    PageEncoding m_currentPageEncoding = PageEncoding::ShiftJis;
    /// The run that took the links of the pane's text while the page arrived,
    /// for the list fill right after the fetch.
    std::optional<LinkRunAhead> m_linksAhead;
};

} // namespace linkgrab

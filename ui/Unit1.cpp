// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "Unit3.h"
#include "core/links/address.h"
#include "core/links/linkextractor.h"
#include "core/links/linkitems.h"
#include "core/links/linklistbuild.h"
#include "core/links/linkorder.h"
#include "core/page/basehref.h"
#include "core/page/pagetext.h"
#include "core/support/scratch.h"
#include "linklistmodes.h"
#include "platform/browser/browsercontrol.h"
#include "platform/fetch/pagefetch.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/modaltransferloop.h"
#include "platform/gui/windowfont.h"
#include "platform/net/downloadservice.h"
#include "platform/net/failurereason.h"
#include "platform/os/files.h"
#include "platform/os/pageencoding.h"
#include "platform/widgets/addressbox.h"
#include "platform/widgets/contextmenukeys.h"
#include "platform/widgets/encodingbutton.h"
#include "platform/widgets/failurenote.h"
#include "platform/widgets/hiddentext.h"
#include "platform/widgets/linklist.h"
#include "platform/widgets/linkmatcher.h"
#include "platform/widgets/openkeys.h"
#include "platform/widgets/patternbar.h"
#include "platform/widgets/qtext.h"
#include "platform/widgets/savelist.h"
#include "platform/widgets/sourcepane/sourcepane.h"
#include "platform/widgets/statusline.h"
#include "platform/widgets/wholeboxcheck.h"
#include "ui/downloadqueue/queuerequests.h"
#include "ui/linkcheck/linkcheckwindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <limits>
#include <string_view>

namespace linkgrab {

namespace {

// The program's own texts, in the code page every text of the program uses.
struct ProgramTexts {
    Text downloading = utf8ToCp932("ダウンロード中");
    Text downloadEnded = utf8ToCp932("ダウンロード終了");
    Text fetchFailed = utf8ToCp932("取得できませんでした");
    Text progressPrefix = utf8ToCp932("リンク一覧を作成中現在　");
    Text progressSuffix = utf8ToCp932("％");
};

// The source pane's own words for a text longer than it holds.
constexpr const char *kPageTooLong = "テキストが長すぎてソースに表示できません";

// The texts are converted at the first call and kept until the program ends, so callers such as
// Button1Click may hold references to them.
const ProgramTexts &texts()
{
    static const ProgramTexts converted;
    return converted;
}

// Every page fetch writes to this one relative name, so each page replaces the one before, and
// setEncodingChoice reads the shown page back under the same name.
const Text kPageFile = "NowPage.tmp";

// Where the choice of the page encoding is remembered.
constexpr const char *kEncodingKey = "page/encoding";
constexpr const char *kBrowserRulesKey = "links/browserRules";

// These strings are what the settings file stores, and choiceOfKey compares against them. A
// changed spelling makes choices saved earlier read back as Shift_JIS. The return after the switch
// is for a value outside the enumerators.
QString choiceKey(EncodingChoice choice)
{
    switch (choice) {
    case EncodingChoice::ShiftJis:
        return QStringLiteral("Shift_JIS");
    case EncodingChoice::Utf8:
        return QStringLiteral("UTF-8");
    case EncodingChoice::EucJp:
        return QStringLiteral("EUC-JP");
    case EncodingChoice::Auto:
        return QStringLiteral("auto");
    }
    return QStringLiteral("Shift_JIS");
}

// Turns the encoding a page declares into the menu choice that selects it. The result is never
// Auto, so taking up an offer always ends in a fixed encoding.
EncodingChoice choiceOf(PageEncoding encoding)
{
    switch (encoding) {
    case PageEncoding::Utf8:
        return EncodingChoice::Utf8;
    case PageEncoding::EucJp:
        return EncodingChoice::EucJp;
    case PageEncoding::ShiftJis:
        break;
    }
    return EncodingChoice::ShiftJis;
}

// The inverse of choiceKey, found by trying its output for each choice. Shift_JIS is missing from
// the loop because it is the fallback: an empty key, as on a first run, or an unknown one gives it
// too. The match is exact, so "EUC-JP" is found and "euc-jp" is not.
EncodingChoice choiceOfKey(const QString &key)
{
    for (const EncodingChoice choice : {EncodingChoice::Utf8, EncodingChoice::EucJp, EncodingChoice::Auto}) {
        if (key == choiceKey(choice))
            return choice;
    }
    return EncodingChoice::ShiftJis;
}

constexpr int kClientWidth = 698;
constexpr int kClientHeight = 607;

/// `object`, with `name` as its object name, the name tests find it by.
template<typename Object>
Object *named(Object *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

QRect toQRect(const Rect &rect)
{
    return {rect.x, rect.y, rect.width, rect.height};
}

// The modifiers are part of the comparison: Shift+F9 is not F9. An action without a shortcut has
// an empty sequence and matches no key.
bool isShortcutKey(const QKeyEvent *key, const QKeySequence &sequence)
{
    return !sequence.isEmpty() && QKeySequence(key->keyCombination()) == sequence;
}

/// Shows the transfer widgets and lets the window cancel while it lives.
class TransferShown {
public:
    TransferShown(QWidget *bar, QTimer *timer, bool &running)
        : m_bar(bar)
        , m_timer(timer)
        , m_running(running)
    {
        // The flag is the window's own, held by reference, so closeEvent sees at once that a
        // transfer runs. The bar lies over the right part of the status line and the labels there,
        // hence raise().
        m_running = true;
        m_bar->show();
        m_bar->raise();
        m_timer->start();
    }
    // Runs on every way out of the transfer. The flag has to be down before the queued close()
    // arrives, or closeEvent would take that close for another cancel and refuse it.
    ~TransferShown()
    {
        m_timer->stop();
        m_bar->hide();
        m_running = false;
    }
    TransferShown(const TransferShown &) = delete;
    TransferShown &operator=(const TransferShown &) = delete;

private:
    QWidget *m_bar;
    QTimer *m_timer;
    bool &m_running;
};

} // namespace

QSettings programSettings()
{
    // QSettings can be neither copied nor moved; returning the temporary builds it directly in the
    // caller's variable. Each call makes a new object on the same per-user INI file, and none is
    // kept as a member.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("linkgrab"),
                     QStringLiteral("linkgrab"));
}

// An empty service is replaced by the real one, so tests can swap in their own. The message box
// has to exist before m_guard, which takes a reference to it. The steps in the body depend on each
// other: the queue session needs the central widget, createLinkTools needs the menus and the
// queue, and createEncodingMenu ends in applyLayout, which places the pattern bar, the counts and
// the queue's label and so needs them all made.
TForm1::TForm1(Form1Services services, QWidget *parent)
    : QMainWindow(parent)
    , m_download(services.download ? services.download : std::make_shared<CurlDownloadService>())
    , m_messageBox(services.messageBox ? services.messageBox : std::make_shared<QtMessageBoxService>(this))
    , m_saveListAsker(services.saveList ? services.saveList : std::make_shared<SaveListDialogAsker>())
    , m_guard(*m_messageBox)
    , m_layout(kClientWidth, kClientHeight)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFont(windowFont());
    createControls();
    m_downloadQueue =
        std::make_unique<DownloadQueueSession>(std::move(services.downloadQueue), centralWidget(), m_guard);
    createMenus();
    createLinkTools();
    createEncodingMenu();
    bindEvents();
    move(201, 14);
    // The layout works in client sizes, so the menu bar's height is added to leave 607 pixels for
    // the client area.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    // m_layout was constructed with the same client size, so the controls get their places now,
    // without waiting for a resize event.
    applyLayout();
    Memo1->setFocus();
    // Rows an earlier run left unfinished go on once the event loop runs.
    QTimer::singleShot(0, this, [this] { m_guard.run([this] { m_downloadQueue->restore(); }); });
}

TForm1::~TForm1() = default;

void TForm1::createControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    createToolBarArea(client);
    createPanes(client);
    createStatusArea(client);
    createHiddenControls(client);

    // The focus starts in the source pane, the first control in tab order.
    setTabOrder(Memo1, ListBox1);
    setTabOrder(ListBox1, ComboBox1);
}

void TForm1::createToolBarArea(QWidget *client)
{
    CoolBar1 = named(new QWidget(client), "CoolBar1");

    ToolBar1 = named(new QToolBar(CoolBar1), "ToolBar1");
    // Made without a parent, like the buttons and check boxes below: addWidget() hands each of
    // them to its tool bar, which then owns it.
    ComboBox1 = named(new AddressBox, "ComboBox1");
    ComboBox1->setFixedHeight(20);
    Button2 = named(new QPushButton(QStringLiteral("取得")), "Button2");
    Button3 = named(new QPushButton(QStringLiteral("戻る")), "Button3");
    for (QPushButton *button : {Button2, Button3})
        button->setFixedSize(40, 20);
    ToolBar1->addWidget(ComboBox1);
    ToolBar1->addWidget(Button2);
    ToolBar1->addWidget(Button3);

    ToolBar2 = named(new QToolBar(CoolBar1), "ToolBar2");
    CheckBox1 = named(new WholeBoxCheckBox(QStringLiteral("ソースの表示")), "CheckBox1");
    CheckBox2 = named(new WholeBoxCheckBox(QStringLiteral("リンクの表示")), "CheckBox2");
    for (QCheckBox *box : {CheckBox1, CheckBox2}) {
        box->setFixedWidth(97);
        // Set before bindEvents connects toggled. Connected earlier, the handler would run
        // applyLayout while most of the controls it places do not exist yet.
        box->setChecked(true);
        ToolBar2->addWidget(box);
    }

    ToolBar3 = named(new QToolBar(CoolBar1), "ToolBar3");
    CheckBox3 = named(new WholeBoxCheckBox(QStringLiteral("ブラウザの表示")), "CheckBox3");
    CheckBox3->setFixedWidth(105);
    ToolBar3->addWidget(CheckBox3);

    // The bars are children of CoolBar1 rather than docked in the main window, so the window does
    // not arrange them; applyLayout gives them their geometry.
    for (QToolBar *bar : {ToolBar1, ToolBar2, ToolBar3}) {
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setStyleSheet(QStringLiteral("QToolBar { border: 0px; }"));
    }
}

void TForm1::createPanes(QWidget *client)
{
    Memo1 = named(new SourcePane(client), "Memo1");
    Memo1->setFont(font());

    ListBox1 = named(new LinkList(client), "ListBox1");
    // With this policy the list shows no menu itself but emits customContextMenuRequested, which
    // bindEvents answers with PopupMenu1.
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    addContextMenuKeys(ListBox1);
    // The list's links lie in the pane's text until the pane is edited.
    Memo1->setBeforeSharedEdit([list = ListBox1] { list->ownItemBytes(); });
}

void TForm1::createStatusArea(QWidget *client)
{
    StatusBar1 = named(new StatusLine(client), "StatusBar1");

    FailureReason = named(new FailureNote(client), "FailureReason");

    TransferBar = named(new QWidget(client), "TransferBar");
    // The bar is laid over the status line; without a background of its own the text beneath would
    // show through.
    TransferBar->setAutoFillBackground(true);
    auto *transferLayout = new QHBoxLayout(TransferBar);
    transferLayout->setContentsMargins(0, 1, 0, 1);
    transferLayout->setSpacing(4);
    TransferCount = named(new QLabel(TransferBar), "TransferCount");
    TransferCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TransferProgress = named(new QProgressBar(TransferBar), "TransferProgress");
    TransferProgress->setTextVisible(false);
    TransferProgress->setAccessibleName(QStringLiteral("転送の進み具合"));
    TransferCancel = named(new QToolButton(TransferBar), "TransferCancel");
    TransferCancel->setText(QStringLiteral("中止"));
    TransferCancel->setToolTip(QStringLiteral("転送を中止します (Esc)"));
    // A click on the button leaves the keyboard focus where it was, so the user goes on in the
    // same control after the transfer.
    TransferCancel->setFocusPolicy(Qt::NoFocus);
    // The space left beside the button is shared 1 to 2 between the count and the progress.
    transferLayout->addWidget(TransferCount, 1);
    transferLayout->addWidget(TransferProgress, 2);
    transferLayout->addWidget(TransferCancel);
    TransferBar->hide();
    m_progressTimer = new QTimer(this);
    // The timer is not started here: TransferShown runs it for the length of a transfer, and the
    // bar is then refreshed ten times a second.
    m_progressTimer->setInterval(100);
}

void TForm1::createHiddenControls(QWidget *client)
{
    // These three are never seen but still take part. Button1 is the sender handed to the link
    // extraction, memo2 collects the lines N2Click copies, and moji1 holds the quote character
    // apostrophe() returns.
    Button1 = named(new QPushButton(QStringLiteral("リンクだけを抽出"), client), "Button1");
    Button1->hide();
    memo2 = named(new HiddenText({}, this), "memo2");
    moji1 = named(new HiddenText("'", this), "moji1");
}

void TForm1::createMenus()
{
    // Makes an action whose shortcut works anywhere in the window. eventFilter names the three
    // made here one by one; another action with a shortcut has to be added there too if the
    // editors are not to take its key.
    auto action = [this](const QString &caption, const QString &name, const QKeySequence &shortcut = {}) {
        auto *created = new QAction(caption, this);
        created->setObjectName(name);
        created->setShortcut(shortcut);
        created->setShortcutContext(Qt::WindowShortcut);
        addAction(created);
        return created;
    };
    modoru = action(QStringLiteral("戻る"), QStringLiteral("modoru"), QKeySequence(Qt::Key_F10));
    syutoku = action(QStringLiteral("取得"), QStringLiteral("syutoku"), QKeySequence(Qt::Key_F9));
    EditSelectAll1 = action(QStringLiteral("すべてを選択(&A)"), QStringLiteral("EditSelectAll1"),
                            QKeySequence(Qt::CTRL | Qt::Key_A));

    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    N3 = named(bar->addMenu(QStringLiteral("全般(&Q)")), "N3");
    N3->addAction(syutoku);
    N3->addAction(modoru);
    N10 = named(bar->addMenu(QStringLiteral("ソース(&W)")), "N10");
    N10->addAction(EditSelectAll1);
    N12 = named(N10->addAction(QStringLiteral("検索")), "N12");
    N6 = named(bar->addMenu(QStringLiteral("リンク(&E)")), "N6");
    N7 = named(N6->addAction(QStringLiteral("選択範囲を全てダウンロード")), "N7");
    N8 = named(N6->addAction(QStringLiteral("選択範囲を全てクリップボードへ貼り付け")), "N8");
    R1 = named(bar->addMenu(QStringLiteral("ブラウザ(&R)")), "R1");
    N9 = named(bar->addMenu(QStringLiteral("ログ(&T)")), "N9");
    N11 = named(N9->addAction(QStringLiteral("ログ消去")), "N11");

    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    N1 = named(PopupMenu1->addAction(QStringLiteral("選択範囲をダウンロード")), "N1");
    N2 = named(PopupMenu1->addAction(QStringLiteral("選択範囲をクリップボードへ貼り付け")), "N2");
}

// Needs the menus N6 and PopupMenu1 and the queue session, all of which exist by now. The actions
// are made first, then put in both menus where wanted: a shared action has one connection and one
// state for the two places.
void TForm1::createLinkTools()
{
    m_patternBar = named(new PatternBar(centralWidget()), "patternBar");
    m_patternBar->hide();
    m_linkCounts = named(new QLabel(CoolBar1), "linkCounts");
    m_linkCounts->hide();

    m_selectByPattern = named(new QAction(QStringLiteral("パターンで選択"), this), "selectByPattern");
    m_copyAbsolute = named(new QAction(QStringLiteral("絶対アドレスでコピー"), this), "copyAbsolute");
    m_saveList = named(new QAction(QStringLiteral("リストを保存..."), this), "saveList");
    m_browserRules = named(new QAction(QStringLiteral("ブラウザと同じ規則で開く"), this), "browserRules");
    m_browserRules->setCheckable(true);
    // Checked before toggled is bound further down, so reading the stored value does not write it
    // back. Without a stored value the option is off.
    m_browserRules->setChecked(programSettings().value(QLatin1String(kBrowserRulesKey), false).toBool());
    N6->addSeparator();
    N6->addAction(m_selectByPattern);
    N6->addAction(m_copyAbsolute);
    N6->addAction(m_saveList);
    N6->addAction(m_browserRules);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(m_selectByPattern);
    PopupMenu1->addAction(m_copyAbsolute);

    m_queueAdd = named(new QAction(QStringLiteral("ダウンロードキューに追加"), this), "queueAdd");
    m_queueShow = named(new QAction(QStringLiteral("ダウンロードキューを表示"), this), "queueShow");
    N6->addSeparator();
    N6->addAction(m_queueAdd);
    N6->addAction(m_queueShow);
    PopupMenu1->addAction(m_queueAdd);
    m_linkCheck = named(new QAction(QStringLiteral("リンクを確認"), this), "linkCheck");
    N6->addAction(m_linkCheck);
    PopupMenu1->addAction(m_linkCheck);

    const HandlerGuard &guard = m_guard;
    guard.bind(m_selectByPattern, &QAction::triggered, this, [this] { openPatternBar(); });
    guard.bind(m_copyAbsolute, &QAction::triggered, this, [this] { copyAbsoluteAddresses(); });
    guard.bind(m_saveList, &QAction::triggered, this, [this] { saveList(); });
    guard.bind(m_browserRules, &QAction::toggled, this, [this] { setBrowserRules(m_browserRules->isChecked()); });
    guard.bind(m_queueAdd, &QAction::triggered, this, [this] { addToDownloadQueue(); });
    guard.bind(m_queueShow, &QAction::triggered, this, [this] { m_downloadQueue->showWindow(); });
    guard.bind(m_linkCheck, &QAction::triggered, this, [this] { checkLinks(); });
    // The width of the queue's label depends on its text, and its place on the labels beside it,
    // so a change lays the window out again.
    guard.bind(m_downloadQueue.get(), &DownloadQueueSession::failureLabelChanged, this, [this] { applyLayout(); });
    guard.bind(m_patternBar, &PatternBar::selectRequested, this, [this] { applyPattern(PatternApply::Select); });
    guard.bind(m_patternBar, &PatternBar::addRequested, this, [this] { applyPattern(PatternApply::Add); });
    guard.bind(m_patternBar, &PatternBar::invertRequested, this, [this] { invertSelection(); });
    // The selection follows the typing. An emptied pattern shows a count of 0 and leaves the
    // selection as it is, since applying it would replace what the user has selected.
    guard.bind(m_patternBar, &PatternBar::patternEdited, this, [this] {
        if (m_patternBar->pattern().isEmpty())
            m_patternBar->showResult(m_patternBar->matcher(), 0);
        else
            applyPattern(PatternApply::Select);
    });
    guard.bind(m_patternBar, &PatternBar::heightMayHaveChanged, this, [this] { applyLayout(); });
    // The flag goes down before applyLayout, which hides the bar by it and gives its height back
    // to the list. The focus returns to the list when that pane is shown.
    guard.bind(m_patternBar, &PatternBar::closed, this, [this] {
        m_patternBarOpen = false;
        applyLayout();
        if (ListBox1->isVisible())
            ListBox1->setFocus();
    });
    guard.bind(ListBox1, &LinkList::countsChanged, this, [this] { updateLinkCounts(); });
    // The model is reset both when Button1Click empties the list and when it fills it. The empty
    // step keeps the old base address; the filling step then sets the new page's, or none.
    guard.bind(ListBox1->model(), &QAbstractItemModel::modelReset, this, [this] {
        // The list is filled from the source pane's page; its base address goes with it.
        if (ListBox1->itemCount() > 0) {
            // The search gives a view; it is copied into a Text of its own because the pane's text
            // can be edited while the list still needs the base address.
            const std::optional<TextView> baseHref = findBaseHref(Memo1->text());
            m_listBaseHref = baseHref ? std::optional<Text>(Text(*baseHref)) : std::nullopt;
        }
        // The bar's count follows the list, also to a page without links.
        if (m_patternBarOpen && !m_patternBar->pattern().isEmpty())
            matchPattern();
    });

    // The list's options beside the extractor's list, and the rendered page's links.
    m_listModes = new LinkListModes(N6, *ListBox1, m_guard,
                                    {[this]() -> BrowserControl * { return Form3 ? Form3->WebBrowser1 : nullptr; },
                                     [this] { return CurrentPage; }, [this] { return listAddresses(); }},
                                    this);
    // Changing how the source list is made extracts the links again from the text in the pane,
    // with no new download. Without a page shown there is nothing to extract, but sourceListMade()
    // is called all the same.
    guard.bind(m_listModes, &LinkListModes::sourceListChanged, this, [this] {
        // Made again as a fetch makes it; the status line then says what it said.
        if (m_pageShown) {
            // Button1Click writes its progress into the status line, so the text is taken first
            // and put back afterwards.
            const Text status = StatusBar1->text();
            Button1Click(Button1);
            StatusBar1->setText(status);
        }
        m_listModes->sourceListMade();
    });
    connect(m_listModes, &LinkListModes::renderedShown, this, [this] { updateLinkCounts(); });
}

// Handlers are connected through the guard because they can throw, as FetchPage does for a page
// that is too long, and an exception must not travel through Qt's signal delivery.
void TForm1::bindEvents()
{
    const HandlerGuard &guard = m_guard;
    // Each handler is handed the control it belongs to. That matters for Button2Click, which
    // starts the Back walk over only when the sender is Button2.
    guard.bind(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    guard.bind(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
    guard.bind(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });
    guard.bind(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(CheckBox1); });
    guard.bind(CheckBox2, &QCheckBox::toggled, this, [this] { CheckBox2Click(CheckBox2); });
    guard.bind(CheckBox3, &QCheckBox::toggled, this, [this] { CheckBox3Click(CheckBox3); });
    guard.bind(ListBox1, &LinkList::doubleClickedAnywhere, this, [this] { ListBox1DblClick(ListBox1); });
    // Enter opens the focused link for a keyboard user, as a double click does.
    guard.bind(new OpenKeys(ListBox1), &OpenKeys::openRequested, this, [this] { ListBox1DblClick(ListBox1); });
    guard.bind(N1, &QAction::triggered, this, [this] { N1Click(N1); });
    guard.bind(N2, &QAction::triggered, this, [this] { N2Click(N2); });
    guard.bind(N7, &QAction::triggered, this, [this] { N7Click(N7); });
    guard.bind(N8, &QAction::triggered, this, [this] { N8Click(N8); });
    guard.bind(N11, &QAction::triggered, this, [this] { N11Click(N11); });
    guard.bind(syutoku, &QAction::triggered, this, [this] { syutokuExecute(syutoku); });
    guard.bind(modoru, &QAction::triggered, this, [this] { modoruExecute(modoru); });
    // The enabled state may be left from an earlier moment, as it is refreshed only on certain
    // events, so it is worked out again before the text is selected.
    guard.bind(EditSelectAll1, &QAction::triggered, this, [this] {
        updateSelectAllAvailability();
        if (EditSelectAll1->isEnabled())
            EditSelectAll1Execute(EditSelectAll1);
    });
    guard.bind(N10, &QMenu::aboutToShow, this, [this] { updateSelectAllAvailability(); });
    // Cancelling only sets a flag the transfer looks at; it runs no handler.
    connect(TransferCancel, &QToolButton::clicked, this, [this] { m_transfer.cancel(); });
    connect(m_progressTimer, &QTimer::timeout, this, [this] { updateTransferProgress(); });
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &position) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(position)); });

    // The central widget's resize events are watched rather than the window's, because the layout
    // needs the client area without the menu bar.
    centralWidget()->installEventFilter(this);
    // The window's shortcuts belong to their menu items whichever control has
    // the focus: an editor must not take Ctrl+A for itself.
    for (QWidget *editor : std::initializer_list<QWidget *>{ComboBox1, Memo1, ListBox1})
        editor->installEventFilter(this);
    // The text is typed into the inner line edit, which receives the key events itself, so a
    // filter on the combo box alone would miss them.
    ComboBox1->lineEdit()->installEventFilter(this);
}

// Sees resizes of the client area and keys on their way to the editors. A resize is passed on
// after the layout; a shortcut key stops here; everything else goes to the base class.
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize) {
        m_guard.run([this] { FormResize(this); });
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        for (const QAction *action : {syutoku, modoru, EditSelectAll1}) {
            if (!isShortcutKey(key, action->shortcut()))
                continue;
            // The action has to be up to date before Qt decides on the shortcut. With the focus in
            // an empty source pane Ctrl+A is disabled here, so the shortcut does not fire, the key
            // comes again as a key press, and that is swallowed below.
            if (event->type() == QEvent::ShortcutOverride && action == EditSelectAll1)
                updateSelectAllAvailability();
            // Left unaccepted, the override lets the shortcut fire; a key press
            // that still arrives belongs to an unavailable item and goes nowhere.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::updateSelectAllAvailability()
{
    // With the focus elsewhere the action keeps the state it had last.
    if (Memo1->hasFocus())
        EditSelectAll1->setEnabled(!Memo1->isEmpty());
}

// Puts every control where m_layout's present state wants it. It keeps no state of its own, so it
// may be called as often as needed: after a resize, a toggled pane, or a new text in one of the
// labels in the status line.
void TForm1::applyLayout()
{
    CoolBar1->setGeometry(0, 0, m_layout.clientWidth(), PaneLayout::kToolBarHeight);
    // The tool bar area holds two rows: the address and its buttons above, the check boxes and the
    // link counts below.
    const int rowHeight = PaneLayout::kToolBarHeight / 2;
    ComboBox1->setFixedWidth(m_layout.addressBoxWidth());
    ToolBar1->setGeometry(0, 0, m_layout.clientWidth(), rowHeight);
    const int toolBar2Width = ToolBar2->sizeHint().width();
    ToolBar2->setGeometry(0, rowHeight, toolBar2Width, rowHeight);
    ToolBar3->setGeometry(toolBar2Width, rowHeight, ToolBar3->sizeHint().width(), rowHeight);

    const auto placePane = [](QWidget *widget, const PaneLayout::Pane &pane) {
        // A hidden pane keeps its old geometry, since its rectangle is not looked at.
        widget->setVisible(pane.visible);
        if (pane.visible)
            widget->setGeometry(toQRect(pane.rect));
    };
    placePane(Memo1, m_layout.source());
    placePane(ListBox1, m_layout.links());
    const QRect status = toQRect(m_layout.statusRect());
    StatusBar1->setGeometry(status);
    const int labelWidth = std::min(status.width() / 3, EncodingLabel->sizeHint().width() + 8);
    // QRect::right() is the last pixel inside, so the edge is right() + 1. For a status line from
    // 0 to 697 and a label 100 wide, the label starts at 598.
    EncodingLabel->setGeometry(status.right() + 1 - labelWidth, status.top(), labelWidth, status.height());
    // Beside the encoding label, from the right: the reason of the last
    // failure while there is one, then the download queue's failures.
    int labelsLeft = status.right() + 1 - labelWidth;
    const int reasonWidth = std::min(status.width() / 3, FailureReason->sizeHint().width() + 8);
    FailureReason->setGeometry(labelsLeft - reasonWidth, status.top(), reasonWidth, status.height());
    // isHidden() tells whether the note itself was hidden. isVisible() would also be false while
    // the window is not shown yet, and the queue's label would then be placed over the note.
    if (!FailureReason->isHidden())
        labelsLeft -= reasonWidth;
    QLabel *queueLabel = m_downloadQueue->failureLabel();
    const int queueWidth = std::min(status.width() / 3, queueLabel->sizeHint().width() + 8);
    queueLabel->setGeometry(labelsLeft - queueWidth, status.top(), queueWidth, status.height());
    const int barWidth = std::min(status.width() / 2, 280);
    TransferBar->setGeometry(status.right() + 1 - barWidth, status.top(), barWidth, status.height());

    // The pattern bar, while open, takes its height from the top of the link
    // list's area; closed, it leaves the layout as the rules give it.
    const PaneLayout::Pane &links = m_layout.links();
    // An open bar is hidden along with the link pane and comes back with it, as m_patternBarOpen
    // stays set.
    const bool barShown = m_patternBarOpen && links.visible;
    if (barShown) {
        // The height is asked for the width the bar will get, since a narrow bar may need more
        // height.
        const int wanted = m_patternBar->hasHeightForWidth() ? m_patternBar->heightForWidth(links.rect.width)
                                                             : m_patternBar->sizeHint().height();
        // Never more than the pane has, so the height left for the list cannot become negative; in
        // a very low pane it is 0. With a wanted height of 30 in a pane 200 high, the list gets
        // the lower 170.
        const int barHeight = std::min(wanted, links.rect.height);
        m_patternBar->setGeometry(links.rect.x, links.rect.y, links.rect.width, barHeight);
        ListBox1->setGeometry(links.rect.x, links.rect.y + barHeight, links.rect.width, links.rect.height - barHeight);
    }
    m_patternBar->setVisible(barShown);
    const int countsLeft = toolBar2Width + ToolBar3->sizeHint().width() + 8;
    // In a narrow window the check boxes can reach past the right edge; the width is then 0
    // instead of negative.
    m_linkCounts->setGeometry(countsLeft, rowHeight, std::max(0, m_layout.clientWidth() - countsLeft - 4), rowHeight);
}

// While a transfer runs, its command is still on the call stack below the wait's event loop, so
// the window must not close yet. The close becomes a cancel and a note, and DownloadToFile queues
// a second close(), which finds no transfer and goes through.
void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_transferRunning) {
        m_closeRequested = true;
        m_transfer.cancel();
        event->ignore();
        return;
    }
    // Left set, the flag would make DownloadToFile refuse every transfer if the window is shown
    // again after it was closed.
    m_closeRequested = false;
    QMainWindow::closeEvent(event);
}

void TForm1::updateTransferProgress()
{
    const std::uint64_t total = m_transfer.total();
    // A total of 0 means the size is not known. The range 0 to 0 is Qt's busy style, a bar that
    // moves without showing a share.
    if (total == 0) {
        TransferProgress->setRange(0, 0);
        return;
    }
    constexpr int kSteps = 1000;
    // More bytes than announced may have arrived; the cap keeps the share at 1 at most.
    const std::uint64_t received = std::min(m_transfer.received(), total);
    TransferProgress->setRange(0, kSteps);
    // The bar counts in int, which large byte counts would overflow, so it shows thousandths
    // instead. 250 of 100000 bytes are a share of 0.0025, or 2.5 steps, cut to 2.
    const double share = static_cast<double>(received) / static_cast<double>(total);
    TransferProgress->setValue(static_cast<int>(share * kSteps));
}

// --- Start-up and main window ---

void TForm1::syutokuExecute(QObject *)
{
    // Passes Button2 as the sender, so F9 counts as a fresh fetch and ends a Back walk just as the
    // button does.
    Button2Click(Button2);
}

void TForm1::modoruExecute(QObject *)
{
    Button3Click(Button3);
}

void TForm1::EditSelectAll1Execute(QObject *)
{
    Memo1->selectWholeText();
}

// --- Pane layout ---

void TForm1::CheckBox1Click(QObject *)
{
    // The toggled pane's state goes first and the other's second; CheckBox2Click therefore passes
    // the two boxes the other way round.
    m_layout.sourceToggled(CheckBox1->isChecked(), CheckBox2->isChecked());
    applyLayout();
}

void TForm1::CheckBox2Click(QObject *)
{
    m_layout.linksToggled(CheckBox2->isChecked(), CheckBox1->isChecked());
    applyLayout();
}

void TForm1::FormResize(QObject *)
{
    m_layout.resize(centralWidget()->width(), centralWidget()->height());
    applyLayout();
}

// --- Fetch pipeline ---

bool TForm1::Button2Click(QObject *Sender)
{
    // Button3Click comes through here with its own sender. Its step count must survive, or a
    // second Back would land on the same entry again.
    if (Sender == Button2)
        BackSteps = 0;
    const Text address = ComboBox1->text();
    const PageEncoding encoding = ComboBox1->textEncoding();
    // One slash at the end is taken off, so "a/b/" is fetched and remembered as "a/b", while
    // "a/b//" still ends in one. The box is changed too, which is why its text is read again
    // below.
    if (endsWithChar(encoding, address, '/'))
        ComboBox1->setText(Text(withoutLastChar(encoding, address)), encoding);
    return FetchPage(ComboBox1->text(), kPageFile);
}

// Downloads a page and shows it with its links. The address box must already hold the address,
// because the encoding is read from it. Three endings: a success replaces text, links and
// CurrentPage; a page over the pane's limit clears the pane and throws; any other failure puts a
// message in the pane and leaves links, history and CurrentPage alone. The result tells
// Button3Click whether a history entry was added.
bool TForm1::FetchPage(const Text &address, const Text &fileName)
{
    StatusBar1->setText(texts().downloading);
    FailureReason->clear();
    // The address is the box's text, made in the box's text's encoding.
    const PageEncoding addressEncoding = ComboBox1->textEncoding();
    // The page file of the page shown is let go: its name is what the next
    // page takes, and a failed fetch shows no page to read again.
    m_pageFile.reset();
    // The fetch works with the pane's limit, the chosen encoding and the quote character, so text
    // and links can be prepared while the page arrives.
    PageFetch fetch({Memo1->maxTextBytes(), m_encodingChoice, apostrophe()});
    DownloadResult outcome;
    const bool downloaded = DownloadToFile(address, fileName, fetch.downloadOptions(), &outcome);
    // Called whatever the outcome, and before anything is taken out of the fetch.
    fetch.downloadEnded();
    if (downloaded) {
        ComboBox1->appendItem(address, addressEncoding);
        // Set again once the text is in the pane. If loading throws, no page counts as shown, and
        // setEncodingChoice does not try to read one again.
        m_pageShown = false;
        m_pageContentType = outcome.contentType;
        // Kept, so that another encoding reads again what this fetch downloaded.
        m_pageFile = std::move(outcome.file);
        // The open file goes along with the name: another program may have put its own file under
        // that name since, and the page shown has to be the one downloaded.
        LoadPageText(fileName, *Memo1, m_pageFile, &fetch);
        m_pageShown = true;
        // Has to be in place before Button1Click, which uses it up.
        m_linksAhead = fetch.takeLinkRunAhead();
        Button1Click(Button1);
        // Set after the list is made, so an error on the way leaves the address of the page
        // before.
        CurrentPage = address;
        m_currentPageEncoding = addressEncoding;
        m_listModes->pageFetched();
    } else if (outcome.status == DownloadStatus::TooLarge) {
        // The address enters the history even though the page cannot be shown. The list still
        // holds the links of the page before, and CurrentPage still matches them.
        ComboBox1->appendItem(address, addressEncoding);
        m_pageShown = false;
        Memo1->clear();
        throw UserFacingError(kPageTooLong);
    } else {
        m_pageShown = false;
        Memo1->setEncoding(PageEncoding::ShiftJis); // the program's own words
        Memo1->setText(texts().fetchFailed);
        showFailureReason(toQString(address, addressEncoding), outcome);
        // What the last page declared no longer applies, as its text is gone; otherwise the label
        // would go on offering that encoding.
        m_declaredEncoding.reset();
        updateEncodingLabel();
    }
    StatusBar1->setText(texts().downloadEnded);
    return downloaded;
}

// Runs one transfer and waits for it with the event loop turning. It is shared by FetchPage and
// the download command, and touches neither the page nor the history. An exception from the
// service comes back as a failed result, so callers have one kind of failure to handle. `outcome`
// may be null.
bool TForm1::DownloadToFile(const Text &address, const Text &fileName, const DownloadOptions &options,
                            DownloadResult *outcome)
{
    StatusBar1->setText(texts().downloading);
    DownloadResult result;
    // The window is about to close, so nothing is started; the result is that of a cancel.
    if (m_closeRequested) {
        result = DownloadResult::failure(DownloadStatus::Cancelled, "the window is closing");
    } else {
        // The caller's options are const, so a copy gets the pointer to m_transfer. Through it the
        // cancel button and closeEvent reach the transfer, and the progress timer reads its byte
        // counts.
        DownloadOptions cancellable = options;
        cancellable.control = &m_transfer;
        // Clears what the last transfer left behind, a cancel included; the progress is then drawn
        // once before the bar appears, so no old figure shows.
        m_transfer.reset();
        updateTransferProgress();
        // Lives to the end of this block, past the handlers below: the bar is gone and the flag is
        // down before the status line is written and a close is queued.
        const TransferShown shown(TransferBar, m_progressTimer, m_transferRunning);
        try {
            // The window keeps painting and takes no input but a cancel: the
            // cancel button, Escape, or closing the window.
            ModalTransferLoop(&m_transfer, TransferCancel, this).run([&] {
                result = m_download->download(address, fileName, cancellable);
            });
        } catch (const std::exception &error) {
            result = DownloadResult::failure(DownloadStatus::TransferFailed, error.what());
        } catch (...) {
            result = DownloadResult::failure(DownloadStatus::TransferFailed, "an error inside the download service");
        }
    }
    StatusBar1->setText(texts().downloadEnded);
    // A close that came during the transfer closes the window once the
    // command has ended; nothing of it runs inside the command.
    if (m_closeRequested)
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    // Read before the result is moved out to the caller.
    const bool succeeded = result.ok();
    if (outcome)
        *outcome = std::move(result);
    return succeeded;
}

void TForm1::showFailureReason(const QString &address, const DownloadResult &outcome)
{
    FailureReason->showFailure(address, QString::fromStdString(failureReason(outcome)));
    // The note's width follows its text, and the queue's label moves to make room for it.
    applyLayout();
}

// --- Page text loader ---

void TForm1::LoadPageText(const Text &fileName, SourcePane &target, const FileHandle &file, PageFetch *fetch)
{
    // `fetch` is given right after a download and holds text prepared on the way; on a change of
    // encoding it is null and the file is read again.
    target.clear();
    const EncodingDecision decision = PageFetch::decideEncoding(fileName, file, m_encodingChoice, m_pageContentType);
    // The encoding goes in before the text, so the pane never holds the new text under the old
    // encoding.
    target.setEncoding(decision.encoding);
    std::optional<PaneText> pane = fetch
        ? fetch->takeText(fileName, file, decision.encoding)
        : PageFetch::readText(fileName, file, target.maxTextBytes(), decision.encoding);
    target.setPaneText(std::move(pane));
    // Under a chosen encoding, what the page says it is in is offered beside it.
    // An offer that cannot be read is no offer: the page is shown all the same.
    m_declaredEncoding.reset();
    if (m_encodingChoice != EncodingChoice::Auto) {
        try {
            // The open file is preferred to the name, for the same reason as above: the name may
            // lead to another file by now.
            const std::optional<EncodingDecision> declared = file.isOpen()
                ? declaredPageFileEncoding(file.get(), fileName, m_pageContentType)
                : declaredPageFileEncoding(fileName, m_pageContentType);
            if (declared)
                m_declaredEncoding = declared->encoding;
        } catch (const UserFacingError &) {
        }
    }
    // Comes last because it redraws the encoding label, which shows the offer worked out just
    // before.
    pageEncodingDecided(decision);
}

// --- Link extractor ---

void TForm1::Button1Click(QObject *)
{
    // Right after a fetch, the run that followed the page as it arrived.
    std::optional<LinkRunAhead> ahead = std::exchange(m_linksAhead, std::nullopt);
    // The run's temporaries, the old list and the new one share their pages.
    const ScratchReuse reuse;
    // The old list goes first. Filling it below resets the model a second time, and the handler
    // bound in createLinkTools then finds the new page's text in the pane.
    ListBox1->clear();
    const Text &source = Memo1->text();
    const Text &prefix = texts().progressPrefix;
    const Text &suffix = texts().progressSuffix;
    Text progress;
    // No real figure is -1, so the first report always builds the text.
    int progressFigure = -1;
    // Called with a percentage and the number of writes due. The text is built again only when the
    // figure changes, while the status line still gets every write.
    const ProgressSink showProgress = [&](int figure, std::size_t times) {
        // One write per keyword occurrence.
        if (figure != progressFigure) {
            progress.assign(prefix).append(std::to_string(figure)).append(suffix);
            progressFigure = figure;
        }
        StatusBar1->setText(progress, times);
    };
    const char quote = apostrophe();
    // The run that went along with the download is good only for the quote character and encoding
    // it started with. If either differs now, or there is no such run, as after a change of
    // encoding, the whole text is searched again.
    LinkViews found = ahead && ahead->apostrophe() == quote && ahead->encoding() == Memo1->encoding()
        ? ahead->finish(source, showProgress)
        : findLinks(source, quote, showProgress, Memo1->encoding());
    // Set before the items, which are bytes in the pane's encoding and would otherwise be shown
    // wrongly.
    ListBox1->setEncoding(Memo1->encoding());
    ListBox1->setItems(
        makeLinkList(Memo1->snapshot(), std::move(found), Memo1->encoding(), m_listModes->sourceOptions()));
}

char TForm1::apostrophe() const
{
    // Only the first byte counts; an empty text stands for the plain apostrophe.
    return moji1->text().empty() ? '\'' : moji1->text().front();
}

// --- Address resolution ---

Text TForm1::ParentAddress(const Text &address, int steps) const
{
    // Reads the address in the current page's encoding, so it suits CurrentPage and not a link
    // from the list.
    return parentAddress(address, steps, m_currentPageEncoding);
}

// Joins a relative link to the current page's address, using the address box as the place to work.
// The box is left showing the result, with its encoding set to the list's, which FetchPage relies
// on.
Text TForm1::resolveInAddressBox(const Text &link)
{
    // The page's part is in the encoding its address was made in, the link's
    // in the list's; the joined text shows in the link's.
    const PageEncoding linkEncoding = ListBox1->encoding();
    if (const std::optional<DotLink> dots = dotLink(link)) {
        // The number of dots becomes the number of steps up, capped because a step count is an
        // int. The remainder follows as it stands, with no slash put in between.
        ComboBox1->setText(ParentAddress(CurrentPage, static_cast<int>(std::min<std::size_t>(dots->dots, INT_MAX))),
                           m_currentPageEncoding);
        ComboBox1->setText(ComboBox1->text() + Text(dots->remainder), linkEncoding);
    } else {
        // A link without leading dots lies beside the page. Where ParentAddress gives "a/b" and
        // the link is "d.html", the box goes through "a/b" and "a/b/" to "a/b/d.html".
        ComboBox1->setText(ParentAddress(CurrentPage, 1), m_currentPageEncoding);
        ComboBox1->setText(ComboBox1->text() + "/", m_currentPageEncoding);
        ComboBox1->setText(ComboBox1->text() + link, linkEncoding);
    }
    return ComboBox1->text();
}

// --- Open link ---

void TForm1::ListBox1DblClick(QObject *)
{
    const int focused = ListBox1->focusedIndex();
    // Covers a list without a focused row, which Enter or a double click on the empty area can
    // meet; the message names the index.
    if (focused < 0 || focused >= ListBox1->itemCount())
        throw UserFacingError(
            QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(focused).toStdString());
    std::optional<PageAddresses> addresses;
    if (const std::optional<Text> address = browserAddress(addresses, focused)) {
        // The box is set before the fetch because FetchPage takes the address's encoding from it.
        ComboBox1->setText(*address, ListBox1->encoding());
        FetchPage(*address, kPageFile);
        return;
    }
    // Reached when the browser's rules are off, and also when they are on but cannot make an
    // address of this link.
    const Text link = ListBox1->item(focused);
    if (isAbsoluteLink(link)) {
        ComboBox1->setText(link, ListBox1->encoding());
        FetchPage(link, kPageFile);
    } else {
        FetchPage(resolveInAddressBox(link), kPageFile);
    }
}

// --- History and Back ---

void TForm1::Button3Click(QObject *Sender)
{
    // Counts the steps back from the newest entry. With three entries the first press gives index
    // 3 - 1 - 1 = 1. The refetch appends that page as a fourth entry, which is deleted again, so
    // the second press gives index 0 and the third -1.
    ++BackSteps;
    const std::int64_t entries = ComboBox1->itemCount();
    const std::int64_t index = entries - 1 - BackSteps;
    const bool inHistory = index >= 0 && index < entries;
    // Past the oldest entry the box is emptied and the empty address goes through the fetch like
    // any other.
    ComboBox1->setText(inHistory ? ComboBox1->item(static_cast<int>(index)) : Text(),
                       inHistory ? ComboBox1->itemEncoding(static_cast<int>(index)) : ComboBox1->encoding());
    // A successful refetch appended the entry again; the walk keeps the history as it was.
    if (Button2Click(Sender))
        ComboBox1->deleteItem(ComboBox1->itemCount() - 1);
}

void TForm1::N11Click(QObject *)
{
    ComboBox1->clearItems();
}

// --- Download and copy selected links ---

void TForm1::N1Click(QObject *)
{
    FailureReason->clear();
    const std::vector<int> rows = ListBox1->selectedRows();
    // Filled at the first row that needs it and used for all the rows, so the page's address is
    // taken apart once per command.
    std::optional<PageAddresses> addresses;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Text link = ListBox1->item(rows[i]);
        DownloadOptions options;
        options.fileNameEncoding = ListBox1->encoding();
        // The name comes from the link as it is in the list, not from the address made of it
        // below.
        const Text fileName(linkFileName(link, options.fileNameEncoding));
        Text address;
        if (std::optional<Text> browsers = browserAddress(addresses, rows[i])) {
            address = std::move(*browsers);
            // The box shows each address in turn, and its encoding is what a failure message below
            // goes by.
            ComboBox1->setText(address, ListBox1->encoding());
        } else {
            address = isAbsoluteLink(link) ? link : resolveInAddressBox(link);
        }
        TransferCount->setText(QStringLiteral("%1 / %2").arg(i + 1).arg(rows.size()));
        DownloadResult outcome;
        const bool downloaded = DownloadToFile(address, fileName, options, &outcome);
        TransferCount->clear();
        // A closing window ends the command at once; a cancel ends it after
        // the one message for the cancelled link.
        if (m_closeRequested)
            break;
        if (!downloaded) {
            // An absolute link is used as it is, in the list's encoding; a joined address is in
            // the encoding the box now has.
            const QString shownAddress =
                toQString(address, isAbsoluteLink(link) ? ListBox1->encoding() : ComboBox1->textEncoding());
            // Called before the message box, whose details take the reason from FailureReason.
            showFailureReason(shownAddress, outcome);
            m_messageBox->informWithDetails(QStringLiteral("ダウンロード失敗"),
                                            QStringLiteral("リンク: %1\n").arg(toQString(link, ListBox1->encoding()))
                                                + FailureNote::detailsText(shownAddress, FailureReason->reason()));
        }
        if (outcome.status == DownloadStatus::Cancelled)
            break;
    }
    // The loop has left the last link's address in the box; the current page's goes back, also
    // after a cancel.
    ComboBox1->setText(CurrentPage, m_currentPageEncoding);
}

void TForm1::N7Click(QObject *Sender)
{
    N1Click(Sender);
}

void TForm1::N2Click(QObject *)
{
    memo2->clear();
    const std::vector<int> rows = ListBox1->selectedRows();
    // Adds up the space first, with 2 bytes per link for its line end: links of 6 and 8 bytes
    // reserve 18. The buffer then need not grow line by line.
    std::size_t bytes = 0;
    for (const int row : rows)
        bytes += ListBox1->itemView(row).size() + 2;
    memo2->reserve(bytes);
    for (const int row : rows)
        memo2->addLine(ListBox1->itemView(row));
    // With nothing selected the clipboard keeps what it holds.
    if (!rows.empty())
        QGuiApplication::clipboard()->setText(toQString(memo2->text(), ListBox1->encoding()));
}

void TForm1::N8Click(QObject *Sender)
{
    N2Click(Sender);
}

// --- Link tools: pattern selection, counts, absolute addresses, saving ---

void TForm1::openPatternBar()
{
    // Set first, since applyLayout shows the bar by this flag and a hidden field could not take
    // the focus.
    m_patternBarOpen = true;
    applyLayout();
    m_patternBar->focusPattern();
}

// Gives one entry per row of the list, 1 for a match, and shows their number in the bar. It
// changes no selection, so the list's reset handler can use it just to refresh the count.
std::vector<char> TForm1::matchPattern()
{
    LinkMatcher matcher = m_patternBar->matcher();
    matcher.setEncoding(ListBox1->encoding());
    std::vector<char> matches = matcher.matchAll(ListBox1->items());
    m_patternBar->showResult(matcher, static_cast<int>(std::count(matches.begin(), matches.end(), 1)));
    return matches;
}

void TForm1::applyPattern(PatternApply how)
{
    std::vector<char> matches = matchPattern();
    // Adding keeps the rows already selected: matches 0,0,1 over a selection of 1,0,0 give 1,0,1.
    // Selecting alone would give 0,0,1.
    if (how == PatternApply::Add) {
        const std::vector<char> selected = ListBox1->selectionFlags();
        for (std::size_t row = 0; row < matches.size(); ++row)
            matches[row] |= selected[row];
    }
    ListBox1->setSelectionFlags(matches);
    ListBox1->focusSelection();
}

void TForm1::invertSelection()
{
    std::vector<char> flags = ListBox1->selectionFlags();
    for (char &flag : flags)
        flag = !flag;
    ListBox1->setSelectionFlags(flags);
    ListBox1->focusSelection();
}

void TForm1::updateLinkCounts()
{
    // While the rendered page's links are shown their own wording takes precedence; otherwise the
    // source list is counted, and an empty list shows no count.
    if (const std::optional<QString> rendered = m_listModes->countsText(ListBox1->selectedCount())) {
        m_linkCounts->setText(*rendered);
        m_linkCounts->setVisible(true);
        return;
    }
    const int items = ListBox1->itemCount();
    m_linkCounts->setVisible(items > 0);
    if (items > 0)
        m_linkCounts->setText(QStringLiteral("リンク %1 件・選択 %2 件").arg(items).arg(ListBox1->selectedCount()));
}

// Built from the page and list as they are now. A fetch changes both, so the result serves one
// command and is not to be kept.
PageAddresses TForm1::listAddresses() const
{
    return PageAddresses(CurrentPage, m_currentPageEncoding,
                         m_listBaseHref ? std::optional<TextView>(*m_listBaseHref) : std::nullopt,
                         ListBox1->encoding());
}

// Makes one line per link, selected or all. Links that cannot be made absolute are counted in
// `failures`, and callers tell the user that these were left as found.
TForm1::AbsoluteLines TForm1::absoluteLines(bool selectedOnly, std::string_view lineEnd) const
{
    PageAddresses addresses = listAddresses();
    AbsoluteLines result;
    result.failures = selectedOnly
        ? addresses.appendLines(ListBox1->items(), ListBox1->selectedRows(), lineEnd, result.lines)
        : addresses.appendAllLines(ListBox1->items(), lineEnd, result.lines);
    return result;
}

QString TForm1::unparsedLinksText(std::size_t failures, const QString &done)
{
    return QStringLiteral("絶対アドレスにできないリンク %1 件は、ページにあるまま%2").arg(failures).arg(done);
}

void TForm1::reportUnparsedLinks(std::size_t failures, const QString &done)
{
    if (failures > 0)
        StatusBar1->setText(fromQString(unparsedLinksText(failures, done)));
}

void TForm1::copyAbsoluteAddresses()
{
    // Lines end in CR LF on the clipboard; saveList writes the same lines with LF alone.
    const AbsoluteLines lines = absoluteLines(true, "\r\n");
    if (lines.lines.empty())
        return;
    QGuiApplication::clipboard()->setText(toQString(lines.lines, ListBox1->encoding()));
    reportUnparsedLinks(lines.failures, QStringLiteral("コピーしました"));
}

void TForm1::setBrowserWindow(TForm3 *form3)
{
    Form3 = form3;
    // A null window takes the browser away from the queue as well, and CheckBox3Click then does
    // nothing.
    m_downloadQueue->setBrowser(form3 ? form3->WebBrowser1 : nullptr);
}

void TForm1::checkLinks()
{
    std::vector<int> rows = ListBox1->selectedRows();
    // Nothing selected means the whole list here, unlike addToDownloadQueue, which passes on just
    // the selected rows.
    if (rows.empty()) {
        for (int row = 0; row < ListBox1->itemCount(); ++row)
            rows.push_back(row);
    }
    if (rows.empty())
        return;
    const ListedPage page{CurrentPage, m_currentPageEncoding,
                          m_listBaseHref ? std::optional<TextView>(*m_listBaseHref) : std::nullopt};
    std::vector<LinkCheckRequest> requests;
    for (const QueueRequest &request : queueRequests(page, ListBox1->items(), rows, ListBox1->encoding()))
        requests.push_back({request.url, request.referer});
    // The check goes by the download queue's settings: the same limits on simultaneous requests,
    // the same choice about the referer and the browser's session.
    DownloadQueue &queue = m_downloadQueue->queue();
    const QueueSettings &settings = queue.settings();
    LinkCheckOptions options;
    options.totalLimit = settings.totalLimit;
    options.perHostLimit = settings.perHostLimit;
    // The referer is filled in with each request above and taken out again when the setting is
    // off.
    if (!settings.sendReferer) {
        for (LinkCheckRequest &request : requests)
            request.referer.clear();
    }
    if (settings.useSession) {
        options.userAgent = m_downloadQueue->browserSession().startSession().toStdString();
        options.cookies = m_downloadQueue->browserSession().cookies();
    }
    // One window serves all checks, so it is made and connected once; connecting at every check
    // would run the handler several times per request.
    if (!m_linkCheckWindow) {
        m_linkCheckWindow = std::make_unique<LinkCheckWindow>();
        // The rows come with the request, which bind() would drop; the guard still runs the handler.
        connect(m_linkCheckWindow.get(), &LinkCheckWindow::selectRowsRequested, this,
                [this](const std::vector<int> &broken) { m_guard.run([this, broken] { selectListRows(broken); }); });
    }
    // The row numbers travel with the requests, so that the window can name the broken links by
    // their rows in this list.
    m_linkCheckWindow->start(std::move(requests), std::move(rows), std::move(options));
    m_linkCheckWindow->show();
    m_linkCheckWindow->raise();
}

void TForm1::selectListRows(const std::vector<int> &rows)
{
    ListBox1->clearSelection();
    // The rows are gathered into one selection and applied together, so the list reports one
    // change instead of one per row.
    QItemSelection selection;
    for (const int row : rows) {
        const QModelIndex index = ListBox1->model()->index(row, 0);
        selection.select(index, index);
    }
    ListBox1->selectionModel()->select(selection, QItemSelectionModel::Select);
}

void TForm1::addToDownloadQueue()
{
    const ListedPage page{CurrentPage, m_currentPageEncoding,
                          m_listBaseHref ? std::optional<TextView>(*m_listBaseHref) : std::nullopt};
    m_downloadQueue->add(queueRequests(page, ListBox1->items(), ListBox1->selectedRows(), ListBox1->encoding()));
}

void TForm1::saveList()
{
    // The selected links when there are any, else the whole list.
    SaveListChoice suggested;
    // Just a suggestion; the answer decides what is saved. No answer means the user gave up, and
    // nothing is written.
    suggested.selectedOnly = ListBox1->selectedCount() > 0;
    const std::optional<SaveListChoice> choice = m_saveListAsker->ask(this, suggested);
    if (!choice)
        return;
    QByteArray content;
    std::size_t failures = 0;
    if (choice->absolute) {
        const AbsoluteLines lines = absoluteLines(choice->selectedOnly, "\n");
        content = toQString(lines.lines, ListBox1->encoding()).toUtf8();
        failures = lines.failures;
    } else {
        // Stays empty when the whole list is saved; the test in the loop looks at `selectedOnly`
        // first and so never reads it then.
        const std::vector<char> selected = choice->selectedOnly ? ListBox1->selectionFlags() : std::vector<char>();
        for (int row = 0; row < ListBox1->itemCount(); ++row) {
            if (!choice->selectedOnly || selected[static_cast<std::size_t>(row)]) {
                content += toQString(ListBox1->item(row), ListBox1->encoding()).toUtf8();
                content += '\n';
            }
        }
    }
    // The return value is the reason of a failure, and empty on success. After a failure the
    // status line is left alone.
    const QString failure = writeWholeFile(choice->fileName, content);
    if (!failure.isEmpty()) {
        m_messageBox->inform(QStringLiteral("リストを保存できませんでした: %1").arg(failure));
        return;
    }
    // Our own command: once it has ended, the status line may say where the
    // list went, and how many links it holds as found.
    QString said = savedListText(choice->fileName, content.count('\n'));
    // Both notes share the one status line, so the links left as found are added to the same
    // sentence.
    if (failures > 0)
        said += QStringLiteral("。") + unparsedLinksText(failures, QStringLiteral("保存しました"));
    StatusBar1->setText(fromQString(said));
}

// Gives the address by the browser's rules, or nothing when the option is off or the link cannot
// be resolved; callers then join the address the other way. `addresses` belongs to the caller and
// is filled at the first use.
std::optional<Text> TForm1::browserAddress(std::optional<PageAddresses> &addresses, int row) const
{
    if (!m_browserRules->isChecked())
        return std::nullopt;
    if (!addresses)
        addresses.emplace(listAddresses());
    std::string scratch;
    const std::optional<std::string_view> address =
        addresses->resolve(foundValue(ListBox1->items(), static_cast<std::size_t>(row), scratch));
    // The result is copied because it may point into `scratch` or `addresses`, and the former ends
    // with this call.
    return address ? std::optional<Text>(Text(*address)) : std::nullopt;
}

void TForm1::setBrowserRules(bool on)
{
    QSettings settings = programSettings();
    settings.setValue(QLatin1String(kBrowserRulesKey), on);
    settings.sync();
}

// --- Page encoding ---

void TForm1::createEncodingMenu()
{
    N10->addSeparator();
    EncodingMenu = named(N10->addMenu(QStringLiteral("文字コード")), "EncodingMenu");
    // The group is exclusive, so checking one item unchecks the others.
    auto *group = new QActionGroup(this);
    const auto item = [&](const QString &caption, const char *name, EncodingChoice choice) {
        QAction *action = named(EncodingMenu->addAction(caption), name);
        action->setCheckable(true);
        group->addAction(action);
        // Bound to triggered, not toggled: updateEncodingLabel checks an item by code, which emits
        // toggled, and that would start another reading of the page.
        m_guard.bind(action, &QAction::triggered, this, [this, choice] { setEncodingChoice(choice); });
        return action;
    };
    EncodingShiftJis = item(QStringLiteral("Shift_JIS"), "EncodingShiftJis", EncodingChoice::ShiftJis);
    EncodingUtf8 = item(QStringLiteral("UTF-8"), "EncodingUtf8", EncodingChoice::Utf8);
    EncodingEucJp = item(QStringLiteral("EUC-JP"), "EncodingEucJp", EncodingChoice::EucJp);
    EncodingAuto = item(QStringLiteral("自動判別"), "EncodingAuto", EncodingChoice::Auto);

    EncodingLabel = named(new EncodingButton(centralWidget()), "EncodingLabel");
    EncodingLabel->setAutoFillBackground(true);
    m_guard.bind(EncodingLabel, &EncodingButton::switchRequested, this, [this] {
        if (const std::optional<PageEncoding> offered = EncodingLabel->offered())
            setEncodingChoice(choiceOf(*offered));
    });

    m_encodingChoice = choiceOfKey(programSettings().value(QLatin1String(kEncodingKey)).toString());
    // Under Auto there is no page to judge yet, so Shift_JIS serves for typing. The reason Chosen
    // marks that nothing was detected, and the label then shows no encoding name.
    m_pageEncoding = m_encodingChoice == EncodingChoice::Auto
        ? EncodingDecision{PageEncoding::ShiftJis, EncodingReason::Chosen}
        : EncodingDecision{chosenEncoding(m_encodingChoice), EncodingReason::Chosen};
    ComboBox1->setEncoding(m_pageEncoding.encoding);
    updateEncodingLabel();
}

void TForm1::setEncodingChoice(EncodingChoice choice)
{
    // The choice is stored first, so it is kept even if reading the page again fails.
    m_encodingChoice = choice;
    QSettings settings = programSettings();
    settings.setValue(QLatin1String(kEncodingKey), choiceKey(choice));
    settings.sync();
    // Without a page, Auto keeps the encoding in use, since there is nothing to detect one from.
    if (!m_pageShown) {
        // No page to read again: typing and the label follow the choice.
        pageEncodingDecided({choice == EncodingChoice::Auto ? m_pageEncoding.encoding : chosenEncoding(choice),
                             EncodingReason::Chosen});
        return;
    }
    // The list is made again as a fetch makes it, progress texts and all; the
    // status line then says again what it said before, since nothing was fetched.
    const Text status = StatusBar1->text();
    // Down while the text is replaced, as in FetchPage: if reading throws, the half-changed pane
    // does not count as a page.
    m_pageShown = false;
    LoadPageText(kPageFile, *Memo1, m_pageFile);
    m_pageShown = true;
    Button1Click(Button1);
    StatusBar1->setText(status);
}

void TForm1::pageEncodingDecided(const EncodingDecision &decision)
{
    m_pageEncoding = decision;
    ComboBox1->setEncoding(decision.encoding);
    updateEncodingLabel();
}

void TForm1::updateEncodingLabel()
{
    // Indexed by the value of the choice, so the order here has to follow the enumerators of
    // EncodingChoice.
    QAction *const items[] = {EncodingShiftJis, EncodingUtf8, EncodingEucJp, EncodingAuto};
    items[static_cast<int>(m_encodingChoice)]->setChecked(true);
    const QString name = QString::fromLatin1(encodingName(m_pageEncoding.encoding));
    const bool chosen = m_encodingChoice != EncodingChoice::Auto;
    QString shown = name;
    // Under Auto the label tells a detected encoding, with its name, from the state before any
    // page, without one.
    if (!chosen)
        shown = m_pageEncoding.reason == EncodingReason::Chosen ? QStringLiteral("自動判別")
                                                                : QStringLiteral("自動判別: %1").arg(name);
    // Under Auto no offer is passed, since an offer is an alternative to a fixed choice.
    EncodingLabel->showEncoding(shown, m_pageEncoding.encoding, chosen ? m_declaredEncoding : std::nullopt);
    QString tip = QStringLiteral("ページの文字コード: %1").arg(name);
    // Asked after showEncoding, which has just been given the offer, so the tip promises a click
    // exactly when the label has something to switch to.
    if (const std::optional<PageEncoding> offered = EncodingLabel->offered())
        tip +=
            QStringLiteral("\nクリックでページの指定 (%1) で読み直します").arg(QLatin1String(encodingName(*offered)));
    EncodingLabel->setToolTip(tip);
    applyLayout();
}

// --- Browser window ---

// An error the browser reports ends the handler where it stands: the steps
// made so far stay, and so does the check box.
void TForm1::CheckBox3Click(QObject *)
{
    if (!Form3)
        return;
    BrowserControl &browser = *Form3->WebBrowser1;
    if (CheckBox3->isChecked()) {
        // Offline mode is lifted before navigating so the page can load; on hiding it is set
        // first, ahead of stopping and going to the blank page.
        browser.setOffline(false);
        Form3->show();
        if (CurrentPage.empty())
            browser.goHome();
        else
            browser.navigate(CurrentPage);
    } else {
        browser.setOffline(true);
        Form3->hide();
        browser.stop();
        browser.navigate("about:blank");
    }
}

} // namespace linkgrab

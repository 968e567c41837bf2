// SPDX-License-Identifier: MIT
// Page encodings: the "文字コード" menu, reading pages in UTF-8 and EUC-JP,
// deciding the encoding under "自動判別", and links requested with the page's bytes.
#include "form1fixture.h"
#include "support/files.h"

#include "core/text/encoding.h"
#include "platform/widgets/encodingbutton.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

/// `utf8` in `encoding`.
Text in(PageEncoding encoding, const char *utf8)
{
    return fromUtf8(encoding, utf8);
}

/// The address as it goes over the network: bytes of 0x80 and above percent-encoded.
std::string percentEncoded(const std::string &bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        // The cast matters where plain char is signed: 0xE4 would be negative there, fail the test
        // against 0x80 and go out raw. As unsigned it gives '%', kHex[14] and kHex[4], so "%E4".
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            // ASCII passes unchanged, '%' and '\' included, so an escape already present is not
            // encoded twice.
            out += c;
        }
    }
    return out;
}

// Serves one replaceable page plus a generated body for every other path, and records what those
// other paths were asked for as. The handler runs on the server's threads while the test reads and
// writes from its own, so m_page, m_pageType and m_targets are touched only under m_mutex.
class EncodingTest : public Form1Test {
protected:
    EncodingTest()
    {
        // Every request the site gets but the page, as its raw target.
        site.server().Get(R"(/.*)", [this](const httplib::Request &request, httplib::Response &response) {
            const std::lock_guard lock(m_mutex);
            // The page is answered before the recording below, so targets() holds just the
            // requests made for links or typed addresses.
            if (request.path == "/site/dir/page.html") {
                response.set_content(m_page, m_pageType);
                return;
            }
            // The target is kept as sent, still percent-encoded. The path used in the body below
            // has been decoded by httplib, so a downloaded file contains the raw bytes of the
            // page's encoding.
            m_targets.push_back(request.target);
            response.set_content("data of " + request.path, "application/octet-stream");
        });
        // The handler is registered before the server starts, so no request can arrive without it.
        site.start();
        form->resize(700, 900);
        form->show();
        // Visibility, width and focus checks need a window that is really shown. EXPECT is used
        // because the fatal ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    ~EncodingTest() override
    {
        // The choice is remembered: later tests start from the default again.
        if (form)
            form->setEncodingChoice(EncodingChoice::ShiftJis);
    }

    void servePage(std::string page, std::string type = "text/html")
    {
        // Page and type change under one lock, so a request never sees the new page with the old
        // type.
        const std::lock_guard lock(m_mutex);
        m_page = std::move(page);
        m_pageType = std::move(type);
    }

    std::vector<std::string> targets()
    {
        // The copy is made under the lock, so the caller can compare it while the server goes on
        // recording.
        const std::lock_guard lock(m_mutex);
        return m_targets;
    }

    // What the list displays, read through its model in row order. ListBox1->item(row) gives the
    // bytes of the same link instead, and tests compare the two.
    QStringList shownLinks() const
    {
        QStringList shown;
        for (int row = 0; row < form->ListBox1->itemCount(); ++row)
            shown << form->ListBox1->model()->index(row, 0).data().toString();
        return shown;
    }

    // Picks an item with its menus open, as a user would. popup() returns at once, where exec()
    // would wait for input. trigger() involves no click that would close the menus, so they are
    // hidden by hand, the inner one first.
    void choose(QAction *item)
    {
        form->N10->popup(QPoint(0, 0));
        form->EncodingMenu->popup(QPoint(0, 0));
        item->trigger();
        form->EncodingMenu->hide();
        form->N10->hide();
    }

    Text siteUrl(const std::string &path) const { return site.url(path); }

    LoopbackServer site;
    std::mutex m_mutex;
    std::string m_page;
    std::string m_pageType = "text/html";
    // Raw targets in order of arrival; tests compare the whole list, so an extra, missing or
    // reordered request fails.
    std::vector<std::string> m_targets;
};

// The page of the issue: six links whose paths hold Japanese.
const char *const kSixLinks[] = {
    "ダウンロード/予定.zip", "画像/ポ.gif", "./資料/一覧.pdf", "../ソース/表.txt", "音楽.mp3", "ABS",
};

// `choice` is what the form is set to and `encoding` is what the page is written in and must be
// read as. They are separate because an automatic choice names no encoding.
struct SixLinksCase {
    const char *name;
    EncodingChoice choice;
    PageEncoding encoding;
    const char *contentType;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of a dump of the struct's bytes.
void PrintTo(const SixLinksCase &c, std::ostream *out)
{
    *out << c.name;
}

class SixLinksTest : public EncodingTest, public testing::WithParamInterface<SixLinksCase> {};

// Follows the same six links through the whole form: display, list, download, saved file name and
// clipboard. Readable text is compared as UTF-8, and everything that goes over the network as
// bytes of the page's encoding.
TEST_P(SixLinksTest, ReadableDownloadedAndCopied)
{
    const SixLinksCase &c = GetParam();
    // The absolute link depends on the running server's address, so the constant table holds only
    // the marker "ABS", replaced here and again when the links are looked up.
    const std::string absolute = siteUrl("/site/abs/データ.csv");
    std::vector<std::string> links;
    // Only the Japanese parts are converted: the ASCII markup has the same bytes in UTF-8 and
    // EUC-JP.
    std::string page = "<html><head><title>" + in(c.encoding, "リンク集") + "</title></head><body>\r\n";
    for (const char *link : kSixLinks) {
        const std::string utf8 = std::string(link) == "ABS" ? absolute : link;
        links.push_back(in(c.encoding, utf8.c_str()));
        page += "<a href=\"" + links.back() + "\">" + in(c.encoding, "ファイル") + "</a><br>\r\n";
    }
    page += "</body></html>\r\n";
    servePage(page, c.contentType);
    form->setEncodingChoice(c.choice);

    get(siteUrl("/site/dir/page.html"));
    ASSERT_EQ(form->CurrentPage, siteUrl("/site/dir/page.html"));
    EXPECT_EQ(form->pageEncoding().encoding, c.encoding);

    // Readable in the pane and the list.
    const QString pane = form->Memo1->displayedText();
    EXPECT_TRUE(pane.contains(QStringLiteral("<title>リンク集</title>"))) << pane.toStdString();
    EXPECT_TRUE(pane.contains(QStringLiteral("href=\"ダウンロード/予定.zip\"")));
    ASSERT_EQ(form->ListBox1->itemCount(), 6);
    // Looking a row up by its bytes keeps the test independent of the list's order, which need not
    // be the page's.
    std::map<Text, std::string> readable; // each link's bytes, and the link in UTF-8
    for (const char *link : kSixLinks) {
        const std::string utf8 = std::string(link) == "ABS" ? absolute : link;
        readable[in(c.encoding, utf8.c_str())] = utf8;
    }
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(shownLinks()[row].toStdString(), readable[form->ListBox1->item(row)]) << row;

    // All six download, each requested with exactly the page's bytes, in list order.
    const std::string base = "/site/dir/";
    // Keyed by the link in UTF-8: first the path it must resolve to against /site/dir/, then the
    // file name it is saved under. "../" climbs one level, so "../ソース/表.txt" becomes
    // "/site/ソース/表.txt", while "./" simply disappears.
    std::map<std::string, std::pair<std::string, const char *>> paths = {
        {absolute, {"/site/abs/データ.csv", "データ.csv"}},
        {"../ソース/表.txt", {"/site/ソース/表.txt", "表.txt"}},
        {"./資料/一覧.pdf", {base + "資料/一覧.pdf", "一覧.pdf"}},
        {"ダウンロード/予定.zip", {base + "ダウンロード/予定.zip", "予定.zip"}},
        {"画像/ポ.gif", {base + "画像/ポ.gif", "ポ.gif"}},
        {"音楽.mp3", {base + "音楽.mp3", "音楽.mp3"}},
    };
    std::vector<std::string> expected;
    // Each row goes from its bytes to the readable link, to the resolved path, back into the
    // page's encoding and then to percent-encoding. 予 is thus expected as "%E4%BA%88" from the
    // UTF-8 page and "%CD%BD" from the EUC-JP one.
    for (int row = 0; row < 6; ++row)
        expected.push_back(percentEncoded(in(c.encoding, paths[readable[form->ListBox1->item(row)]].first.c_str())));
    form->ListBox1->selectAll();
    form->N1->trigger();
    EXPECT_EQ(messageBox->informed, QStringList{});
    EXPECT_EQ(targets(), expected);
    // ... and lands under its readable name, written as UTF-8.
    for (const auto &[link, where] : paths) {
        // Name and content differ in encoding on the EUC-JP page: the file is looked up by its
        // UTF-8 name, but its body echoes the requested path in EUC-JP bytes.
        EXPECT_EQ(fileBytes(workDir.file(where.second)), "data of " + in(c.encoding, where.first.c_str()))
            << where.second;
    }
    // Downloading links leaves the address box on the page they came from.
    EXPECT_EQ(form->ComboBox1->text(), form->CurrentPage);

    // Copy puts the readable links on the clipboard.
    form->N2->trigger();
    // join() puts CRLF between the rows only; the added one ends the last row, so six links give
    // six line ends.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shownLinks().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// The AutoUtf8 page has neither a <meta> nor a charset in its type, so its bytes alone must
// decide, while AutoEucJpByHeader is told by the header. The names become parts of test names,
// where GoogleTest accepts no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Encodings, SixLinksTest,
                         testing::Values(SixLinksCase{"Utf8", EncodingChoice::Utf8, PageEncoding::Utf8, "text/html"},
                                         SixLinksCase{"AutoUtf8", EncodingChoice::Auto, PageEncoding::Utf8,
                                                      "text/html"},
                                         SixLinksCase{"EucJp", EncodingChoice::EucJp, PageEncoding::EucJp, "text/html"},
                                         SixLinksCase{"AutoEucJpByHeader", EncodingChoice::Auto, PageEncoding::EucJp,
                                                      "text/html; charset=EUC-JP"}),
                         [](const testing::TestParamInfo<SixLinksCase> &param) { return param.param.name; });

TEST_F(EncodingTest, TheMenuOffersFourChoicesAndTheLabelShowsTheOneInUse)
{
    ASSERT_EQ(form->EncodingMenu->menuAction()->text(), QStringLiteral("文字コード"));
    EXPECT_TRUE(form->N10->actions().contains(form->EncodingMenu->menuAction()));
    QStringList captions;
    for (const QAction *item : form->EncodingMenu->actions()) {
        captions << item->text();
        EXPECT_TRUE(item->isCheckable());
        ASSERT_TRUE(item->actionGroup());
        // An exclusive group unchecks the old item when another is checked, which the EUC-JP
        // choice below relies on.
        EXPECT_TRUE(item->actionGroup()->isExclusive());
    }
    EXPECT_EQ(captions,
              (QStringList{QStringLiteral("Shift_JIS"), QStringLiteral("UTF-8"), QStringLiteral("EUC-JP"),
                           QStringLiteral("自動判別")}));
    EXPECT_TRUE(form->EncodingShiftJis->isChecked()) << "Shift_JIS is the default";
    EXPECT_EQ(form->EncodingLabel->text(), QStringLiteral("Shift_JIS"));
    EXPECT_TRUE(form->EncodingLabel->isVisible());
    // Kept to show that choosing an encoding writes to the label and not to the status line.
    const Text status = form->StatusBar1->text();

    choose(form->EncodingEucJp);
    EXPECT_EQ(form->encodingChoice(), EncodingChoice::EucJp);
    EXPECT_TRUE(form->EncodingEucJp->isChecked());
    EXPECT_FALSE(form->EncodingShiftJis->isChecked());
    EXPECT_EQ(form->EncodingLabel->text(), QStringLiteral("EUC-JP"));
    choose(form->EncodingAuto);
    EXPECT_EQ(form->EncodingLabel->text(), QStringLiteral("自動判別"));
    EXPECT_EQ(form->StatusBar1->text(), status) << "the status line's own texts are left alone";
}

TEST_F(EncodingTest, TheChoiceSurvivesARestart)
{
    choose(form->EncodingUtf8);
    // The old form is destroyed before the new one is built, as in a real restart.
    form.reset();
    form = std::make_unique<TForm1>(Form1Services{nullptr, messageBox, saveListAsker});
    EXPECT_EQ(form->encodingChoice(), EncodingChoice::Utf8);
    EXPECT_TRUE(form->EncodingUtf8->isChecked());
    EXPECT_EQ(form->EncodingLabel->text(), QStringLiteral("UTF-8"));

    choose(form->EncodingAuto);
    // Here the new form is built before the assignment destroys the old one, so the choice must
    // already be stored when it is made and not first when a form closes.
    form = std::make_unique<TForm1>(Form1Services{nullptr, messageBox, saveListAsker});
    EXPECT_EQ(form->encodingChoice(), EncodingChoice::Auto);
}

TEST_F(EncodingTest, ChoosingReadsTheShownPageAgainWithoutAFetch)
{
    const Text utf8Link = in(PageEncoding::Utf8, "画像/ポ.gif");
    servePage("<a href=\"" + utf8Link + "\">ポ</a>");
    get(siteUrl("/site/dir/page.html"));
    ASSERT_EQ(links(), std::vector<Text>{utf8Link});
    // The garbled reading is kept because returning to Shift_JIS at the end must produce exactly
    // the same text again.
    const QString garbled = shownLinks().front();
    EXPECT_NE(garbled, QStringLiteral("画像/ポ.gif")) << "read as Shift_JIS, as ever";
    const int requests = server.requestCount();
    const std::vector<Text> historyBefore = history();
    const Text pageBefore = form->CurrentPage;
    // Saved before the choice, since reading the page again rebuilds the list and could leave its
    // progress text behind.
    const Text statusBefore = form->StatusBar1->text();

    // The page file shown is read again, not fetched; the status line says
    // what it said, not the last progress figure of the new list.
    choose(form->EncodingUtf8);
    EXPECT_EQ(server.requestCount(), requests);
    EXPECT_EQ(history(), historyBefore);
    EXPECT_EQ(form->CurrentPage, pageBefore);
    EXPECT_EQ(form->StatusBar1->text(), statusBefore);
    EXPECT_EQ(shownLinks(), QStringList{QStringLiteral("画像/ポ.gif")});
    EXPECT_EQ(links(), std::vector<Text>{utf8Link}) << "the link keeps its bytes";
    EXPECT_TRUE(form->Memo1->displayedText().contains(QStringLiteral(">ポ</a>")));
    EXPECT_EQ(form->EncodingLabel->text(), QStringLiteral("UTF-8"));

    choose(form->EncodingShiftJis);
    EXPECT_EQ(shownLinks(), QStringList{garbled});
    // text() gives the page's bytes and displayedText() the decoded characters. E3 83 9D is ポ in
    // UTF-8, so going to UTF-8 and back has changed no byte.
    EXPECT_EQ(form->Memo1->text(), "<a href=\"" + utf8Link + "\">\xE3\x83\x9D</a>");
    EXPECT_EQ(server.requestCount(), requests);
}

// Runs one scenario for each way the file on disk can stop being the page: the form must still
// read again from the bytes it fetched.
TEST_F(EncodingTest, ChoosingReadsTheBytesTheFetchDownloadedWhateverLiesUnderTheNameNow)
{
    // The page holds a link named as the page file: downloading it puts other
    // bytes under that name, as another program may.
    const Text utf8Link = in(PageEncoding::Utf8, "画像/ポ.gif");
    const std::string page = "<a href=\"" + utf8Link + "\">ポ</a><a href=\"NowPage.tmp\">n</a>";
    const std::string others = "<a href=\"other.html\">other</a>";
    struct Case {
        const char *what;
        std::function<void()> replace;
    };
    const std::vector<Case> cases = {
        {"another program puts its file under the name",
         [&] {
             // The file is written aside and renamed over the old one, so the name leads to a
             // different file instead of the old file being rewritten in place.
             writeFile(workDir.file(".other"), others);
             std::filesystem::rename(workDir.file(".other"), workDir.file("NowPage.tmp"));
         }},
        {"a link named NowPage.tmp is downloaded",
         [&] {
             // An ASSERT in a lambda leaves only the lambda, which must return void for it. The
             // test itself would go on, and the check after replace() then stops it if the file is
             // unchanged.
             ASSERT_EQ(form->ListBox1->item(0), "NowPage.tmp");
             form->ListBox1->selectionModel()->select(form->ListBox1->model()->index(0, 0),
                                                      QItemSelectionModel::Select);
             form->N1->trigger();
             ASSERT_EQ(fileBytes(workDir.file("NowPage.tmp")), "data of /site/dir/NowPage.tmp");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case ends under UTF-8. Without this reset, choosing UTF-8 below would be no
        // change and the second case would test nothing.
        choose(form->EncodingShiftJis);
        servePage(page);
        get(siteUrl("/site/dir/page.html"));
        ASSERT_EQ(links(), (std::vector<Text>{"NowPage.tmp", utf8Link}));
        c.replace();
        // Guards the checks below: if the file still held the page, reading it from disk would
        // pass too.
        ASSERT_NE(fileBytes(workDir.file("NowPage.tmp")), page);

        choose(form->EncodingUtf8);
        EXPECT_EQ(form->Memo1->text(), page);
        EXPECT_TRUE(form->Memo1->displayedText().contains(QStringLiteral(">ポ</a>")));
        EXPECT_EQ(shownLinks(), (QStringList{QStringLiteral("NowPage.tmp"), QStringLiteral("画像/ポ.gif")}));
        EXPECT_EQ(messageBox->errors, QStringList{});
    }
}

// The accessibility interface counts in UTF-16 units while the pane's caret counts in bytes, so
// positions have to be converted using the pane's encoding.
TEST_F(EncodingTest, ScreenReadersReadThePaneInItsEncoding)
{
    SourcePane *pane = form->Memo1;
    pane->setEncoding(PageEncoding::Utf8);
    // The literal is split because a hex escape takes every hex digit that follows, and 'b' is
    // one: "\x80b" would be a single escape too large for a char.
    pane->setText("a\xE4\xBA\x88\xF0\x9F\x98\x80"
                  "b");
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(pane);
    ASSERT_TRUE(accessible);
    QAccessibleTextInterface *text = accessible->textInterface();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->characterCount(), 5) << "a, 予, two units of 😀, b";
    EXPECT_EQ(text->text(0, 5), QStringLiteral("a予😀b"));
    text->setCursorPosition(4);
    // Four units are a, 予 and both halves of 😀, which take 1 + 3 + 4 = 8 bytes in UTF-8.
    EXPECT_EQ(pane->caretPosition(), 8u);
    EXPECT_EQ(text->cursorPosition(), 4);
}

// A page as served, with the encoding the automatic choice must reach and the reason it must give
// for it.
struct AutoCase {
    const char *name;
    std::string page;
    std::string contentType;
    PageEncoding encoding;
    EncodingReason reason;
};

// kAutoCases calls paragraphs() while static objects are being initialized, in order of
// definition, so this string has to stay above it.
const std::string kSentence = "日本語のページです。リンクを集めて、一覧にします。ダウンロードもできます。";

// Eight paragraphs give the detector far more to judge by than the two characters 予定 in the cases
// where a declaration has to decide.
std::string paragraphs(PageEncoding encoding)
{
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "<p>" + in(encoding, kSentence.c_str()) + "</p>\n";
    return text;
}

void PrintTo(const AutoCase &c, std::ostream *out)
{
    *out << c.name;
}

class AutoTableTest : public EncodingTest, public testing::WithParamInterface<AutoCase> {};

TEST_P(AutoTableTest, DecidesAsExpected)
{
    const AutoCase &c = GetParam();
    servePage(c.page, c.contentType);
    form->setEncodingChoice(EncodingChoice::Auto);
    get(siteUrl("/site/dir/page.html"));
    ASSERT_EQ(form->CurrentPage, siteUrl("/site/dir/page.html"));
    // The reason is compared as well, so the right encoding reached by the wrong route still
    // fails.
    EXPECT_EQ(form->pageEncoding(), (EncodingDecision{c.encoding, c.reason}));
    EXPECT_EQ(form->EncodingLabel->text(), QStringLiteral("自動判別: %1").arg(QLatin1String(encodingName(c.encoding))));
    EXPECT_EQ(form->Memo1->encoding(), c.encoding);
    EXPECT_EQ(form->ListBox1->encoding(), c.encoding);
    // For this page the pane holds converted text and not the bytes served, so the characters
    // themselves are checked.
    if (c.reason == EncodingReason::Utf16Mark) {
        EXPECT_EQ(form->Memo1->displayedText(), QStringLiteral("<p>予定</p>"));
    }
}

// Together the rows fix an order of precedence: the UTF-16 mark beats an EUC-JP header, a header
// beats a <meta>, and a <meta> beats what the bytes look like. The UTF-16 page passes its length,
// 20, since a plain C string would end at the first zero byte; in it 88 4E is U+4E88, 予, and 9A 5B
// is U+5B9A, 定.
const AutoCase kAutoCases[] = {
    {"ShiftJis", paragraphs(PageEncoding::ShiftJis), "text/html", PageEncoding::ShiftJis, EncodingReason::Detector},
    {"Utf8WithMark", "\xEF\xBB\xBF" + paragraphs(PageEncoding::Utf8), "text/html", PageEncoding::Utf8,
     EncodingReason::Utf8Mark},
    // UTF-16LE, marked: its text is made UTF-8, so no character is lost.
    {"Utf16leWithMark", std::string("\xFF\xFE<\0p\0>\0\x88\x4E\x9A\x5B<\0/\0p\0>\0", 20), "text/html; charset=EUC-JP",
     PageEncoding::Utf8, EncodingReason::Utf16Mark},
    {"Utf8WithoutMark", paragraphs(PageEncoding::Utf8), "text/html", PageEncoding::Utf8, EncodingReason::Detector},
    {"Utf8ByMetaOnly", "<html><head><meta charset=\"utf-8\"></head><p>" + in(PageEncoding::Utf8, "予定") + "</p>",
     "text/html", PageEncoding::Utf8, EncodingReason::MetaDeclaration},
    {"Utf8ByHeaderOnly", "<p>" + in(PageEncoding::Utf8, "予定") + "</p>", "text/html; charset=utf-8",
     PageEncoding::Utf8, EncodingReason::HttpHeader},
    {"EucJp", paragraphs(PageEncoding::EucJp), "text/html", PageEncoding::EucJp, EncodingReason::Detector},
    // A page declaring Shift_JIS that is UTF-8: the declaration decides, as in a browser.
    {"DeclaresOneIsAnother",
     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">" + paragraphs(PageEncoding::Utf8),
     "text/html", PageEncoding::ShiftJis, EncodingReason::MetaDeclaration},
    // And a header that names one encoding over a <meta> that names another.
    {"HeaderOverMeta", "<meta charset=utf-8>" + paragraphs(PageEncoding::EucJp), "text/html; charset=EUC-JP",
     PageEncoding::EucJp, EncodingReason::HttpHeader},
};

INSTANTIATE_TEST_SUITE_P(Pages, AutoTableTest, testing::ValuesIn(kAutoCases),
                         [](const testing::TestParamInfo<AutoCase> &param) { return param.param.name; });

// An address keeps the bytes it was given when typed, together with the encoding needed to show
// them. Later choices affect only what is typed afterwards.
TEST_F(EncodingTest, TypedAndPickedAddressesShowAndFetchTheSameAfterAChange)
{
    servePage("page");
    // Typed under Shift_JIS: taken as its code page 932 bytes.
    const QString typed = QString::fromStdString(siteUrl("/typed/予定.html"));
    form->ComboBox1->lineEdit()->setText(typed);
    const Text typedBytes = form->ComboBox1->text();
    ASSERT_EQ(typedBytes, siteUrl("/typed/") + cp("予定.html"));

    // The new choice must neither reinterpret the bytes as UTF-8, which would garble the text, nor
    // convert them, which would request another address.
    choose(form->EncodingUtf8);
    EXPECT_EQ(form->ComboBox1->lineEdit()->text(), typed);
    EXPECT_EQ(form->ComboBox1->text(), typedBytes);
    form->Button2->click();
    // 予 is 97 5C in code page 932, and 5C is below 0x80, so percentEncoded() leaves it as a
    // backslash: 予定 is expected as "%97\%92%E8".
    ASSERT_EQ(targets(), std::vector<std::string>{percentEncoded("/typed/" + cp("予定.html"))});
    ASSERT_EQ(history(), std::vector<Text>{typedBytes});

    // Picked from the history after another change: shown and fetched as it was made.
    choose(form->EncodingEucJp);
    // Overwriting the box first makes sure that what it shows next comes from the history entry.
    form->ComboBox1->lineEdit()->setText(QStringLiteral("x"));
    form->ComboBox1->activated(0);
    EXPECT_EQ(form->ComboBox1->lineEdit()->text(), typed);
    EXPECT_EQ(form->ComboBox1->text(), typedBytes);
    form->Button2->click();
    EXPECT_EQ(targets().back(), percentEncoded("/typed/" + cp("予定.html")));

    // Typed now, under EUC-JP: the EUC-JP bytes.
    form->ComboBox1->lineEdit()->setText(QString::fromStdString(siteUrl("/typed/表.html")));
    form->Button2->click();
    EXPECT_EQ(targets().back(), percentEncoded("/typed/" + in(PageEncoding::EucJp, "表.html")));
}

} // namespace

namespace {

// --- The address box in the other encodings ---

TEST(AddressEncodingTest, TypedAddressesTakeTheBoxsEncoding)
{
    EXPECT_EQ(addressFromTyped(u"http://h/予定", PageEncoding::Utf8), "http://h/\xE4\xBA\x88\xE5\xAE\x9A");
    EXPECT_EQ(addressFromTyped(u"http://h/予é😀", PageEncoding::EucJp), "http://h/\xCD\xBD\x8F\xAB\xB1%F0%9F%98%80")
        << "what EUC-JP lacks goes as percent-encoded UTF-8; é it has in its third plane";
    // Code page 932 has no é, so it goes as its UTF-8 bytes C3 A9, percent-encoded, while 予 stays
    // as two raw bytes.
    EXPECT_EQ(addressFromTyped(u"http://h/予é", PageEncoding::ShiftJis), "http://h/\x97\x5C%C3%A9");

    // Each item carries its own encoding, so 97 5C and E4 BA 88 can stand side by side and both
    // show as 予.
    AddressBox box;
    box.appendItem(cp("http://h/予"), PageEncoding::ShiftJis);
    box.appendItem("http://h/\xE4\xBA\x88", PageEncoding::Utf8);
    EXPECT_EQ(box.itemText(0), QStringLiteral("http://h/予"));
    EXPECT_EQ(box.itemText(1), QStringLiteral("http://h/予"));
    EXPECT_EQ(box.itemEncoding(1), PageEncoding::Utf8);
    box.setText("http://h/\xCD\xBD", PageEncoding::EucJp);
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("http://h/予"));
    EXPECT_EQ(box.textEncoding(), PageEncoding::EucJp);
}

} // namespace

namespace {

TEST_F(EncodingTest, UnderShiftJisALabelOffersTheEncodingThePageDeclaresAndOneClickSwitches)
{
    const std::string words = "<p>日本語のページ</p><a href=\"画像/ポ.gif\">ポ</a>";
    // `offered` is empty when the page names the encoding already in use or names none; the label
    // then shows the plain encoding name.
    struct Case {
        const char *what;
        std::string page;
        std::string type;
        QString shown;
        std::optional<PageEncoding> offered;
    };
    const std::vector<Case> cases = {
        {"a UTF-8 page by its meta", "<meta charset=\"utf-8\">" + words, "text/html",
         QStringLiteral("Shift_JIS（ページの指定: UTF-8）"), PageEncoding::Utf8},
        {"a UTF-8 page by the server's charset", words, "text/html; charset=UTF-8",
         QStringLiteral("Shift_JIS（ページの指定: UTF-8）"), PageEncoding::Utf8},
        {"a UTF-8 page by its mark", "\xEF\xBB\xBF" + words, "text/html",
         QStringLiteral("Shift_JIS（ページの指定: UTF-8）"), PageEncoding::Utf8},
        {"an EUC-JP page by its meta",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">"
             + in(PageEncoding::EucJp, "<p>日本語</p>"),
         "text/html", QStringLiteral("Shift_JIS（ページの指定: EUC-JP）"), PageEncoding::EucJp},
        {"a Shift_JIS page that says so", "<meta charset=\"Shift_JIS\">" + in(PageEncoding::ShiftJis, "<p>日本語</p>"),
         "text/html", QStringLiteral("Shift_JIS"), std::nullopt},
        {"a page that says nothing", in(PageEncoding::ShiftJis, "<p>日本語</p>"), "text/html",
         QStringLiteral("Shift_JIS"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        servePage(c.page, c.type);
        get(siteUrl("/site/dir/page.html"));
        ASSERT_EQ(form->CurrentPage, siteUrl("/site/dir/page.html"));
        EXPECT_EQ(form->encodingChoice(), EncodingChoice::ShiftJis) << "the default stays";
        EXPECT_EQ(form->EncodingLabel->text(), c.shown);
        EXPECT_EQ(form->EncodingLabel->offered(), c.offered);
        EXPECT_EQ(form->EncodingLabel->focusPolicy() == Qt::StrongFocus, c.offered.has_value())
            << "reachable by Tab exactly while it offers something";
        // The text grows when an offer is added, so the label has to be widened with it.
        EXPECT_GE(form->EncodingLabel->width(), form->EncodingLabel->sizeHint().width()) << "not cut";
    }
    EXPECT_EQ(form->EncodingLabel->accessibleName(), QStringLiteral("文字コード"));

    // One click reads the page shown again in the encoding it declares.
    servePage("<meta charset=\"utf-8\">" + words);
    get(siteUrl("/site/dir/page.html"));
    // Counted after the page has arrived, so any further request can come only from the click.
    const int requests = site.requestCount();
    const std::vector<Text> historyBefore = history();
    QTest::mouseClick(form->EncodingLabel, Qt::LeftButton);
    EXPECT_EQ(form->encodingChoice(), EncodingChoice::Utf8);
    EXPECT_TRUE(form->EncodingUtf8->isChecked());
    EXPECT_EQ(form->EncodingLabel->text(), QStringLiteral("UTF-8")) << "nothing more to offer";
    EXPECT_EQ(form->EncodingLabel->offered(), std::nullopt);
    EXPECT_EQ(shownLinks(), QStringList{QStringLiteral("画像/ポ.gif")});
    EXPECT_EQ(site.requestCount(), requests) << "read again, not fetched";
    EXPECT_EQ(history(), historyBefore);

    // Under UTF-8 a Shift_JIS page that says so is offered the other way.
    servePage("<meta charset=\"Shift_JIS\">" + in(PageEncoding::ShiftJis, "<p>日本語</p>"));
    get(siteUrl("/site/dir/page.html"));
    EXPECT_EQ(form->EncodingLabel->text(), QStringLiteral("UTF-8（ページの指定: Shift_JIS）"));
    // The keyboard: Tab reaches it, Space presses it.
    form->activateWindow();
    // Key events and focusWidget() depend on the window being active, so the Tab loop must not
    // start earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->ListBox1->setFocus();
    // Each Tab goes to whichever widget has the focus by then. The limit of 30 ends the loop if
    // the label is not in the tab order, and the assertion below then reports it.
    for (int presses = 0; presses < 30 && !form->EncodingLabel->hasFocus(); ++presses)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(form->EncodingLabel->hasFocus()) << "Tab reaches the offer";
    QTest::keyClick(form->EncodingLabel, Qt::Key_Space);
    EXPECT_EQ(form->encodingChoice(), EncodingChoice::ShiftJis);
    EXPECT_EQ(form->EncodingLabel->text(), QStringLiteral("Shift_JIS"));
}

TEST_F(EncodingTest, AFailedFetchOrAutomaticChoiceOffersNothing)
{
    servePage("<meta charset=\"utf-8\"><p>日本語</p>");
    get(siteUrl("/site/dir/page.html"));
    // Makes sure there is an offer to lose; otherwise the checks after the failed fetch would pass
    // without proving anything.
    ASSERT_EQ(form->EncodingLabel->offered(), PageEncoding::Utf8);
    get(url("/missing.html"));
    // The failing address comes from url() and not siteUrl(), because the site's handler answers
    // every GET path and could not produce a failure.
    ASSERT_EQ(form->Memo1->text(), cp("取得できませんでした"));
    EXPECT_EQ(form->EncodingLabel->offered(), std::nullopt) << "the pane no longer shows that page";
    EXPECT_EQ(form->EncodingLabel->text(), QStringLiteral("Shift_JIS"));

    choose(form->EncodingAuto);
    get(siteUrl("/site/dir/page.html"));
    EXPECT_EQ(form->EncodingLabel->text(), QStringLiteral("自動判別: UTF-8"));
    // The automatic choice already follows the page's declaration, so the label names the result
    // and there is nothing to switch to.
    EXPECT_EQ(form->EncodingLabel->offered(), std::nullopt);
}

} // namespace

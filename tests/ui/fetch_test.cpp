// SPDX-License-Identifier: MIT
// Fetching a page from the address box into the page file and the panes.
#include "form1fixture.h"
#include "support/files.h"

#include "platform/net/downloadservice.h"
#include "platform/os/files.h"

#include <random>

using namespace linkgrab;
using namespace linkgrab::test;
using namespace std::string_literals;

namespace {

const std::string kPage = "<html><img src=\"a.gif\"><a href='b.html'>b</a>\n</html>";

TEST_F(Form1Test, SuccessfulFetchFillsEveryPart)
{
    server.setPage("/index.html", kPage);
    get(url("/index.html"));

    EXPECT_EQ(fileBytes(workDir.file("NowPage.tmp")), kPage);
    EXPECT_EQ(form->Memo1->text(), "<html><img src=\"a.gif\"><a href='b.html'>b</a>\r\n</html>");
    EXPECT_EQ(history(), std::vector<Text>{url("/index.html")});
    EXPECT_EQ(form->CurrentPage, url("/index.html"));
    EXPECT_EQ(links(), (std::vector<Text>{"a.gif", "b.html"}));
    ASSERT_GE(statusWrites.size(), 5u);
    EXPECT_EQ(statusWrites[0], cp("ダウンロード中"));
    EXPECT_EQ(statusWrites[1], cp("ダウンロード中"));
    EXPECT_EQ(statusWrites[2], cp("ダウンロード終了"));
    for (std::size_t i = 3; i + 1 < statusWrites.size(); ++i)
        EXPECT_EQ(statusWrites[i].rfind(cp("リンク一覧を作成中現在　"), 0), 0u) << "progress text " << i;
    EXPECT_EQ(statusWrites.back(), cp("ダウンロード終了"));
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

// Every keyword occurrence writes its progress text, also when it is the
// same text as the write before.
TEST_F(Form1Test, EachKeywordOccurrenceWritesItsProgressText)
{
    std::string page;
    for (int i = 0; i < 3000; ++i)
        page += "<a href=\"same.html\"><img SRC=i" + std::to_string(i % 7) + ".gif>";
    server.setPage("/many.html", page);
    get(url("/many.html"));
    ASSERT_EQ(links().size(), 8u);
    const auto progressWrites = std::count_if(statusWrites.begin(), statusWrites.end(), [](const Text &write) {
        return write.rfind(cp("リンク一覧を作成中現在　"), 0) == 0;
    });
    EXPECT_EQ(progressWrites, 6000);
    EXPECT_EQ(statusWrites.size(), 6000u + 4u);
}

TEST_F(Form1Test, FetchingTheSameAddressTwiceGivesTwoEntries)
{
    server.setPage("/p", "x");
    get(url("/p"));
    get(url("/p"));
    EXPECT_EQ(history(), (std::vector<Text>{url("/p"), url("/p")}));
}

// Each failure leaves what the last successful fetch left, but for the pane.
TEST_F(Form1Test, FailuresLeaveHistoryLinksAndCurrentPage)
{
    server.setPage("/ok", kPage);
    server.setPage("/error", "<a href=x>", "text/html", 500); // a page, but an error
    const Text refused = "http://127.0.0.1:1/";               // nothing listens there

    get(url("/ok"));
    const std::vector<Text> historyBefore = history();
    const std::vector<Text> linksBefore = links();

    for (const Text &address : {url("/missing"), url("/error"), refused, Text(), Text("/")}) {
        SCOPED_TRACE(address);
        statusWrites.clear();
        get(address);
        EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
        EXPECT_EQ(history(), historyBefore);
        EXPECT_EQ(links(), linksBefore);
        EXPECT_EQ(form->CurrentPage, url("/ok"));
        EXPECT_EQ(statusWrites, failedFetchWrites());
    }
    EXPECT_TRUE(messageBox->errors.isEmpty()) << "a failed fetch shows no box";
}

TEST_F(Form1Test, TrailingSlashRule)
{
    const Text nihon = "\x93\xfa\x96\x7b"; // 日本 in code page 932
    struct Case {
        Text typed;
        Text fetched;
    };
    const Case cases[] = {
        {url("/dir/"), url("/dir")},
        {url("/dir//"), url("/dir/")},
        {url("/") + nihon + "/", url("/") + nihon},
        {"/", ""},
        {"", ""},
        {"\x81/", "\x81/"}, // the "/" is the second byte of a double-byte character
    };
    server.setPage("/dir", "d");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        get(c.typed);
        EXPECT_EQ(form->ComboBox1->text(), c.fetched);
    }
    EXPECT_EQ(history(), std::vector<Text>{url("/dir")}) << "only the fetch that succeeded is in the history";
}

TEST_F(Form1Test, ShiftJisAndUtf16PagesShowTheirCharacters)
{
    struct Case {
        std::string path;
        std::string page; ///< as served
        const char *contentType;
        Text text; ///< as the pane holds it
        QString shown;
    };
    const std::vector<Case> cases = {
        {"/sjis", "<p>\x93\xfa\x96\x7b\x8c\xea</p>", "text/html; charset=Shift_JIS", "<p>\x93\xfa\x96\x7b\x8c\xea</p>",
         QStringLiteral("<p>日本語</p>")},
        {"/utf16", "\xFF\xFE<\0p\0>\0\xE5\x65\x2C\x67\n\0"s, "text/html; charset=UTF-16", "<p>\x93\xfa\x96\x7b\r\n",
         QStringLiteral("<p>日本\r\n")}, // <p>日本 LF, marked UTF-16
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        server.setPage(c.path, c.page, c.contentType);
        get(url(c.path));
        EXPECT_EQ(form->Memo1->text(), c.text);
        EXPECT_EQ(form->Memo1->displayedText(), c.shown);
    }
}

// The pane text is made while the page arrives, in whatever pieces it comes:
// it must be the text the page file gives when read back, in each encoding.
TEST_F(Form1Test, APageShowsAsItsFileReadsWhateverPiecesItArrivesIn)
{
    std::mt19937 random(11);
    const std::string bytes = "\r\n\0\x81\xe0\x40\x9f\xfc\xa4\xe3 ab<>=\"'"s;
    std::string page;
    while (page.size() < (std::size_t(1) << 20)) {
        page += bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random)];
        if (page.back() == 'a')
            page += "<a href=\"x.html\">text</a>";
    }
    // Not a text type, which the server would compress itself. The client
    // takes the body in pieces of at most 16 KiB, cut wherever they fall.
    server.setPage("/pieces", page, "application/octet-stream");
    for (const auto &[choice, encoding] :
         {std::pair{EncodingChoice::ShiftJis, PageEncoding::ShiftJis},
          std::pair{EncodingChoice::Utf8, PageEncoding::Utf8}, std::pair{EncodingChoice::EucJp, PageEncoding::EucJp}}) {
        SCOPED_TRACE(static_cast<int>(choice));
        form->setEncodingChoice(choice);
        get(url("/pieces"));
        ASSERT_EQ(fileBytes(workDir.file("NowPage.tmp")), page);
        std::optional<PaneText> read = readPaneText("NowPage.tmp", form->Memo1->maxTextBytes(), encoding);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(form->Memo1->text() == read->text);
        // The same lines too: a pane given the text read back is as wide.
        SourcePane reference;
        reference.setFont(form->Memo1->font());
        reference.setEncoding(encoding);
        reference.setPaneText(std::move(read));
        EXPECT_EQ(form->Memo1->contentWidth(), reference.contentWidth());
        EXPECT_GT(links().size(), 0u);
    }
}

TEST_F(Form1Test, TheListTakenWhileThePageArrivesIsTheListOfItsText)
{
    // Large enough for the links to be taken while it arrives, with values
    // left open across the pieces it comes in, in each fixed encoding.
    std::mt19937 random(5);
    const std::vector<std::string> parts = {"<a href=\"", "<img SRC='", "src=",     " ",        ">",    "\"",
                                            "'",          "x.html",     "\x81\x5c", "\r\n",     "dir/", "#top",
                                            "href",       "=",          "/",        "\xe0\x40", "\n"};
    std::string page;
    while (page.size() < (std::size_t(3) << 20))
        page += parts[std::uniform_int_distribution<std::size_t>(0, parts.size() - 1)(random)]
            + std::to_string(page.size() % 997);
    server.setPage("/large", page, "application/octet-stream");
    for (const EncodingChoice choice : {EncodingChoice::ShiftJis, EncodingChoice::Utf8}) {
        SCOPED_TRACE(static_cast<int>(choice));
        form->setEncodingChoice(choice);
        statusWrites.clear();
        get(url("/large"));
        const std::vector<Text> fetched = links();
        const std::vector<Text> fetchWrites = statusWrites;
        ASSERT_GT(fetched.size(), 1000u);
        // The list made again from the pane's text, as its button makes it.
        statusWrites.clear();
        form->Button1Click(form->Button1);
        EXPECT_EQ(links(), fetched);
        // The fetch wrote "ダウンロード中" twice and "ダウンロード終了", the
        // run's figures, then "ダウンロード終了" again.
        ASSERT_GT(fetchWrites.size(), 4u);
        EXPECT_EQ(std::vector<Text>(fetchWrites.begin() + 3, fetchWrites.end() - 1), statusWrites);
    }
}

// The list's links lie in the pane's text, which the user may edit: the
// list takes its own copy first, and keeps the page's links.
TEST_F(Form1Test, TheListKeepsThePagesLinksWhenThePaneIsEdited)
{
    server.setPage("/index.html", kPage);
    get(url("/index.html"));
    ASSERT_EQ(links(), (std::vector<Text>{"a.gif", "b.html"}));
    EXPECT_TRUE(form->ListBox1->items().sharesText());

    form->Memo1->setFocus();
    form->Memo1->selectWholeText();
    QTest::keyClicks(form->Memo1, "q");
    EXPECT_EQ(form->Memo1->text(), "q");
    EXPECT_FALSE(form->ListBox1->items().sharesText());
    EXPECT_EQ(links(), (std::vector<Text>{"a.gif", "b.html"}));

    // A failed fetch replaces the pane's text: a list that shares it keeps its links.
    get(url("/index.html"));
    EXPECT_TRUE(form->ListBox1->items().sharesText());
    get(url("/missing"));
    EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
    EXPECT_EQ(links(), (std::vector<Text>{"a.gif", "b.html"}));
}

TEST_F(Form1Test, FailedFetchKeepsThePreviousPageFile)
{
    server.setPage("/ok", kPage);
    get(url("/ok"));
    get(url("/missing"));
    EXPECT_EQ(fileBytes(workDir.file("NowPage.tmp")), kPage);
}

TEST_F(Form1Test, GetResetsBackStepsOnlyWhenStartedByTheUser)
{
    server.setPage("/p", "x");
    form->BackSteps = 3;
    form->ComboBox1->setText(url("/p"));
    form->Button2Click(form->Button3);
    EXPECT_EQ(form->BackSteps, 3);
    get(url("/p"));
    EXPECT_EQ(form->BackSteps, 0);
}

// A service that reports success without writing the file: the loader's error
// must reach the error box, after the history append.
class SucceedsWithoutFile final : public DownloadService {
public:
    DownloadResult download(const Text &, const Text &, const DownloadOptions &) override { return {}; }
};

class MissingPageFileTest : public Form1Test {
protected:
    MissingPageFileTest()
        : Form1Test(std::make_shared<SucceedsWithoutFile>())
    {
    }
};

TEST_F(MissingPageFileTest, ShowsTheErrorAndLeavesThePaneEmpty)
{
    form->Memo1->setText("old");
    get("http://example.invalid/x");
    ASSERT_EQ(messageBox->errors.size(), 1);
    EXPECT_TRUE(messageBox->errors.front().contains(QStringLiteral("NowPage.tmp")))
        << messageBox->errors.front().toStdString();
    EXPECT_EQ(form->Memo1->text(), "");
    EXPECT_EQ(history(), std::vector<Text>{"http://example.invalid/x"});
    EXPECT_EQ(form->CurrentPage, "");
    EXPECT_EQ(statusWrites.back(), cp("ダウンロード終了"));
}

} // namespace

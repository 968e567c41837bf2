// SPDX-License-Identifier: MIT
// Opening, downloading and copying the links of the link list.
#include "form1fixture.h"
#include "support/files.h"

#include "platform/widgets/hiddentext.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

// Drives the link list through a shown window against the loopback server: links are opened by
// double click or Enter, downloaded, and copied by the menu actions. fetchPageWithLinks() is the
// usual first step, since it fills the list and sets CurrentPage, the address that relative links
// are resolved against. Tests that put items in by hand without a fetch resolve against an empty
// address. The list must be filled before select() or doubleClick(), because both find rows by
// their text. Results are read from what the window leaves behind, such as the address box,
// history, files, clipboard and recorded message boxes.
class LinkCommandsTest : public Form1Test {
protected:
    LinkCommandsTest()
    {
        form->resize(700, 2000); // every item of the list in view
        form->show();
        // Double clicks aim at an item's rectangle on the viewport, so the window has to be laid
        // out and exposed before a test uses the mouse.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    /// Serves a page at `path` whose links are `links`, and fetches it.
    void fetchPageWithLinks(const std::string &path, const std::vector<std::string> &links)
    {
        std::string page;
        // Links go into the attribute unescaped, so a link holding a double quote would end its
        // href early.
        for (const std::string &link : links)
            page += "<a href=\"" + link + "\">x</a>\n";
        server.setPage(path, page);
        get(url(path));
        // A failed ASSERT leaves only this helper; the calling test still runs on, and its later
        // checks then fail as well.
        ASSERT_EQ(form->CurrentPage, url(path));
    }
};

TEST_F(LinkCommandsTest, DoubleClicksWalkFromPageToPage)
{
    // One target for each form of link. From /dir/page.html, "img/a.html" gives /dir/img/a.html,
    // "./b.html" gives /dir/b.html and "../c.html" gives /c.html.
    server.setPage("/dir/img/a.html", "<a href=\"../page.html\">");
    server.setPage("/dir/b.html", "b");
    server.setPage("/c.html", "c");
    server.setPage("/X.HTML", "x");
    // The upper-case scheme and name are compared as written further down, so an opened absolute
    // link has to keep its case.
    const Text absolute = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/X.HTML";
    fetchPageWithLinks("/dir/page.html", {"img/a.html", "./b.html", "../c.html", absolute});

    // A value other than 0, so that a reset as well as a single step would show.
    form->BackSteps = 5;
    doubleClick("img/a.html");
    EXPECT_EQ(form->ComboBox1->text(), url("/dir/img/a.html"));
    EXPECT_EQ(form->CurrentPage, url("/dir/img/a.html"));
    EXPECT_EQ(links(), std::vector<Text>{"../page.html"}) << "the list shows the new page's links";
    EXPECT_EQ(form->ListBox1->selectedRows(), std::vector<int>{});
    EXPECT_EQ(form->BackSteps, 5) << "opening a link leaves the Back walk alone";

    // A dot link: ".." takes two steps back from the current page, then the remainder follows.
    doubleClick("../page.html");
    EXPECT_EQ(form->CurrentPage, url("/dir/page.html"));

    // The other links in turn, each from the page again.
    struct Step {
        std::vector<std::string> links; ///< on the page
        Text link;                      ///< double-clicked
        Text opened;
    };
    const std::vector<Step> steps = {
        {{"./b.html", "../c.html", absolute}, "./b.html", url("/dir/b.html")},
        {{"../c.html", absolute}, "../c.html", url("/c.html")},
        {{absolute}, absolute, absolute}, // an absolute link is fetched as listed
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.link);
        // The double click before left CurrentPage at the page it opened, so the starting page is
        // fetched again before the next relative link is resolved.
        fetchPageWithLinks("/dir/page.html", step.links);
        doubleClick(step.link);
        EXPECT_EQ(form->CurrentPage, step.opened);
        EXPECT_EQ(form->ComboBox1->text(), step.opened);
    }
}

TEST_F(LinkCommandsTest, OpeningBeforeAnyFetchUsesAnEmptyPageAddress)
{
    // No fetch has happened, so CurrentPage is empty: "pic.gif" becomes "" + "/" + "pic.gif", and
    // "./x.html" loses its dot and becomes "/x.html".
    form->ListBox1->setItems({"./x.html", "pic.gif"});
    doubleClick("pic.gif");
    EXPECT_EQ(form->ComboBox1->text(), "/pic.gif");
    EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
    doubleClick("./x.html");
    EXPECT_EQ(form->ComboBox1->text(), "/x.html");
    // The failed fetches leave CurrentPage as it was, which is why the second link also resolved
    // against nothing.
    EXPECT_EQ(form->CurrentPage, "");
}

TEST_F(LinkCommandsTest, AnEmptyLinkKeepsItsSlash)
{
    server.setPage("/dir/", "dir index");
    server.setPage("/dir/page.html", "<a href=\"\">");
    get(url("/dir/page.html"));
    ASSERT_EQ(links(), std::vector<Text>{""});
    // The page's folder, a slash and the empty link make /dir + "/" + "", so the folder's own
    // address is opened.
    doubleClick("");
    EXPECT_EQ(form->ComboBox1->text(), url("/dir/"));
    EXPECT_EQ(form->CurrentPage, url("/dir/"));
    EXPECT_EQ(history().back(), url("/dir/"));
}

TEST_F(LinkCommandsTest, DoubleClickOnAnEmptyListShowsTheIndexError)
{
    form->ComboBox1->setText("typed");
    const int requests = server.requestCount();
    // With no items there is nothing under the pointer and no focused row, so the index in the
    // message is -1.
    QTest::mouseDClick(form->ListBox1->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    // This has to stop the test when no box was shown, because front() on an empty list is
    // undefined.
    ASSERT_EQ(messageBox->errors.size(), 1);
    EXPECT_EQ(messageBox->errors.front(), QStringLiteral("リストのインデックスが範囲を超えています (-1)"));
    EXPECT_EQ(form->ComboBox1->text(), "typed");
    EXPECT_EQ(server.requestCount(), requests);
    EXPECT_TRUE(statusWrites.empty()) << "nothing fetched";
}

TEST_F(LinkCommandsTest, DownloadResolvesEachSelectedLinkIntoItsFile)
{
    // The length is given because the bytes hold a zero: 6 letters and digits plus 3 more bytes
    // make 9, where a plain C string would end after 6.
    server.setPage("/dir/img/a.gif", std::string("GIF89a\0\x01\x02", 9), "image/gif");
    server.setPage("/dir/sub/pic.gif", "pic", "image/gif");
    server.setPage("/dir/sub/x/dup.gif", "first", "image/gif");
    server.setPage("/dir/sub/y/dup.gif", "second", "image/gif");
    server.setPage("/abs.txt", "absolute");
    const Text absolute = url("/abs.txt");
    fetchPageWithLinks("/dir/sub/page.html",
                       {"../img/a.gif", "pic.gif", "x/dup.gif", "y/dup.gif", "missing.gif", absolute, "skip.gif"});
    // Six of the seven links; "skip.gif" stays out to show that the selection decides what is
    // fetched.
    select({"../img/a.gif", "pic.gif", "x/dup.gif", "y/dup.gif", "missing.gif", absolute});
    form->ComboBox1->setText("typed");

    // The files are checked straight afterwards without waiting, so the command has to finish its
    // downloads before trigger() returns.
    form->N1->trigger();

    // The file takes the last part of the link's path: "../img/a.gif" is fetched from
    // /dir/img/a.gif and saved as a.gif in the working folder.
    EXPECT_EQ(fileBytes(workDir.file("a.gif")), std::string("GIF89a\0\x01\x02", 9));
    EXPECT_EQ(fileBytes(workDir.file("pic.gif")), "pic");
    EXPECT_EQ(fileBytes(workDir.file("dup.gif")), "second") << "the later link in the list is written last";
    EXPECT_EQ(fileBytes(workDir.file("abs.txt")), "absolute");
    EXPECT_FALSE(fileBytes(workDir.file("missing.gif"))) << "a failed download writes no file";
    EXPECT_FALSE(fileBytes(workDir.file("skip.gif"))) << "not selected";
    // One box, for missing.gif; the failure does not stop the other downloads.
    EXPECT_EQ(messageBox->informed, QStringList{"ダウンロード失敗"});
    EXPECT_EQ(form->ComboBox1->text(), form->CurrentPage);
    EXPECT_EQ(history(), std::vector<Text>{url("/dir/sub/page.html")}) << "downloads change no history";
    EXPECT_EQ(form->CurrentPage, url("/dir/sub/page.html"));
}

TEST_F(LinkCommandsTest, MainMenuDownloadActsLikeTheContextMenu)
{
    server.setPage("/f.txt", "f");
    fetchPageWithLinks("/page.html", {"f.txt"});
    select({"f.txt"});
    form->N7->trigger();
    EXPECT_EQ(fileBytes(workDir.file("f.txt")), "f");
}

TEST_F(LinkCommandsTest, NothingSelectedDownloadsNothingButResetsTheAddressBox)
{
    fetchPageWithLinks("/page.html", {"a.gif"});
    form->ComboBox1->setText("typed");
    // Counted after the page fetch, so that only requests made by the command itself would change
    // it.
    const int requests = server.requestCount();
    form->N1->trigger();
    EXPECT_EQ(server.requestCount(), requests);
    EXPECT_TRUE(messageBox->informed.isEmpty());
    EXPECT_EQ(form->ComboBox1->text(), url("/page.html"));
}

TEST_F(LinkCommandsTest, FileNamesThatCannotBeAFileFailAndWriteNothing)
{
    // Pages are served here so that the failures come from the names and not from absent pages.
    server.setPage("/", "root");
    server.setPage("/d/", "dir");
    // 300 characters exceed the 255 that common file systems allow for one name.
    const std::string longName(300, 'n');
    server.setPage("/" + longName, "long");
    server.setPage("/.bashrc", "rm -rf ~");
    server.setPage("/dir/.hidden", "hidden");
    fetchPageWithLinks("/page.html",
                       {"d//", ".", "..", longName, ".bashrc", "dir/.hidden"}); // listed as "d/": one "/" goes
    select({"d/", ".", "..", longName, ".bashrc", "dir/.hidden"});
    form->N1->trigger();

    EXPECT_EQ(messageBox->informed, QStringList(6, QStringLiteral("ダウンロード失敗")));
    // The whole folder is compared, so a partly written or temporary file would show up too.
    EXPECT_EQ(workDir.entries(), QStringList{"NowPage.tmp"});
    // The folder around the working folder is listed with its hidden entries, so a name such as
    // ".." that led outside would be noticed.
    EXPECT_EQ(QDir(workDir.outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"work"});
}

// A file of the working folder that may not be written keeps its bytes and its
// mode; the other selected links are still downloaded.
TEST_F(LinkCommandsTest, AReadOnlyFileIsNeverReplaced)
{
    server.setPage("/notes.txt", "server's bytes");
    server.setPage("/other.txt", "other");
    writeFile(workDir.file("notes.txt"), "the user's own notes");
    const auto readOnly =
        std::filesystem::perms::owner_read | std::filesystem::perms::group_read | std::filesystem::perms::others_read;
    // The mode is set after the file is written, since writing it needs the owner's write
    // permission.
    std::filesystem::permissions(workDir.file("notes.txt"), readOnly);
    fetchPageWithLinks("/page.html", {"notes.txt", "other.txt"});
    select({"notes.txt", "other.txt"});

    form->N1->trigger();

    EXPECT_EQ(messageBox->informed, QStringList{QStringLiteral("ダウンロード失敗")});
    EXPECT_EQ(std::filesystem::status(workDir.file("notes.txt")).permissions(), readOnly);
    EXPECT_EQ(fileBytes(workDir.file("notes.txt")), "the user's own notes");
    EXPECT_EQ(fileBytes(workDir.file("other.txt")), "other");
    // The exact listing also shows that the refused download left no extra file behind.
    EXPECT_EQ(entries(workDir.path().toStdString()),
              (std::vector<std::string>{"NowPage.tmp", "notes.txt", "other.txt"}));
}

TEST_F(LinkCommandsTest, DownloadBeforeAnyFetchResolvesAgainstNothing)
{
    form->ListBox1->setItems({"pic.gif"});
    select({"pic.gif"});
    form->N1->trigger();
    EXPECT_EQ(messageBox->informed, QStringList{"ダウンロード失敗"}) << "\"/pic.gif\" is no address";
    // The command sets the address box to CurrentPage, which is still empty.
    EXPECT_EQ(form->ComboBox1->text(), "");
}

TEST_F(LinkCommandsTest, CopyPutsTheSelectedLinksOnTheClipboardInListOrder)
{
    fetchPageWithLinks("/page.html", {"c.html", "a.html", "b.html", "d.html"});
    // Named out of order on purpose. The list is sorted a, b, c, d, so the copy must read a, c, d,
    // with a line end after the last link too.
    select({"d.html", "a.html", "c.html"});
    form->N2->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a.html\r\nc.html\r\nd.html\r\n"));
    EXPECT_EQ(form->memo2->text(), "a.html\r\nc.html\r\nd.html\r\n");

    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    form->ListBox1->clearSelection();
    // With nothing selected the memo is emptied, but the clipboard keeps the text it had.
    form->N8->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_EQ(form->memo2->text(), "");
}

} // namespace

TEST_F(LinkCommandsTest, EnterAndTheKeypadsEnterOpenTheFocusedLinkAsADoubleClickDoes)
{
    server.setPage("/dir/a.html", "a");
    server.setPage("/dir/b.html", "b");
    struct Case {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // The keypad's Enter is a key of its own in Qt and arrives with KeypadModifier, so that
    // modifier must not count as a modified Enter.
    const std::vector<Case> cases = {
        {"Enter", Qt::Key_Return, Qt::NoModifier},
        {"the keypad's Enter", Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // What a double click on the second link does...
        fetchPageWithLinks("/dir/page.html", {"a.html", "b.html"});
        form->BackSteps = 3;
        // Drops what fetching the page wrote, leaving only the writes of the opening itself to
        // compare.
        statusWrites.clear();
        doubleClick("b.html");
        const std::vector<Text> clickedWrites = statusWrites;
        ASSERT_EQ(form->CurrentPage, url("/dir/b.html"));

        // ...the keyboard does from the same page, the focus moved by the arrows.
        fetchPageWithLinks("/dir/page.html", {"a.html", "b.html"});
        std::vector<Text> expectedHistory = history();
        // The opened address is expected as one more entry at the end, although the double click
        // above fetched the same address.
        expectedHistory.push_back(url("/dir/b.html"));
        form->BackSteps = 3;
        form->ListBox1->setFocus();
        // Home and then Down put the focus on row 1, which is b.html in the sorted list.
        QTest::keyClick(form->ListBox1, Qt::Key_Home);
        QTest::keyClick(form->ListBox1, Qt::Key_Down);
        ASSERT_EQ(form->ListBox1->focusedIndex(), 1);
        statusWrites.clear();
        QTest::keyClick(form->ListBox1, c.key, c.modifiers);
        EXPECT_EQ(form->CurrentPage, url("/dir/b.html"));
        EXPECT_EQ(form->ComboBox1->text(), url("/dir/b.html"));
        EXPECT_EQ(statusWrites, clickedWrites);
        EXPECT_EQ(history(), expectedHistory);
        EXPECT_EQ(form->BackSteps, 3);
    }
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

TEST_F(LinkCommandsTest, EnterOnAnEmptyListShowsTheIndexErrorAndModifiedEnterOpensNothing)
{
    form->ListBox1->setFocus();
    QTest::keyClick(form->ListBox1, Qt::Key_Return);
    // The whole list is compared, so exactly one box may appear, the same one a double click on an
    // empty list gives.
    EXPECT_EQ(messageBox->errors, QStringList{QStringLiteral("リストのインデックスが範囲を超えています (-1)")});

    fetchPageWithLinks("/page.html", {"a.html"});
    // Taken after the fetch, so a link opened by Ctrl+Enter or Shift+Enter would raise the count.
    const int requests = server.requestCount();
    form->ListBox1->setFocus();
    QTest::keyClick(form->ListBox1, Qt::Key_Home);
    QTest::keyClick(form->ListBox1, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(form->ListBox1, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(server.requestCount(), requests);
    EXPECT_EQ(form->CurrentPage, url("/page.html"));
}

// SPDX-License-Identifier: MIT
// Absolute addresses as a browser makes them: the absolute copy, the saved
// list, and opening and downloading under "ブラウザと同じ規則で開く".
#include "form1fixture.h"
#include "platform/widgets/qtext.h"
#include "platform/widgets/savelist.h"
#include "support/files.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QSettings>

#include <map>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

class BrowserRulesTest : public Form1Test {
protected:
    BrowserRulesTest()
    {
        form->resize(700, 2000); // every item of the list in view
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    QAction *action(const char *name) const
    {
        auto *found = form->findChild<QAction *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    /// Serves the messy page at /dir/page.html (Shift_JIS, with a <base
    /// href> unless `withBase` is false) and fetches it. Gives each list
    /// item's expected absolute address, or its value as found where there
    /// is none.
    std::map<Text, Text> fetchMessyPage(bool withBase = true)
    {
        const std::string base = withBase ? "<base href=\"/site/\">\n" : "";
        const std::string page = base
            + "<link href=\"/css/site.css\">\n"
              "<script src=\"//cdn.example.com/lib.js\"></script>\n"
              "<a href=\"sub/\">sub</a>\n"
              "<a href=\" foo.html \">foo</a>\n"
              "<a href=\"new\nline.html\">broken over lines</a>\n"
              "<img src=\"img\\photo.jpg\">\n"
              "<a href=\"..\\index.html\">up</a>\n"
              "<a href=\"dl.cgi?id=5&amp;name=x\">download</a>\n"
              "<a href=\""
            + cp("日本.html")
            + "\">Shift_JIS</a>\n"
              "<a href=\"http://[::1/\">broken</a>\n";
        server.setPage("/dir/page.html", page);
        get(url("/dir/page.html"));
        EXPECT_EQ(form->CurrentPage, url("/dir/page.html"));
        const std::string dir = withBase ? "/site/" : "/dir/";
        std::map<Text, Text> expected = {
            {"css/site.css", url("/css/site.css")},
            {"/cdn.example.com/lib.js", "http://cdn.example.com/lib.js"},
            {"sub", url(dir + "sub/")},
            {" foo.html ", url(dir + "foo.html")},
            {"new\r\nline.html", url(dir + "newline.html")},
            {"img\\photo.jpg", url(dir + "img/photo.jpg")},
            {"..\\index.html", url("/index.html")},
            {"dl.cgi?id=5&amp;name=x", url(dir + "dl.cgi?id=5&name=x")},
            {cp("日本.html"), url(dir + "%93%FA%96%7B.html")},
            {"http://[::1", "http://[::1/"}, // the Standard fails: as found, its "/" kept
        };
        if (withBase)
            expected["site"] = url("/site/");
        return expected;
    }

    /// `expected`'s lines in list order for the rows `rows`.
    std::string linesOf(const std::map<Text, Text> &expected, const std::vector<int> &rows, const char *lineEnd)
    {
        std::string lines;
        for (const int row : rows) {
            const auto found = expected.find(form->ListBox1->item(row));
            EXPECT_NE(found, expected.end()) << "unexpected item " << form->ListBox1->item(row);
            if (found != expected.end())
                lines += toUtf8(PageEncoding::ShiftJis, found->second) + lineEnd;
        }
        return lines;
    }

    static Text unparsedStatus(int count, const char *done)
    {
        return cp(("絶対アドレスにできないリンク " + std::to_string(count) + " 件は、ページにあるまま" + done).c_str());
    }
};

TEST_F(BrowserRulesTest, AbsoluteCopyGivesTheStandardsAddressesOfTheLinksAsFound)
{
    const std::map<Text, Text> expected = fetchMessyPage();
    ASSERT_EQ(static_cast<std::size_t>(form->ListBox1->itemCount()), expected.size());
    form->ListBox1->selectAll();
    action("copyAbsolute")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              linesOf(expected, form->ListBox1->selectedRows(), "\r\n"));
    EXPECT_EQ(form->StatusBar1->text(), unparsedStatus(1, "コピーしました"));

    form->N2->trigger();
    EXPECT_NE(QGuiApplication::clipboard()->text().indexOf(QStringLiteral("css/site.css\r\n")), -1)
        << "Copy still copies the links as listed";

    // Without a failure among them the status line keeps what it said.
    select({"css/site.css", "sub"});
    const Text status = form->StatusBar1->text();
    action("copyAbsolute")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              linesOf(expected, form->ListBox1->selectedRows(), "\r\n"));
    EXPECT_EQ(form->StatusBar1->text(), status);
}

// Once the pane is edited, the list owns its bytes; it still knows its links as found.
TEST_F(BrowserRulesTest, TheLinksAsFoundOutliveAnEditOfThePane)
{
    const std::map<Text, Text> expected = fetchMessyPage(false);
    ASSERT_TRUE(form->ListBox1->items().sharesText());
    form->Memo1->setFocus();
    QTest::keyClick(form->Memo1, Qt::Key_X);
    ASSERT_FALSE(form->ListBox1->items().sharesText()) << "the edit made the list take its own bytes";
    select({"css/site.css", "sub", "http://[::1"});
    action("copyAbsolute")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              linesOf(expected, form->ListBox1->selectedRows(), "\r\n"));
}

TEST_F(BrowserRulesTest, SavedAbsoluteListsGiveTheSameAddresses)
{
    const std::map<Text, Text> expected = fetchMessyPage();
    const QString fileName = QString::fromStdString(workDir.file("links.txt"));
    std::vector<int> all(static_cast<std::size_t>(form->ListBox1->itemCount()));
    for (std::size_t row = 0; row < all.size(); ++row)
        all[row] = static_cast<int>(row);

    saveListAsker->choice = SaveListChoice{fileName, false, true};
    action("saveList")->trigger();
    EXPECT_EQ(readFile(fileName.toStdString()), linesOf(expected, all, "\n"));
    // Where the list went, then how many of its links it holds as found.
    const Text said = form->StatusBar1->text();
    EXPECT_TRUE(
        said.starts_with(utf8ToCp932(savedListText(fileName, static_cast<qsizetype>(all.size())).toStdString())))
        << said;
    EXPECT_TRUE(said.ends_with(unparsedStatus(1, "保存しました"))) << said;

    select({"dl.cgi?id=5&amp;name=x", cp("日本.html")});
    saveListAsker->choice = SaveListChoice{fileName, true, true};
    action("saveList")->trigger();
    EXPECT_EQ(readFile(fileName.toStdString()), linesOf(expected, form->ListBox1->selectedRows(), "\n"));
    EXPECT_TRUE(messageBox->informed.isEmpty());
}

TEST_F(BrowserRulesTest, OpeningFollowsTheBrowsersRuleOnlyWhileTheSettingIsOn)
{
    server.setPage("/css/site.css", "body{}", "text/css");
    QAction *rules = action("browserRules");
    ASSERT_TRUE(rules->isCheckable());
    EXPECT_FALSE(rules->isChecked()) << "off by default";

    // Off: the list's text by the specified rule.
    fetchMessyPage(false);
    doubleClick("css/site.css");
    EXPECT_EQ(form->ComboBox1->text(), url("/dir/css/site.css"));
    EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));

    // On: the page's link as a browser follows it; remembered.
    rules->trigger();
    EXPECT_TRUE(programSettings().value(QStringLiteral("links/browserRules")).toBool());
    fetchMessyPage(false);
    doubleClick("css/site.css");
    EXPECT_EQ(form->ComboBox1->text(), url("/css/site.css"));
    EXPECT_EQ(form->CurrentPage, url("/css/site.css"));
    EXPECT_EQ(form->Memo1->text(), "body{}");

    // The page's <base href> counts too.
    server.setPage("/site/foo.html", "foo");
    fetchMessyPage(true);
    doubleClick(" foo.html ");
    EXPECT_EQ(form->CurrentPage, url("/site/foo.html"));

    // A new window starts with the setting as it was left.
    TForm1 second(Form1Services{nullptr, messageBox, saveListAsker});
    auto *remembered = second.findChild<QAction *>(QStringLiteral("browserRules"));
    ASSERT_NE(remembered, nullptr);
    EXPECT_TRUE(remembered->isChecked());
}

TEST_F(BrowserRulesTest, DownloadsFollowTheBrowsersRuleWhileTheSettingIsOn)
{
    server.setPage("/css/site.css", "body{}", "text/css");
    server.setPage("/dir/img/photo.jpg", "photo", "image/jpeg");
    server.setPage("/dir/css/site.css", "wrong", "text/css");
    action("browserRules")->trigger();
    fetchMessyPage(false);
    select({"css/site.css", "img\\photo.jpg"});
    form->N7->trigger();
    EXPECT_EQ(fileBytes(workDir.file("site.css")), "body{}");
    EXPECT_EQ(fileBytes(workDir.file("img\\photo.jpg")), "photo") << "named as the specified command names it";
    EXPECT_TRUE(messageBox->informed.isEmpty());
    EXPECT_EQ(form->ComboBox1->text(), form->CurrentPage);

    action("browserRules")->trigger();
    form->N7->trigger();
    EXPECT_EQ(fileBytes(workDir.file("site.css")), "wrong") << "off: the specified rule";
}

} // namespace

// SPDX-License-Identifier: MIT
// Why a fetch or a download failed: beside the status line and in the
// download's message box, while the program's own texts stay as they are.
#include "form1fixture.h"

#include "platform/widgets/failurenote.h"
#include "support/files.h"
#include "support/rawserver.h"

#include <QTimer>
#include <QWindow>

#include <string>
#include <vector>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

// Runs the form against a local server and checks that the reason for a failure appears next to
// the unchanged status texts. The constructor serves a page with one dead link and one good one,
// prepares the slow server, and waits until the window is active, so that label visibility and key
// presses are real. Each test then fetches or downloads through the form and compares the recorded
// status writes and box contents with the note's text.
class FailureReasonWindowTest : public Form1Test {
protected:
    FailureReasonWindowTest()
    {
        server.setPage("/page.html", "<a href=\"missing.bin\">m</a><a href=\"there.bin\">t</a>");
        server.setPage("/there.bin", "there");
        slow.server().Get("/slow.html",
                          [](const httplib::Request &, httplib::Response &response) { setTricklingBody(response); });
        slow.start();
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    FailureNote *note() const { return form->FailureReason; }

    LoopbackServer slow;
};

TEST_F(FailureReasonWindowTest, AFailedFetchKeepsItsTextsAndSaysWhyBesideThem)
{
    // The temporary listener is destroyed at the end of this statement, so only the number of a
    // port that was just free remains.
    const int closedPort = LoopbackListener().port();
    struct Case {
        const char *what;
        Text address;
        QString reason;
    };
    // Three different stages fail here: the HTTP answer, the connection and the name lookup, since
    // names under .invalid are reserved never to resolve.
    const std::vector<Case> cases = {
        {"missing page", url("/missing.html"), QStringLiteral("404 Not Found")},
        {"refused connection", "http://127.0.0.1:" + std::to_string(closedPort) + "/x",
         QStringLiteral("接続できません")},
        {"unknown host", "http://nonexistent.invalid/x", QStringLiteral("ホストが見つかりません")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The check below compares the whole list, so writes left from the previous case would
        // break it.
        statusWrites.clear();
        get(c.address);
        EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
        EXPECT_EQ(statusWrites, failedFetchWrites());
        EXPECT_TRUE(note()->isVisible());
        EXPECT_EQ(note()->text(), c.reason);
        EXPECT_TRUE(note()->toolTip().contains(QString::fromStdString(c.address))) << note()->toolTip().toStdString();
        EXPECT_TRUE(note()->toolTip().contains(c.reason));
        // Readable: the label is as wide as its words.
        EXPECT_GE(note()->width(), note()->fontMetrics().horizontalAdvance(c.reason));
    }
    EXPECT_TRUE(messageBox->informed.isEmpty()) << "a fetch shows no message box";

    // A fetch that succeeds leaves nothing to explain.
    get(url("/page.html"));
    ASSERT_EQ(form->CurrentPage, url("/page.html"));
    EXPECT_FALSE(note()->isVisible());
}

TEST_F(FailureReasonWindowTest, ACancelledFetchSaysSoAsNoFault)
{
    // The timer has to be set before the fetch, because get() returns only when the fetch is over;
    // Escape arrives while the body is still trickling in.
    QTimer::singleShot(400, form.get(), [this] { QTest::keyClick(form->windowHandle(), Qt::Key_Escape); });
    get(slow.url("/slow.html"));
    EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
    EXPECT_EQ(statusWrites, failedFetchWrites());
    EXPECT_EQ(note()->text(), QStringLiteral("中止しました"));
}

TEST_F(FailureReasonWindowTest, TheDownloadBoxNamesTheLinkAndTheReasonInItsDetails)
{
    get(url("/page.html"));
    ASSERT_EQ(links(), (std::vector<Text>{"missing.bin", "there.bin"}));
    select(links());
    statusWrites.clear();
    form->N1->trigger();

    EXPECT_EQ(messageBox->informed, QStringList{QStringLiteral("ダウンロード失敗")});
    // Stops the test here on an empty list, since front() needs an element.
    ASSERT_EQ(messageBox->details.size(), 1);
    const QString details = messageBox->details.front();
    EXPECT_TRUE(details.contains(QStringLiteral("missing.bin"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QString::fromStdString(url("/missing.bin")))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("404 Not Found"))) << details.toStdString();
    // The status line said what it always says, once per link.
    EXPECT_EQ(statusWrites,
              (std::vector<Text>{cp("ダウンロード中"), cp("ダウンロード終了"), cp("ダウンロード中"),
                                 cp("ダウンロード終了")}));
    // The reason stays on show although the other link of the same run succeeded.
    EXPECT_EQ(note()->text(), QStringLiteral("404 Not Found"));
    EXPECT_EQ(fileBytes(workDir.file("there.bin")), "there");
}

} // namespace

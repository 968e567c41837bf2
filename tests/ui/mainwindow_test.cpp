// SPDX-License-Identifier: MIT
// The main window as it starts, its menus and its keyboard shortcuts.
#include "form1fixture.h"

#include "platform/widgets/hiddentext.h"
#include "ui/Unit3.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

// One string per entry: the text, then a tab and the shortcut if there is one, as in "戻る\tF10".
// Separators have no text and come out as empty strings, so their places are checked too.
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text() + (action->shortcut().isEmpty() ? QString() : "\t" + action->shortcut().toString());
    return texts;
}

TEST_F(Form1Test, StartState)
{
    // Constructing the browser window and handing it over must not show it; it stays hidden while
    // CheckBox3 is unchecked, as checked further down.
    TForm3 form3(*form);
    form->setBrowserWindow(&form3);
    form->show();
    // isVisible(), the geometry and the focus checked below mean something only once the window is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    EXPECT_EQ(form->windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(form->pos(), QPoint(201, 14));
    EXPECT_EQ(form->centralWidget()->size(), QSize(698, 607));
    EXPECT_EQ(form->ComboBox1->width(), 598);
    // The panes stack without a gap: 52 + 150 = 202, where the list begins. The list ends at 202 +
    // 373 = 575, and the status bar fills the last 19 pixels, 588 to 607, of the client height.
    EXPECT_EQ(form->Memo1->geometry(), QRect(0, 52, 698, 150));
    EXPECT_EQ(form->ListBox1->geometry(), QRect(0, 202, 698, 373));
    EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, 588, 698, 19));
    EXPECT_EQ(form->Button2->text(), QStringLiteral("取得"));
    EXPECT_EQ(form->Button3->text(), QStringLiteral("戻る"));
    EXPECT_EQ(form->CheckBox1->text(), QStringLiteral("ソースの表示"));
    EXPECT_EQ(form->CheckBox2->text(), QStringLiteral("リンクの表示"));
    EXPECT_EQ(form->CheckBox3->text(), QStringLiteral("ブラウザの表示"));
    // The check boxes and the panes have to agree from the start: source and links are checked and
    // visible, the browser is neither.
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->CheckBox2->isChecked());
    EXPECT_FALSE(form->CheckBox3->isChecked());
    EXPECT_TRUE(form->Memo1->isVisible());
    EXPECT_TRUE(form->ListBox1->isVisible());
    EXPECT_TRUE(form->Memo1->text().empty());
    EXPECT_EQ(form->ListBox1->itemCount(), 0);
    EXPECT_EQ(form->ComboBox1->itemCount(), 0);
    EXPECT_EQ(form->ComboBox1->text(), "");
    EXPECT_EQ(form->StatusBar1->text(), "");
    EXPECT_FALSE(form->Button1->isVisible());
    EXPECT_EQ(form->moji1->text(), "'");
    EXPECT_EQ(form->memo2->text(), "");
    EXPECT_EQ(form->BackSteps, 0);
    EXPECT_EQ(form->CurrentPage, "");
    EXPECT_FALSE(form3.isVisible());
    // The select-all test further down relies on this starting focus.
    EXPECT_EQ(QApplication::focusWidget(), form->Memo1);
}

TEST_F(Form1Test, MenusInOrder)
{
    QStringList titles;
    for (const QAction *action : form->menuBar()->actions())
        titles << action->text();
    // The texts include the & marks, so a changed access key fails here as well as a changed
    // title.
    EXPECT_EQ(titles, (QStringList{"全般(&Q)", "ソース(&W)", "リンク(&E)", "ブラウザ(&R)", "ログ(&T)"}));
    EXPECT_EQ(menuTexts(form->N3), (QStringList{"取得\tF9", "戻る\tF10"}));
    // The page encoding's submenu follows the source commands, after a separator.
    EXPECT_EQ(menuTexts(form->N10), (QStringList{"すべてを選択(&A)\tCtrl+A", "検索", "", "文字コード"}));
    // The link tools follow Download and Copy, after a separator; the download
    // queue's items and the link check after another, and the list's options after a third.
    EXPECT_EQ(menuTexts(form->N6),
              (QStringList{"選択範囲を全てダウンロード", "選択範囲を全てクリップボードへ貼り付け", "", "パターンで選択",
                           "絶対アドレスでコピー", "リストを保存...", "ブラウザと同じ規則で開く", "",
                           "ダウンロードキューに追加", "ダウンロードキューを表示", "リンクを確認", "",
                           "srcset と CSS の url() も抽出", "ページの順に並べる", "表示中のページのリンク",
                           "ページの最後までスクロールして読み込む"}));
    // This menu has no entries, so choosing it is a matter of its title alone.
    EXPECT_TRUE(form->R1->actions().isEmpty());
    EXPECT_EQ(menuTexts(form->N9), QStringList{"ログ消去"});
    // The popup repeats part of the link menu, with its own wording for download and copy.
    EXPECT_EQ(menuTexts(form->PopupMenu1),
              (QStringList{"選択範囲をダウンロード", "選択範囲をクリップボードへ貼り付け", "", "パターンで選択",
                           "絶対アドレスでコピー", "ダウンロードキューに追加", "リンクを確認"}));
}

TEST_F(Form1Test, SearchAndEmptyBrowserMenuChangeNothing)
{
    server.setPage("/p", "<a href=x>");
    get(url("/p"));
    // Copied before the actions run, to compare the pane with afterwards.
    const Text pane = form->Memo1->text();
    form->N12->trigger();
    // An empty menu has no entry to trigger, so the action of its title is triggered instead.
    form->R1->menuAction()->trigger();
    EXPECT_EQ(form->Memo1->text(), pane);
    EXPECT_EQ(history().size(), 1u);
    // The last status text is still the one the fetch wrote, so neither action wrote another.
    EXPECT_EQ(statusWrites.back(), cp("ダウンロード終了"));
}

// Starts from a shown and active window: key presses go to the focused widget, and an inactive
// window has none.
class ShortcutTest : public Form1Test {
protected:
    ShortcutTest()
    {
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void press(QWidget *focus, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        focus->setFocus();
        // Sends the key to whichever widget really holds the focus after setFocus(), which may be
        // a proxy and not `focus` itself.
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    }
};

TEST_F(ShortcutTest, F9AndTheMenuItemActLikeTheGetButton)
{
    server.setPage("/p", "<img src=a>");
    // Three ways to start the same fetch: F9 from the address box, F9 from the list and the menu
    // item. Each pass sets up its own state, so their order does not matter.
    for (const auto &start : std::vector<std::function<void()>>{
             [&] { press(form->ComboBox1->lineEdit(), Qt::Key_F9); },
             [&] { press(form->ListBox1, Qt::Key_F9); },
             [&] { form->syutoku->trigger(); },
         }) {
        // Set to something other than 0, so the reset by a new fetch can be seen.
        form->BackSteps = 2;
        form->ComboBox1->setText(url("/p/"));
        // Emptied so that back() below can only be a text this pass wrote.
        statusWrites.clear();
        start();
        EXPECT_EQ(form->BackSteps, 0);
        EXPECT_EQ(form->ComboBox1->text(), url("/p")) << "the trailing slash rule ran";
        EXPECT_EQ(form->CurrentPage, url("/p"));
        EXPECT_EQ(statusWrites.back(), cp("ダウンロード終了"));
    }
    // The same address fetched three times makes three entries: the history does not fold repeats.
    EXPECT_EQ(history().size(), 3u);

    // With an empty address box too.
    form->ComboBox1->setText("");
    press(form->ListBox1, Qt::Key_F9);
    // An empty address fails in the source pane, with the same message text whichever control had
    // the focus.
    EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
}

TEST_F(ShortcutTest, F10AndTheMenuItemActLikeTheBackButton)
{
    server.setPage("/a", "a");
    server.setPage("/b", "b");
    get(url("/a"));
    get(url("/b"));
    // The history is /a, /b and the page shown is /b, so one step back lands on /a.
    press(form->Memo1, Qt::Key_F10);
    EXPECT_EQ(form->BackSteps, 1);
    EXPECT_EQ(form->CurrentPage, url("/a"));
    form->modoru->trigger();
    // The second step passes the older of the two entries: the count still rises, and the address
    // box is emptied.
    EXPECT_EQ(form->BackSteps, 2);
    EXPECT_EQ(form->ComboBox1->text(), "") << "past the oldest entry";
    // Going back only moves through the history; it neither adds nor removes entries.
    EXPECT_EQ(history(), (std::vector<Text>{url("/a"), url("/b")}));
}

TEST_F(ShortcutTest, SelectAllFollowsItsAvailabilityRule)
{
    // Right after start the source pane has the focus and is empty.
    ASSERT_EQ(QApplication::focusWidget(), form->Memo1);
    // The shortcut works out its own availability when it is used. With the focus in an empty pane
    // that turns the action off.
    press(form->Memo1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(form->EditSelectAll1->isEnabled()) << "greyed after a Ctrl+A in the empty pane";

    server.setPage("/p", "line one\nline two <a href=x>");
    get(url("/p"));
    form->ListBox1->selectAll();
    // The pane has text by now, but with the focus in the list the action turned off above stays
    // off.
    press(form->ListBox1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(form->Memo1->isWholeTextSelected()) << "still unavailable: the focus is not in the pane";

    // Focus and text together turn the action on, and this same key press already selects; no
    // second one is needed.
    press(form->Memo1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(form->EditSelectAll1->isEnabled());
    EXPECT_TRUE(form->Memo1->isWholeTextSelected());

    // From now on Ctrl+A works from any control, and selects the source pane.
    form->Memo1->clearSelection();
    form->ListBox1->clearSelection();
    form->ListBox1->selectionModel()->select(form->ListBox1->model()->index(0, 0), QItemSelectionModel::Select);
    press(form->ListBox1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(form->Memo1->isWholeTextSelected());
    EXPECT_EQ(form->ListBox1->selectedRows(), std::vector<int>{0}) << "the list keeps its selection";

    form->Memo1->clearSelection();
    form->ComboBox1->setText("typed");
    // Starts without a selection, so one found afterwards could only come from the key press.
    form->ComboBox1->lineEdit()->deselect();
    press(form->ComboBox1->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(form->Memo1->isWholeTextSelected());
    EXPECT_FALSE(form->ComboBox1->lineEdit()->hasSelectedText()) << "the address box does not take Ctrl+A";

    // Used again while the pane has the focus and is empty: unavailable again.
    form->Memo1->clear();
    // Text elsewhere does not count: the address box still holds "typed", yet the empty pane turns
    // the action off.
    press(form->Memo1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(form->EditSelectAll1->isEnabled());
}

TEST_F(ShortcutTest, OpeningTheSourceMenuUpdatesAvailability)
{
    // Used once in the empty pane to turn the action off, so the menu has something to turn on
    // again.
    press(form->Memo1, Qt::Key_A, Qt::ControlModifier);
    ASSERT_FALSE(form->EditSelectAll1->isEnabled());
    form->Memo1->setText("text");
    form->Memo1->setFocus();
    // Emits the signal an opening menu sends, without putting a popup on screen that would wait
    // for input.
    Q_EMIT form->N10->aboutToShow();
    EXPECT_TRUE(form->EditSelectAll1->isEnabled());
    form->EditSelectAll1->trigger();
    EXPECT_TRUE(form->Memo1->isWholeTextSelected());
}

TEST_F(Form1Test, PickingAHistoryEntryOnlyChangesTheAddressBox)
{
    server.setPage("/a", "a");
    server.setPage("/b", "b");
    get(url("/a"));
    get(url("/b"));
    // The two pages above have already made requests, so only a change from this number counts.
    const int requests = server.requestCount();
    form->ComboBox1->setText("typed");
    // setCurrentIndex() alone does not emit activated(), which Qt keeps for a choice by the user,
    // so both halves of picking an entry are done here.
    form->ComboBox1->setCurrentIndex(0);
    Q_EMIT form->ComboBox1->activated(0);
    EXPECT_EQ(form->ComboBox1->text(), url("/a"));
    // The box names /a while the page shown is still /b: the address box is only input until a
    // fetch is started.
    EXPECT_EQ(form->CurrentPage, url("/b"));
    EXPECT_EQ(server.requestCount(), requests) << "nothing fetched";
}

} // namespace

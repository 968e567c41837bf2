// SPDX-License-Identifier: MIT
// What screen readers get from the main window, through Qt's accessibility
// interfaces: the status text, the source pane's text, caret and selection,
// and the link list's context menu opened from the keyboard. (The change
// notifications are not seen here: Qt passes events on only while a platform
// accessibility bridge is active, which the test platforms do not start.)
#include "form1fixture.h"
#include "support/files.h"

#include <QAccessible>
#include <QCheckBox>
#include <QMenu>
#include <QScrollBar>
#include <QToolBar>

#include <vector>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

// Drives the real main window and compares what QAccessible reports with what the widgets hold.
// The fixture shows and activates the window first, since tests send it keys, clicks and focus.
// The source pane tests turn on two ways of counting: Memo1 counts bytes of code page text, the
// accessibility interface counts UTF-16 units of the displayed text. Pages from the local server
// fill the status line and the link list, and a download started from the menu ends in the test's
// working directory.
class AccessibilityTest : public Form1Test {
protected:
    AccessibilityTest()
    {
        form->show();
        form->activateWindow();
        // GoogleTest's ASSERT macros return from the function with a value, which a constructor
        // does not allow, so this is an EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
};

TEST_F(AccessibilityTest, StatusLineIsAStatusBarNamedByItsText)
{
    // Queried once and read again as the text changes, so the name has to follow the status line
    // and cannot be a copy taken here.
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(form->StatusBar1);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    EXPECT_EQ(status->text(QAccessible::Name), QString());

    server.setPage("/p", "<a href=x>");
    get(url("/p"));
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("ダウンロード終了"));
    // setText() is given code page 932 bytes, while the name comes back as Unicode.
    form->StatusBar1->setText(cp("ダウンロード中"));
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("ダウンロード中"));
}

// Two lines: ASCII, two double-byte characters, a pair the code page lacks
// (two units, as shown), a tab; then a word and a lone lead byte at the end.
const Text kPaneText = "ab "
                       "\x93\xfa\x96\x7b"
                       "\x85\x40"
                       "\tc\r\n"
                       "word x\x81";

TEST_F(AccessibilityTest, SourcePaneGivesItsTextAsShownInAnyRange)
{
    ASSERT_EQ(cp932CharToUnicode(0x8540), u'\xFFFF') << "the fixture needs a pair the code page lacks";
    form->Memo1->setText(kPaneText);
    QAccessibleInterface *pane = QAccessible::queryAccessibleInterface(form->Memo1);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->role(), QAccessible::EditableText);
    EXPECT_EQ(pane->text(QAccessible::Name), QStringLiteral("ソース"));
    EXPECT_TRUE(pane->state().editable);
    EXPECT_TRUE(pane->state().multiLine);
    QAccessibleTextInterface *text = pane->textInterface();
    ASSERT_NE(text, nullptr);

    const QString shown = form->Memo1->displayedText();
    // The 20 bytes are 18 units: 日 and 本 shrink from two bytes to one unit, while the pair at
    // bytes 7 and 8 stays two units, 5 and 6. The second line starts at unit 11, byte 13.
    ASSERT_EQ(shown.size(), 18);
    EXPECT_EQ(text->characterCount(), shown.size());
    // Empty ranges count too: 19 possible ends make 190 ranges.
    for (int from = 0; from <= shown.size(); ++from) {
        for (int to = from; to <= shown.size(); ++to)
            ASSERT_EQ(text->text(from, to), shown.mid(from, to - from)) << from << ".." << to;
    }

    enum Read { At, After, Before };
    struct Case {
        const char *what;
        Read read;
        int offset;
        QAccessible::TextBoundaryType boundary;
        QString expected;
        std::pair<int, int> range;
    };
    // Ranges are half open, in units: offset 13 is the r of "word", which runs from 11 to 15.
    // Offset 11 starts the second line, so the line before it is 0 to 11.
    const std::vector<Case> cases = {
        {"the first line, its CR LF included", At, 1, QAccessible::LineBoundary, shown.left(11), {0, 11}},
        {"the last line", At, 14, QAccessible::LineBoundary, QStringLiteral("word x\uFFFD"), {11, 18}},
        {"a word", At, 13, QAccessible::WordBoundary, QStringLiteral("word"), {11, 15}},
        {"a character", At, 3, QAccessible::CharBoundary, QStringLiteral("日"), {3, 4}},
        {"the character after", After, 3, QAccessible::CharBoundary, QStringLiteral("本"), {4, 5}},
        {"the line before", Before, 11, QAccessible::LineBoundary, shown.left(11), {0, 11}},
        {"the whole text", At, 0, QAccessible::NoBoundary, shown, {0, 18}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Values no right answer has, so a call that leaves them unset fails the range check.
        int start = -1;
        int end = -1;
        const QString read = c.read == At ? text->textAtOffset(c.offset, c.boundary, &start, &end)
            : c.read == After             ? text->textAfterOffset(c.offset, c.boundary, &start, &end)
                                          : text->textBeforeOffset(c.offset, c.boundary, &start, &end);
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(std::pair(start, end), c.range);
    }
}

TEST_F(AccessibilityTest, SourcePaneCaretAndSelectionReadAndSetInUnits)
{
    form->Memo1->setText(kPaneText);
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(form->Memo1)->textInterface();
    ASSERT_NE(text, nullptr);
    const QString shown = form->Memo1->displayedText();

    form->Memo1->setSelection(3, 7); // 日本: bytes 3..7, units 3..5
    EXPECT_EQ(text->selectionCount(), 1);
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(3, 5));
    EXPECT_EQ(text->cursorPosition(), 5);

    // Units 11 to 15 are bytes 13 to 17, two further on because 日 and 本 before them take one byte
    // more than they have units.
    text->setSelection(0, 11, 15);
    EXPECT_EQ(form->Memo1->selectedText(), QStringLiteral("word"));
    EXPECT_EQ(form->Memo1->anchorPosition(), 13u);
    EXPECT_EQ(form->Memo1->caretPosition(), 17u);
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);
    text->setCursorPosition(7); // after the pair the code page lacks: byte 9
    EXPECT_EQ(form->Memo1->caretPosition(), 9u);
    EXPECT_EQ(text->cursorPosition(), 7);
    text->setCursorPosition(6); // inside that pair's two units: its start
    EXPECT_EQ(form->Memo1->caretPosition(), 7u);
    text->addSelection(0, static_cast<int>(shown.size()));
    EXPECT_TRUE(form->Memo1->isWholeTextSelected());
}

TEST_F(AccessibilityTest, SourcePaneCharacterRectanglesAndPointsAgree)
{
    // Without the lone lead byte, which would take the CR after it.
    form->Memo1->setText(kPaneText.substr(0, kPaneText.size() - 1) + "\r\n" + Text(300, 'x'));
    form->Memo1->setFocus();
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(form->Memo1)->textInterface();
    ASSERT_NE(text, nullptr);
    // Offset 12 is the o of "word"; the third line starts at 19, after units 11 to 16 for "word x"
    // and 17 and 18 for CR LF. Offset 24 is its sixth x.
    for (const int offset : {0, 3, 4, 12, 19, 24}) {
        const QRect rect = text->characterRect(offset);
        EXPECT_GT(rect.width(), 0) << offset;

        // The point lies in the character's left half; at the centre, a pane that picks the
        // nearest gap between characters could answer with the next offset.
        EXPECT_EQ(text->offsetAtPoint(rect.center() - QPoint(rect.width() / 4, 0)), offset) << offset;
    }
    // Scrolled to the right the rectangles move with the text.
    const QRect before = text->characterRect(100);
    // Offset 100 is in the third line, whose 300 characters give the pane something to scroll; the
    // bar counts in pixels, so 100 here takes 100 off x.
    form->Memo1->horizontalScrollBar()->setValue(100);
    const QRect after = text->characterRect(100);
    EXPECT_EQ(after.y(), before.y());
    EXPECT_EQ(after.x(), before.x() - 100);
    EXPECT_EQ(text->offsetAtPoint(after.center() - QPoint(after.width() / 4, 0)), 100);
}

TEST_F(AccessibilityTest, LinkMenuOpensFromTheKeyboardAndIsInTheTree)
{
    server.setPage("/dir/a.gif", "GIF");
    server.setPage("/dir/page.html", "<img src=a.gif><a href=b.html>");
    get(url("/dir/page.html"));
    ASSERT_EQ(form->ListBox1->itemCount(), 2);
    form->ListBox1->setFocus();
    QTest::keyClick(form->ListBox1, Qt::Key_Space); // the first item, a.gif, current and selected
    ASSERT_EQ(form->ListBox1->selectedRows(), std::vector<int>{0});

    for (const auto &[key, modifiers] :
         {std::pair(Qt::Key_F10, Qt::ShiftModifier), std::pair(Qt::Key_Menu, Qt::NoModifier)}) {
        QTest::keyClick(form->ListBox1, key, modifiers);
        ASSERT_TRUE(form->PopupMenu1->isVisible()) << key;
        const QRect item = form->ListBox1->visualRect(form->ListBox1->currentIndex());
        // The item's rectangle is in viewport coordinates and the menu's position is global, so
        // the centre is mapped before the two are compared.
        EXPECT_EQ(form->PopupMenu1->pos().y(), form->ListBox1->viewport()->mapToGlobal(item.center()).y())
            << "at the current item";
        EXPECT_EQ(form->CurrentPage, url("/dir/page.html")) << "F10's own command did not run";

        QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(form->PopupMenu1);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
        const QList<QAction *> actions = form->PopupMenu1->actions();
        // Separators are children as well, so child i belongs to action i and the loop below can
        // use one index for both.
        ASSERT_EQ(menu->childCount(), actions.size());
        EXPECT_EQ(menu->child(0)->text(QAccessible::Name), QStringLiteral("選択範囲をダウンロード"));
        EXPECT_EQ(menu->child(1)->text(QAccessible::Name), QStringLiteral("選択範囲をクリップボードへ貼り付け"));
        for (qsizetype i = 2; i < actions.size(); ++i) {
            if (!actions[i]->isSeparator()) {
                EXPECT_EQ(menu->child(static_cast<int>(i))->text(QAccessible::Name), actions[i]->text());
            }
        }
        // Closed again, so that the next key's visibility check cannot pass on a menu left open.
        form->PopupMenu1->hide();
    }

    // Opened and chosen from the keyboard alone, the first item downloads the selection.
    QTest::keyClick(form->ListBox1, Qt::Key_Menu);
    ASSERT_TRUE(form->PopupMenu1->isVisible());
    // Down takes the highlight to the first item, and Return triggers it.
    QTest::keyClick(form->PopupMenu1, Qt::Key_Down);
    QTest::keyClick(form->PopupMenu1, Qt::Key_Return);
    EXPECT_FALSE(form->PopupMenu1->isVisible());
    // readFile() gives an empty string for a missing file, so a download that did not happen fails
    // here too.
    EXPECT_EQ(readFile(workDir.file("a.gif")), "GIF");
}

TEST_F(AccessibilityTest, CheckBoxesAreTheirWholeWidthForClicksAndScreenReaders)
{
    const std::vector<std::pair<QCheckBox *, int>> boxes{
        {form->CheckBox1, 97}, {form->CheckBox2, 97}, {form->CheckBox3, 105}};
    for (const auto &[box, width] : boxes) {
        EXPECT_EQ(box->width(), width) << box->objectName().toStdString();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->rect().width(), width) << box->objectName().toStdString();
        // A click right of the caption, in the box's last pixels, toggles it.
        const bool checked = box->isChecked();
        // With a width of 97 the click is at x = 95, where the pixels run from 0 to 96.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(width - 2, box->height() / 2));
        EXPECT_NE(box->isChecked(), checked) << box->objectName().toStdString();
        // The second click shows that the spot works both ways and puts the box back as it was.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(width - 2, box->height() / 2));
        EXPECT_EQ(box->isChecked(), checked);
    }
}

} // namespace

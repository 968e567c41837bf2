// SPDX-License-Identifier: MIT
// Selecting links by pattern, the counts, absolute addresses and saving the list,
// through the real window.
#include "form1fixture.h"
#include "support/files.h"

#include "platform/widgets/patternbar.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

// Drives the link list of the real window through its pattern bar, its actions and the mouse, and
// reads back selection, labels, clipboard and saved files. A pattern test serves and fetches a
// page to fill the list, opens the bar, and then types. The bar applies typed text only after a
// pause, and the counts follow on a later turn of the event loop, so the helpers wait for the one
// and process events for the other. Expected links are written in the sorted order of the list,
// not in that of the page.
class PatternSelectTest : public Form1Test {
protected:
    PatternSelectTest()
    {
        // The window has to be really shown before a test body runs: isVisible(), the keyboard
        // focus and the item rectangles used for mouse clicks mean nothing for a hidden form.
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    template<typename Widget>
    Widget *child(const char *name) const
    {
        auto *found = form->findChild<Widget *>(QLatin1String(name));
        // A missing or renamed widget is reported by its object name. EXPECT is used because
        // gtest's fatal assertions need a function that returns void, and this one returns the
        // pointer.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    PatternBar *bar() const { return child<PatternBar>("patternBar"); }
    QLineEdit *patternEdit() const { return child<QLineEdit>("patternEdit"); }
    QString result() const { return child<QLabel>("patternResult")->text(); }
    QString counts() const { return child<QLabel>("linkCounts")->text(); }
    void trigger(const char *action) const { child<QAction>(action)->trigger(); }

    /// Serves a page with these links at `path` and fetches it.
    void fetchPageWithLinks(const std::string &path, const std::vector<std::string> &links,
                            const std::string &head = {})
    {
        // The head goes in front of the links, so a base element given there stands before every
        // link it applies to.
        std::string page = head;
        for (const std::string &link : links)
            page += "<a href=\"" + link + "\">x</a>\n";
        server.setPage(path, page);
        get(url(path));
        // Shows that the fetch was taken as the current page. ASSERT leaves only this helper, not
        // the test that called it.
        ASSERT_EQ(form->CurrentPage, url(path));
    }

    /// Types `pattern` into the bar as the user would, in the chosen syntax,
    /// and lets the typing pause pass.
    void type(const QString &pattern, bool regex = false)
    {
        auto *syntax = child<QComboBox>("patternSyntax");
        // setCurrentIndex() alone does not send activated(), which Qt keeps for a choice made by
        // the user, so the signal is emitted by hand on the next line. Index 0 is the wildcard
        // syntax, 1 the regular expression.
        syntax->setCurrentIndex(regex ? 1 : 0);
        Q_EMIT syntax->activated(syntax->currentIndex()); // as a choice in the list sends it
        patternEdit()->clear();
        QTest::keyClicks(patternEdit(), pattern);
        // The spy sees only what is emitted after it is made. That is early enough here:
        // keyClicks() returns before the typing pause has run out, so the signal for the whole
        // pattern still lies ahead when the wait begins.
        QSignalSpy applied(bar(), &PatternBar::patternEdited);
        EXPECT_TRUE(applied.wait(5000)) << "the pattern is applied once typing pauses";
        QCoreApplication::processEvents(); // the counts follow on the next turn
    }

    std::vector<Text> selectedLinks() const
    {
        // The texts come in the order selectedRows() gives, so a comparison with a literal list
        // checks the order as well as the choice.
        std::vector<Text> selected;
        for (const int row : form->ListBox1->selectedRows())
            selected.push_back(form->ListBox1->item(row));
        return selected;
    }

    void openBar()
    {
        trigger("selectByPattern");
        ASSERT_TRUE(bar()->isVisible());
    }
};

// Chosen to tell near misses apart: an upper-case extension, a query after the extension, a folder
// with and without something before it, and a double extension. Sorted in the list, row 0 is
// ../img/e.gif, row 1 a.jpg, row 8 img/d.png and row 9 j.svg.
const std::vector<std::string> kLinks = {
    "a.jpg", "B.JPG", "c.jpg?w=1", "img/d.png", "../img/e.gif", "f.zip", "g.tar.gz", "h.pdf", "i.html", "j.svg",
};

TEST_F(PatternSelectTest, TypedPatternsSelectTheMatchingLinks)
{
    fetchPageWithLinks("/page.html", kLinks);
    openBar();
    // Opening the bar must move the focus to its edit box, so that the user can type at once.
    EXPECT_EQ(QApplication::focusWidget(), patternEdit());
    struct Case {
        QString pattern;
        bool regex;
        std::vector<Text> selected;
        QString result;
    };
    const std::vector<Case> cases = {
        {"*.jpg", false, {"a.jpg", "B.JPG"}, "一致 2 件"},
        {"*.jpg*", false, {"a.jpg", "B.JPG", "c.jpg?w=1"}, "一致 3 件"},
        {"*/img/*", false, {"../img/e.gif"}, "一致 1 件"},
        {"*img*", false, {"../img/e.gif", "img/d.png"}, "一致 2 件"},
        {"?.zip", false, {"f.zip"}, "一致 1 件"},
        {"nothing", false, {}, "一致 0 件"},
        {"\\.(pdf|html)$", true, {"h.pdf", "i.html"}, "一致 2 件"},
        {"^[ab]", true, {"a.jpg", "B.JPG"}, "一致 2 件"},
    };
    for (const Case &c : cases) {
        // Names the pattern in a failure, since all cases run through the same lines.
        SCOPED_TRACE(c.pattern.toStdString());
        type(c.pattern, c.regex);
        EXPECT_EQ(selectedLinks(), c.selected);
        EXPECT_EQ(result(), c.result);
        EXPECT_EQ(counts(), QStringLiteral("リンク 10 件・選択 %1 件").arg(c.selected.size()));
    }
}

TEST_F(PatternSelectTest, ButtonsSelectAddAndInvert)
{
    fetchPageWithLinks("/page.html", kLinks);
    openBar();
    type("*.zip");
    EXPECT_EQ(selectedLinks(), std::vector<Text>{"f.zip"});
    // setText() replaces the pattern without key presses, and the button is clicked without
    // waiting for the pause. The button therefore has to use the text as it stands in the box, not
    // the pattern applied last.
    patternEdit()->setText("*.pdf");
    child<QPushButton>("patternAdd")->click();
    EXPECT_EQ(selectedLinks(), (std::vector<Text>{"f.zip", "h.pdf"}));
    child<QPushButton>("patternSelect")->click();
    EXPECT_EQ(selectedLinks(), std::vector<Text>{"h.pdf"}) << "選択 deselects the rest";
    child<QPushButton>("patternInvert")->click();
    const std::vector<Text> inverted = selectedLinks();
    // Inverting one selected link out of ten leaves nine. The count of h.pdf then shows that the
    // missing one is the link that was selected before.
    EXPECT_EQ(inverted.size(), kLinks.size() - 1);
    EXPECT_EQ(std::count(inverted.begin(), inverted.end(), Text("h.pdf")), 0);
}

TEST_F(PatternSelectTest, TheMouseWorksOnAsBeforeAfterAPatternSelection)
{
    fetchPageWithLinks("/page.html", kLinks);
    openBar();
    // The pattern wants a g somewhere after a dot. f.zip, h.pdf and i.html (rows 4, 6 and 7) have
    // none, which splits the selection into rows 0 to 3, row 5, and rows 8 to 9. The clicks below
    // thus start from a selection in several pieces.
    type("*.*g*");
    ASSERT_EQ(form->ListBox1->selectedRows(), (std::vector<int>{0, 1, 2, 3, 5, 8, 9})) << "three runs";
    LinkList *list = form->ListBox1;
    const auto click = [list](int row, Qt::KeyboardModifiers modifiers) {
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the list widget around it.
        const QModelIndex index = list->model()->index(row, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(index).center());
    };
    // A plain click drops all three runs and sets the anchor at row 2. The Shift click then
    // extends from there to row 5, so an anchor left over from the pattern selection would show up
    // as another range.
    click(2, Qt::NoModifier);
    EXPECT_EQ(list->selectedRows(), std::vector<int>{2});
    click(5, Qt::ShiftModifier);
    EXPECT_EQ(list->selectedRows(), (std::vector<int>{2, 3, 4, 5}));
    click(8, Qt::ControlModifier);
    EXPECT_EQ(list->selectedRows(), (std::vector<int>{2, 3, 4, 5, 8}));
    // Ctrl on a selected row takes it out, here from the middle of 2 to 5, yet the focus still
    // moves to it: row 3 is focused without being selected.
    click(3, Qt::ControlModifier);
    EXPECT_EQ(list->selectedRows(), (std::vector<int>{2, 4, 5, 8}));
    EXPECT_EQ(list->focusedIndex(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(counts(), QStringLiteral("リンク 10 件・選択 4 件"));
}

TEST_F(PatternSelectTest, PresetsPickImagesArchivesAndDocuments)
{
    fetchPageWithLinks("/page.html", kLinks);
    openBar();
    auto *presets = child<QComboBox>("patternPresets");
    // The image preset has to see past a query, as in c.jpg?w=1, and to ignore case for B.JPG.
    // i.html belongs to none of the three groups.
    const std::vector<std::pair<QString, std::vector<Text>>> cases = {
        {"画像", {"../img/e.gif", "a.jpg", "B.JPG", "c.jpg?w=1", "img/d.png", "j.svg"}},
        {"圧縮ファイル", {"f.zip", "g.tar.gz"}},
        {"文書", {"h.pdf"}},
    };
    for (const auto &[name, selected] : cases) {
        SCOPED_TRACE(name.toStdString());
        const int index = presets->findText(name);
        // findText() gives -1 for an unknown name, and a preset is not expected at index 0 either,
        // so both fail here before anything is chosen.
        ASSERT_GT(index, 0);
        presets->setCurrentIndex(index);
        Q_EMIT presets->activated(index);
        EXPECT_EQ(selectedLinks(), selected);
    }
}

TEST_F(PatternSelectTest, AnInvalidRegularExpressionIsShownAndSelectsNothing)
{
    fetchPageWithLinks("/page.html", kLinks);
    // Everything is selected first, so the empty selection below can only come from the invalid
    // pattern clearing it. With nothing selected before, the test would pass even if the pattern
    // were ignored.
    form->ListBox1->selectAll();
    openBar();
    type("(jpg", true);
    EXPECT_TRUE(result().startsWith(QStringLiteral("正規表現が正しくありません"))) << result().toStdString();
    EXPECT_EQ(selectedLinks(), std::vector<Text>{});
    EXPECT_EQ(counts(), QStringLiteral("リンク 10 件・選択 0 件"));
    // Adding with an invalid pattern must add nothing, rather than fall back on an earlier pattern
    // or on all links.
    child<QPushButton>("patternAdd")->click();
    EXPECT_EQ(selectedLinks(), std::vector<Text>{});
}

TEST_F(PatternSelectTest, DownloadAndCopyActAsOnAHandMadeSelection)
{
    server.setPage("/dir/a.jpg", "image a");
    server.setPage("/dir/img/d.png", "image d");
    server.setPage("/dir/c.jpg", "image c");
    // The list holds two links, f.zip and h.pdf, that neither way of selecting may pick up. Their
    // addresses are not served.
    const std::vector<std::string> links = {"a.jpg", "img/d.png", "c.jpg", "f.zip", "h.pdf"};
    fetchPageWithLinks("/dir/page.html", links);

    // By hand first.
    select({"a.jpg", "c.jpg", "img/d.png"});
    form->N2->trigger();
    const QString copiedByHand = QGuiApplication::clipboard()->text();
    // Requests are compared as differences, because fetching the page has already raised the
    // server's count.
    const int requestsBefore = server.requestCount();
    form->N1->trigger();
    const int requestsByHand = server.requestCount() - requestsBefore;
    const std::vector<std::optional<std::string>> filesByHand = {
        fileBytes(workDir.file("a.jpg")), fileBytes(workDir.file("d.png")), fileBytes(workDir.file("c.jpg"))};
    // The first run's files are removed, so those compared at the end must have been written by
    // the second run.
    for (const char *name : {"a.jpg", "d.png", "c.jpg"})
        QFile::remove(QString::fromStdString(workDir.file(name)));

    form->ListBox1->clearSelection();
    // Without this the clipboard would still hold the text copied by hand, and the comparison
    // below would pass even if the second copy did nothing.
    QGuiApplication::clipboard()->clear();
    openBar();
    // Ends in g after a dot: a.jpg, c.jpg and img/d.png match, the same three links as chosen by
    // hand, while f.zip and h.pdf do not.
    type("*.*g");
    form->N2->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copiedByHand);
    EXPECT_EQ(copiedByHand, QStringLiteral("a.jpg\r\nc.jpg\r\nimg/d.png\r\n"));
    const int requestsBeforePattern = server.requestCount();
    form->N1->trigger();
    EXPECT_EQ(server.requestCount() - requestsBeforePattern, requestsByHand);
    EXPECT_EQ(
        (std::vector<std::optional<std::string>>{fileBytes(workDir.file("a.jpg")), fileBytes(workDir.file("d.png")),
                                                 fileBytes(workDir.file("c.jpg"))}),
        filesByHand);
    // Equal results alone would also come from two runs that failed alike. This pins real content,
    // and shows that img/d.png is stored under its last part, d.png.
    EXPECT_EQ(filesByHand[1], "image d");
    EXPECT_TRUE(messageBox->informed.isEmpty());
}

TEST_F(PatternSelectTest, TheBarTakesItsHeightFromTheListOnlyWhileOpen)
{
    const QRect listAlone = form->ListBox1->geometry();
    // The memo takes y 52 to 201 (150 high), so the list starts at 202 and its last row of pixels
    // is 202 + 373 - 1 = 574.
    ASSERT_EQ(listAlone, QRect(0, 202, 698, 373));
    openBar();
    const QRect barRect = bar()->geometry();
    EXPECT_EQ(barRect.top(), 202);
    EXPECT_EQ(barRect.width(), 698);
    EXPECT_GT(barRect.height(), 10);
    // The list gives up exactly the bar's height at its top and keeps its bottom edge. With a bar
    // 40 high it would be at 242 and 333 high, still ending at 574. The memo above does not move.
    EXPECT_EQ(form->ListBox1->geometry(), QRect(0, 202 + barRect.height(), 698, 373 - barRect.height()));
    EXPECT_EQ(form->Memo1->geometry(), QRect(0, 52, 698, 150));

    QTest::keyClick(patternEdit(), Qt::Key_Escape);
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_EQ(form->ListBox1->geometry(), listAlone);

    // Hidden with the list, and back with it where the rules put the list (on top now).
    openBar();
    // Switching the list off and on changes the layout: the list comes back at y 52, where the
    // memo was. The bar has to reopen by itself and follow the list there.
    form->CheckBox2->setChecked(false);
    EXPECT_FALSE(bar()->isVisible()) << "the bar goes with the list";
    form->CheckBox2->setChecked(true);
    EXPECT_TRUE(bar()->isVisible());
    const Rect links = form->paneLayout().links().rect;
    ASSERT_EQ(links.y, 52);
    EXPECT_EQ(bar()->geometry().top(), 52);
    EXPECT_EQ(form->ListBox1->geometry().top(), 52 + bar()->height());
    // QRect::bottom() is top + height - 1, hence the 1 taken off the layout's own rectangle.
    EXPECT_EQ(form->ListBox1->geometry().bottom(), links.y + links.height - 1);
    // The close button has to give the whole area back to the list, as Escape did above, but now
    // in the new layout.
    child<QToolButton>("patternClose")->click();
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_EQ(form->ListBox1->geometry(), QRect(links.x, links.y, links.width, links.height));
}

TEST_F(PatternSelectTest, CountsShowWhileTheListHoldsLinks)
{
    auto *label = child<QLabel>("linkCounts");
    EXPECT_FALSE(label->isVisible());
    fetchPageWithLinks("/page.html", {"a.html", "b.html", "c.html"});
    // The label is brought up to date on a later turn of the event loop, so each change of list or
    // selection is followed by this call before the label is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("リンク 3 件・選択 0 件"));
    select({"a.html", "c.html"});
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), QStringLiteral("リンク 3 件・選択 2 件"));
    form->ListBox1->selectAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), QStringLiteral("リンク 3 件・選択 3 件"));
    EXPECT_EQ(form->StatusBar1->text(), cp("ダウンロード終了")) << "the status text is left alone";
    // A page without links empties the list, and the label has to disappear instead of reading
    // zero.
    server.setPage("/empty.html", "no links");
    get(url("/empty.html"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(label->isVisible());
}

TEST_F(PatternSelectTest, AbsoluteCopyResolvesAgainstTheBaseOfTheListedPage)
{
    // The base element's own HREF is a link of the list too, listed as
    // "assets" but made absolute from "/assets/" as it stands in the page.
    fetchPageWithLinks("/dir/page.html", {"b.gif", "../a.gif", "sub/c.gif", "http://other/x"},
                       "<base href=\"/assets/\">");
    ASSERT_EQ(links(), (std::vector<Text>{"../a.gif", "assets", "b.gif", "http://other/x", "sub/c.gif"}));
    form->ListBox1->selectAll();
    trigger("copyAbsolute");
    const std::string origin = url("");
    // The base is /assets/, not the page's folder /dir/: b.gif becomes /assets/b.gif, and ../a.gif
    // climbs out of /assets/ to /a.gif. The link to the other host stays as it is. Each line, the
    // last included, ends in CR LF.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              origin + "/a.gif\r\n" + origin + "/assets/\r\n" + origin + "/assets/b.gif\r\nhttp://other/x\r\n" + origin
                  + "/assets/sub/c.gif\r\n");
    form->N2->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("../a.gif\r\nassets\r\nb.gif\r\nhttp://other/x\r\nsub/c.gif\r\n"))
        << "Copy still copies the links as listed";

    // A failed fetch leaves the list, and its base, as they were.
    get(url("/missing.html"));
    ASSERT_EQ(form->Memo1->text(), cp("取得できませんでした"));
    select({"b.gif"});
    trigger("copyAbsolute");
    // Had the failed address become the base, b.gif would have resolved to /b.gif at the root.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), origin + "/assets/b.gif\r\n");

    // A marker text shows that copying with nothing selected leaves the clipboard alone, where an
    // empty copy would wipe it.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    form->ListBox1->clearSelection();
    trigger("copyAbsolute");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(PatternSelectTest, SaveListWritesTheChosenLinksInUtf8)
{
    fetchPageWithLinks("/dir/page.html", {"b.gif", cp("写真.jpg"), "../a.gif"});
    // One link is selected although the first save asks for the whole list, so the file shows that
    // the choice decides and not the selection.
    select({"b.gif"});
    const QString fileName = QString::fromStdString(workDir.file("links.txt"));

    saveListAsker->choice = SaveListChoice{fileName, false, false};
    trigger("saveList");
    // Lines end in a bare LF here, unlike the CR LF of the clipboard.
    EXPECT_EQ(readFile(fileName.toStdString()), "../a.gif\nb.gif\n写真.jpg\n");

    // The two flags stand for selected links only and absolute addresses. The shorter text
    // replaces the earlier one completely, with no old lines left behind it.
    saveListAsker->choice = SaveListChoice{fileName, true, true};
    trigger("saveList");
    EXPECT_EQ(readFile(fileName.toStdString()), url("/dir/b.gif") + "\n");

    saveListAsker->choice = std::nullopt;
    trigger("saveList");
    EXPECT_EQ(readFile(fileName.toStdString()), url("/dir/b.gif") + "\n") << "cancelled: the file stays";
    // The cancelled save was asked about too, which makes three questions so far.
    EXPECT_EQ(saveListAsker->asked, 3);
    EXPECT_TRUE(messageBox->informed.isEmpty());

    // A file without write permission is never replaced.
    QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    saveListAsker->choice = SaveListChoice{fileName, false, false};
    trigger("saveList");
    EXPECT_EQ(readFile(fileName.toStdString()), url("/dir/b.gif") + "\n");
    ASSERT_EQ(messageBox->informed.size(), 1);
    EXPECT_TRUE(messageBox->informed.front().startsWith(QStringLiteral("リストを保存できませんでした")));
    // The file must also keep its permissions: a save that first made it writable, or put a new
    // file in its place, would show here.
    EXPECT_FALSE(QFile::permissions(fileName)
                 & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

} // namespace

namespace {

/// Every control of `bar` that shows, with its geometry too small for what it shows.
std::vector<std::string> cutControls(const QWidget *bar)
{
    std::vector<std::string> cut;
    for (const QWidget *control : bar->findChildren<QWidget *>()) {
        // findChildren() goes down the whole tree, so the inner parts of a control, such as the
        // edit box within a combo box, are left out by asking for the bar as direct parent.
        if (!control->isVisible() || control->parentWidget() != bar)
            continue;
        const auto *label = qobject_cast<const QLabel *>(control);
        // A wrapped label is judged by the height its text needs at its present width, since its
        // size hint says nothing about that width. Any other control needs its full hinted width
        // but only its minimum height.
        const bool fits = label && label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                                     : control->width() >= control->sizeHint().width()
                && control->height() >= control->minimumSizeHint().height();
        // The name and sizes go into the entry, so a failed comparison with the empty list tells
        // which control is cut and by how much.
        if (!fits)
            cut.push_back(control->objectName().toStdString() + " " + std::to_string(control->width()) + "x"
                          + std::to_string(control->height()) + ", wants "
                          + std::to_string(control->sizeHint().width()));
    }
    return cut;
}

} // namespace

TEST_F(PatternSelectTest, AtTheWindowsFirstSizeTheBarsBoxIsUsableAndNothingIsCut)
{
    ASSERT_EQ(form->centralWidget()->width(), 698);
    fetchPageWithLinks("/page.html", kLinks);
    openBar();
    EXPECT_GE(patternEdit()->width(), 200);
    EXPECT_EQ(cutControls(bar()), std::vector<std::string>{});
    const int listBottom = form->ListBox1->geometry().bottom();

    // The longest words the bar shows: a regular expression's error.
    type("[a-(z", true);
    auto *resultLabel = child<QLabel>("patternResult");
    ASSERT_TRUE(result().startsWith(QStringLiteral("正規表現が正しくありません"))) << result().toStdString();
    EXPECT_EQ(cutControls(bar()), std::vector<std::string>{});
    // The tool tip repeats the whole message, and the edit box keeps its 200 pixels despite the
    // long text beside or below it.
    EXPECT_EQ(resultLabel->toolTip(), result());
    EXPECT_GE(patternEdit()->width(), 200);
    EXPECT_EQ(form->ListBox1->geometry().top(), bar()->geometry().bottom() + 1) << "the list follows the bar";
    // However high the message makes the bar, the list pays for it at its top and its bottom edge
    // stays put.
    EXPECT_EQ(form->ListBox1->geometry().bottom(), listBottom);
}

TEST_F(PatternSelectTest, APresetLeavesTheUsersSyntaxWhenThePatternIsTypedOver)
{
    fetchPageWithLinks("/page.html", {"a.jpg", "b.TXT", "c.txt", "d.pdf"});
    openBar();
    auto *syntax = child<QComboBox>("patternSyntax");
    auto *presets = child<QComboBox>("patternPresets");
    const auto choose = [presets](const QString &name) {
        const int index = presets->findText(name);
        ASSERT_GT(index, 0);
        presets->setCurrentIndex(index);
        Q_EMIT presets->activated(index);
    };
    const auto typeOver = [this](const QString &text) {
        // With all text selected, the first key replaces the preset's pattern as a whole. That is
        // what tells typing over from editing.
        patternEdit()->selectAll();
        QTest::keyClicks(patternEdit(), text);
        QSignalSpy applied(bar(), &PatternBar::patternEdited);
        EXPECT_TRUE(applied.wait(5000));
    };

    choose(QStringLiteral("文書"));
    EXPECT_EQ(syntax->currentIndex(), 1) << "a preset is a regular expression";
    EXPECT_EQ(selectedLinks(), (std::vector<Text>{"b.TXT", "c.txt", "d.pdf"}));
    // Typed over: the wildcard the user had is back.
    typeOver(QStringLiteral("*.TXT"));
    EXPECT_EQ(syntax->currentIndex(), 0);
    EXPECT_EQ(selectedLinks(), (std::vector<Text>{"b.TXT", "c.txt"}));

    // Edited, the preset stays a regular expression.
    choose(QStringLiteral("画像"));
    // Moves the cursor to the end without selecting, so the keys are appended and the preset's
    // pattern survives.
    patternEdit()->end(false);
    QTest::keyClicks(patternEdit(), QStringLiteral("|d"));
    QSignalSpy applied(bar(), &PatternBar::patternEdited);
    ASSERT_TRUE(applied.wait(5000));
    EXPECT_EQ(syntax->currentIndex(), 1);
    // The added alternative matches any link containing a d, which brings in d.pdf; a.jpg still
    // comes from the preset's own part.
    EXPECT_EQ(selectedLinks(), (std::vector<Text>{"a.jpg", "d.pdf"})) << "by the edited preset";

    // A user who chose regular expressions keeps them after a preset too.
    type(QStringLiteral("pdf$"), true);
    choose(QStringLiteral("画像"));
    typeOver(QStringLiteral("txt$"));
    EXPECT_EQ(syntax->currentIndex(), 1);
    EXPECT_EQ(selectedLinks(), (std::vector<Text>{"b.TXT", "c.txt"})) << "as a wildcard it would match none";
}

TEST_F(PatternSelectTest, SelectingScrollsTheFirstMatchIntoViewAndFocusesIt)
{
    std::vector<std::string> many;
    // Four digits throughout, 1000 to 1299, keep the sorted order equal to the counting order. The
    // pages fill rows 0 to 299 and the two images rows 300 and 301.
    for (int i = 0; i < 300; ++i)
        many.push_back("page" + std::to_string(1000 + i) + ".html");
    many.push_back("zzz-one.jpg");
    many.push_back("zzz-two.jpg");
    fetchPageWithLinks("/page.html", many);
    LinkList *list = form->ListBox1;
    // Starts at the top, far from row 300, so that only the selecting can bring the match into
    // view.
    list->scrollToTop();
    openBar();
    type("*.jpg");
    child<QPushButton>("patternSelect")->click();
    ASSERT_EQ(selectedLinks(), (std::vector<Text>{"zzz-one.jpg", "zzz-two.jpg"}));
    EXPECT_EQ(list->focusedIndex(), 300);
    const QRect shown = list->visualRect(list->model()->index(300, 0));
    EXPECT_TRUE(list->viewport()->rect().contains(shown)) << "row 300 at " << shown.y();
    EXPECT_EQ(QApplication::focusWidget(), patternEdit()) << "the typing goes on in the bar";

    // A focused item that matches keeps the focus.
    list->selectionModel()->setCurrentIndex(list->model()->index(301, 0), QItemSelectionModel::NoUpdate);
    child<QPushButton>("patternSelect")->click();
    EXPECT_EQ(list->focusedIndex(), 301);

    // Inverted: the first selected item now is the first of the list.
    child<QPushButton>("patternInvert")->click();
    // The focused row 301 has just lost its selection, so the focus goes to the first selected
    // row. Of 302 links the two images are out, which leaves 300.
    EXPECT_EQ(list->focusedIndex(), 0);
    EXPECT_EQ(list->selectedCount(), 300);
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->model()->index(0, 0))));
}

TEST_F(PatternSelectTest, SaveListOffersTheSelectionAndSaysWhereTheListWent)
{
    fetchPageWithLinks("/dir/page.html", {"a.gif", "b.gif", "c.gif"});
    const QString fileName = QString::fromStdString(workDir.file("links.txt"));
    saveListAsker->choice = std::nullopt;
    trigger("saveList");
    EXPECT_FALSE(saveListAsker->suggested.selectedOnly) << "nothing selected: the whole list";

    select({"a.gif", "c.gif"});
    // Fetching the page has written to the status line already; only writes from here on count.
    statusWrites.clear();
    saveListAsker->choice = SaveListChoice{fileName, true, false};
    trigger("saveList");
    EXPECT_TRUE(saveListAsker->suggested.selectedOnly) << "links selected: those";
    EXPECT_EQ(readFile(fileName.toStdString()), "a.gif\nc.gif\n");
    const Text said = utf8ToCp932(savedListText(fileName, 2).toStdString());
    EXPECT_EQ(statusWrites, std::vector<Text>{said}) << "one write, after the command";
    EXPECT_EQ(form->StatusBar1->shownText(), QStringLiteral("リストを保存しました: %1（2 行）").arg(fileName));

    // Cancelled, or failed: the status line is left alone.
    statusWrites.clear();
    saveListAsker->choice = std::nullopt;
    trigger("saveList");
    saveListAsker->choice = SaveListChoice{QString::fromStdString(workDir.file("no/such/dir/x.txt")), false, false};
    trigger("saveList");
    // Neither attempt may write to the status line, but they differ in the message box: the
    // cancelled one is silent, and the missing folder accounts for the single message.
    EXPECT_EQ(statusWrites, std::vector<Text>{});
    EXPECT_EQ(messageBox->informed.size(), 1);
}

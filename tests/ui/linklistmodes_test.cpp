// SPDX-License-Identifier: MIT
// The list's options in the real window: the second pass and page order over
// a fetched page, and the rendered page's links from the real web engine,
// with the source's list given back exactly when each is turned off.
#include "form1fixture.h"

#include "core/links/linkextractor.h"
#include "core/links/linkorder.h"
#include "core/links/pageaddresses.h"
#include "platform/browser/webengine/webenginebrowsercontrol.h"
#include "platform/widgets/patternbar.h"
#include "ui/Unit3.h"
#include "ui/linklistmodes.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTextDocument>
#include <QWebEngineView>

#include <string>
#include <vector>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

// Checks the switchable views of the link list at three levels: source options in a window without
// an engine, marking and ordering called directly, and links collected by a real web engine.
// Source options change the list at once, so their results are compared right after the trigger.
// Rendered links arrive later, so those tests poll the counts label or a row, for at most the
// milliseconds set here. Tests that switch a view off keep a copy of the source's list first and
// compare the list with it at the end.
constexpr int kEngineWaitMs = 60000;

// Finds actions and the counts label by their Qt object names, so a renamed object fails when the
// tests run and not when they are compiled.
class ListModesTest : public Form1Test {
protected:
    // Gives null when no action has that name; the first test asserts on this before it uses the
    // four options.
    QAction *action(const char *name) const { return form->findChild<QAction *>(QLatin1String(name)); }
    QString counts() const { return form->findChild<QLabel *>(QStringLiteral("linkCounts"))->text(); }
};

// Holds a link in an ordinary attribute, one inside a srcset list and one in a style. The ordinary
// pass lists the whole srcset value as a single link and does not see the style's address.
const char kPage[] = R"~(<a href="z.html">z</a><img src="/a.png" srcset="/a.png 1x, b.png 2x">)~"
                     R"~(<div style="background:url(c.png)">c</div>)~";

TEST_F(ListModesTest, SourceOptionsAddToTheListAndOffGivesItBackExactly)
{
    server.setPage("/page.html", kPage);
    get(url("/page.html"));
    const std::vector<Text> plain = links();
    // Sorted, with the leading "/" dropped: "/a.png" is listed as "a.png", and the srcset value
    // loses its first slash in the same way.
    ASSERT_EQ(plain, (std::vector<Text>{"a.png", "a.png 1x, b.png 2x", "z.html"}));
    const Text status = form->StatusBar1->text();
    for (const char *name : {"ExtraLinks", "PageOrder", "RenderedLinks", "ScrollToEnd"}) {
        ASSERT_NE(action(name), nullptr) << name;
        EXPECT_FALSE(action(name)->isChecked()) << name << " is off at first";
    }

    action("ExtraLinks")->trigger();
    // The second pass takes the srcset value apart and reads the style, which adds b.png and
    // c.png; a.png is already listed and is not added again.
    EXPECT_EQ(links(), (std::vector<Text>{"a.png", "a.png 1x, b.png 2x", "b.png", "c.png", "z.html"}));
    EXPECT_EQ(form->StatusBar1->text(), status) << "the status line says what it said";
    action("PageOrder")->trigger();
    // z.html moves to the front because its element comes first in the page.
    EXPECT_EQ(links(), (std::vector<Text>{"z.html", "a.png", "a.png 1x, b.png 2x", "b.png", "c.png"}));
    // Remembered: a window made now starts with them, and fetches with them.
    {
        // Built while both options are on, so its actions and its first fetch show what was stored
        // in the settings.
        TForm1 again(Form1Services{nullptr, messageBox, saveListAsker});
        EXPECT_TRUE(again.findChild<QAction *>(QStringLiteral("ExtraLinks"))->isChecked());
        EXPECT_TRUE(again.findChild<QAction *>(QStringLiteral("PageOrder"))->isChecked());
        again.ComboBox1->setText(url("/page.html"));
        again.Button2->click();
        EXPECT_EQ(again.ListBox1->itemCount(), 5);
        EXPECT_EQ(again.ListBox1->item(0), "z.html");
    }
    // Switched off while page order is still on: the three source links remain, in page order, so
    // each option works without the other.
    action("ExtraLinks")->trigger();
    EXPECT_EQ(links(), (std::vector<Text>{"z.html", "a.png", "a.png 1x, b.png 2x"}));
    action("PageOrder")->trigger();
    EXPECT_EQ(links(), plain);
    EXPECT_EQ(form->StatusBar1->text(), status);
}

struct MarkCase {
    const char *address;
    const char *tag; ///< the mark: "" where the source's list has the link
};

TEST(RenderedListItems, MarksWhatTheSourcesListLacksAndListsEachAddressOnce)
{
    // The source's list as the extractor makes it: "/img/a.png" loses its
    // first "/", "dir/" its last; "http://h" has no path.
    const auto page = std::make_shared<const Text>(
        R"~(<a href="dir/">d</a><a href="first.html">f</a><a href="http://h">h</a><img src="/img/a.png">)~");
    const LinkItems source = LinkItems::sortedIn(page, findLinks(*page, '\''));
    ASSERT_EQ(source.size(), 4u);
    PageAddresses addresses("http://h/p/index.html", PageEncoding::ShiftJis, std::nullopt, PageEncoding::ShiftJis);
    RenderedLinks links;
    // Seven links with photo.jpg in twice, first as an image and then as a link, so six items are
    // expected and the first entry supplies tag and tip.
    links.links = {{"http://h/p/first.html", "a", "First"},
                   {"http://h/img/a.png", "img", "A"},
                   {"http://h/p/dir/", "a", ""},
                   {"http://h/", "a", "Home"},
                   {"http://h/photo.jpg", "img", "Photo"},
                   {"http://h/photo.jpg", "a", "again"},
                   {"http://other/x.css", "css", ""}};
    const MarkCase expected[] = {{"http://h/", ""},
                                 {"http://h/img/a.png", ""},
                                 {"http://h/p/dir/", ""},
                                 {"http://h/p/first.html", ""},
                                 {"http://h/photo.jpg", "img"},
                                 {"http://other/x.css", "css"}};
    // The last argument selects the order: false sorts the items, true keeps the order in which
    // they were collected.
    const RenderedListItems sorted = renderedListItems(links, source, addresses, false);
    // Has to hold before the loop, which indexes `expected` by the row of the result.
    ASSERT_EQ(sorted.items.size(), std::size(expected));
    for (std::size_t i = 0; i < sorted.items.size(); ++i) {
        EXPECT_EQ(sorted.items[i], expected[i].address) << i;
        EXPECT_EQ(sorted.marks[i].tag, QString::fromLatin1(expected[i].tag)) << expected[i].address;
    }
    // Counts the two marked items, photo.jpg and x.css.
    EXPECT_EQ(sorted.missing, 2u);
    EXPECT_EQ(sorted.marks[4].tip, QStringLiteral("Photo")) << "the first element's text";
    // In the page's order: as collected, each address at its first place.
    const RenderedListItems inOrder = renderedListItems(links, source, addresses, true);
    ASSERT_EQ(inOrder.items.size(), 6u);
    EXPECT_EQ(inOrder.items[0], "http://h/p/first.html");
    // Four other addresses come before it; its second appearance is skipped, which puts x.css at
    // 5.
    EXPECT_EQ(inOrder.items[4], "http://h/photo.jpg");
    EXPECT_EQ(inOrder.items[5], "http://other/x.css");
}

TEST(LinkListMarks, ATipIsShownAsTextAndItemsWithoutOneKeepTheirOwn)
{
    LinkList list;
    // Two items but one mark: the list of marks may be shorter, and the items beyond it have an
    // empty one.
    list.setMarkedItems(LinkItems(std::vector<Text>{"http://h/a", "http://h/b"}),
                        {{QStringLiteral("img"), QStringLiteral("<img src=\"file:///etc/x\">caption")}});
    // Qt shows a tooltip that looks like HTML as rich text, so markup taken from a page must be
    // escaped to appear as plain characters.
    const QString tip = list.model()->data(list.model()->index(0, 0), Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;img"))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << tip.toStdString();
    EXPECT_EQ(list.model()->data(list.model()->index(0, 0), LinkListModel::kTagRole).toString(), QStringLiteral("img"));
    // An item without a tip shows its own text.
    EXPECT_EQ(list.model()->data(list.model()->index(1, 0), Qt::ToolTipRole).toString(), QStringLiteral("http://h/b"));
    EXPECT_TRUE(list.mark(1).tag.isEmpty());
    // Setting plain items must also drop the marks of the list before, or row 0 would still carry
    // "img".
    list.setItems(LinkItems(std::vector<Text>{"x"}));
    EXPECT_TRUE(list.mark(0).tag.isEmpty()) << "plain items carry no mark";
}

/// With the real web engine in the browser window, which stays hidden.
class RenderedModeTest : public ListModesTest {
protected:
    RenderedModeTest()
    {
        // The second server has its own port, which makes its pages a different origin from those
        // of `server`.
        other.start();
        auto control = std::make_shared<WebEngineBrowserControl>();
        // Taken before the pointer is moved into the browser window, since `control` is empty
        // after that.
        engine = control.get();
        form3 = std::make_unique<TForm3>(*form, Form3Services{std::move(control), nullptr});
        form->setBrowserWindow(form3.get());
        // 20 seconds, well under the 60 the tests wait, so a collection that runs into its limit
        // can still report before the wait gives up.
        form->findChild<LinkListModes *>()->collectOptions.timeLimitMs = 20000;
    }

    ~RenderedModeTest() override
    {
        // The main window lets go of the browser window before it is destroyed, so it is not left
        // with a dangling pointer. The browser window refers to the main window and so has to go
        // first.
        form->setBrowserWindow(nullptr);
        form3.reset();
    }

    /// Turns the rendered page's links on and waits for them.
    bool showRendered()
    {
        // The action toggles, so this may only be called while the rendered links are off.
        action("RenderedLinks")->trigger();
        // Runs the event loop while it waits, which the engine needs to make progress; gives false
        // when the time is up.
        return QTest::qWaitFor([&] { return counts().startsWith(QStringLiteral("表示中のページ: ")); }, kEngineWaitMs);
    }

    // Row of the first item equal to `address`, or -1. Rendered items are complete addresses, so
    // callers pass a full one.
    int row(const std::string &address) const
    {
        for (int i = 0; i < form->ListBox1->itemCount(); ++i)
            if (form->ListBox1->item(i) == address)
                return i;
        return -1;
    }

    LoopbackServer other;
    // Not owned; it points to the control that was handed to `form3` and must not be used after
    // that window is gone.
    WebEngineBrowserControl *engine = nullptr;
    std::unique_ptr<TForm3> form3;
};

TEST_F(RenderedModeTest, MarksWhatTheSourceLacksAndWorksWithTheCommands)
{
    // Mixes links that stand in the source with a srcset address, two links made by a script, and
    // a frame from the other server with a link of its own.
    server.setPage("/gallery.html",
                   R"~(<a href="/first.html">First</a><div id="g"></div>
<img src="/img/s.jpg" srcset="/img/s-2.jpg 2x" alt="Sized">
<iframe src=")~" + other.url("/cross.html")
                       + R"~("></iframe>
<script>for (const [href, title] of [["/photo/1.html", "One"], ["/photo/2.html", "Two"]]) {
  const a = document.createElement('a'); a.href = href; a.textContent = title; document.getElementById('g').appendChild(a); }
</script>)~");
    other.setPage("/cross.html", R"~(<a href="/cross-link.html">Cross</a>)~");
    get(url("/gallery.html"));
    const std::vector<Text> source = links();
    // Taken after the fetch and before the rendered links, so that any later history entry or
    // status write shows as a difference.
    const int historyEntries = form->ComboBox1->itemCount();
    const std::size_t statusCount = statusWrites.size();

    ASSERT_TRUE(showRendered()) << counts().toStdString();
    struct Expected {
        std::string address;
        const char *tag; ///< "" for a link the source's list has
    };
    // The source's list holds the srcset value as one text, so s-2.jpg by itself counts as
    // lacking. The frame's address is in the source, but the link inside the frame is not.
    const std::vector<Expected> expected = {
        {url("/first.html"), ""},
        {url("/img/s.jpg"), ""},
        {url("/img/s-2.jpg"), "img"},
        {url("/photo/1.html"), "a"},
        {url("/photo/2.html"), "a"},
        {other.url("/cross.html"), ""},
        {other.url("/cross-link.html"), "a"},
    };
    int marked = 0;
    for (const Expected &link : expected) {
        const int at = row(link.address);
        // Stops before mark() would be asked for row -1.
        ASSERT_GE(at, 0) << link.address;
        EXPECT_EQ(form->ListBox1->mark(at).tag, QString::fromLatin1(link.tag)) << link.address;
    }
    for (int i = 0; i < form->ListBox1->itemCount(); ++i)
        marked += form->ListBox1->mark(i).tag.isEmpty() ? 0 : 1;
    // The label's total and its count of links absent from the source must agree with the rows and
    // with the marks counted above.
    EXPECT_EQ(counts(),
              QStringLiteral("表示中のページ: %1 件（ソースにないもの %2 件）・選択 0 件")
                  .arg(form->ListBox1->itemCount())
                  .arg(marked));
    EXPECT_EQ(
        form->ListBox1->model()->data(form->ListBox1->model()->index(row(url("/photo/1.html")), 0), Qt::ToolTipRole),
        Qt::convertFromPlainText(QStringLiteral("One"), Qt::WhiteSpaceNormal));
    // Sorted as the list sorts; nothing reached the status line, the history or the address box.
    for (int i = 1; i < form->ListBox1->itemCount(); ++i)
        EXPECT_FALSE(linkLess(form->ListBox1->itemView(i), form->ListBox1->itemView(i - 1)));
    EXPECT_EQ(statusWrites.size(), statusCount);
    EXPECT_EQ(form->ComboBox1->itemCount(), historyEntries);
    EXPECT_EQ(form->ComboBox1->text(), url("/gallery.html"));
    EXPECT_EQ(engine->view(), nullptr) << "the browser window's view is not made";

    // The commands take the items as they stand: copy, absolute copy, pattern selection.
    select({url("/photo/2.html"), other.url("/cross-link.html")});
    // In list order, which the two ports decide.
    const bool crossFirst = row(other.url("/cross-link.html")) < row(url("/photo/2.html"));
    const std::string first = crossFirst ? other.url("/cross-link.html") : url("/photo/2.html");
    const std::string second = crossFirst ? url("/photo/2.html") : other.url("/cross-link.html");
    const QString copied = QString::fromStdString(first + "\r\n" + second + "\r\n");
    form->N2->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
    // The rendered items are complete addresses already, so the absolute copy gives the same text
    // as the plain one.
    form->findChild<QAction *>(QStringLiteral("copyAbsolute"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);

    // Pattern selection over the rendered items, and the list saved as it stands.
    form->findChild<QAction *>(QStringLiteral("selectByPattern"))->trigger();
    // Matches /photo/1.html and /photo/2.html and nothing else in the list.
    form->findChild<PatternBar *>(QStringLiteral("patternBar"))
        ->setPattern(QStringLiteral("*/photo/*"), PatternSyntax::Wildcard);
    EXPECT_EQ(form->ListBox1->selectedCount(), 2);
    EXPECT_TRUE(form->ListBox1->isRowSelected(row(url("/photo/1.html"))));
    // Set before the trigger, because the scripted asker returns it at once in place of a dialog.
    // The name is relative, so the file lands in the current folder.
    saveListAsker->choice = SaveListChoice{QStringLiteral("saved.txt"), false, false};
    form->findChild<QAction *>(QStringLiteral("saveList"))->trigger();
    QFile saved(QStringLiteral("saved.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Every item is saved on a line that ends in a newline, so the newlines equal the rows.
    EXPECT_EQ(saved.readAll().count('\n'), form->ListBox1->itemCount());

    // Page order: the order of the page's elements.
    action("PageOrder")->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return counts().startsWith(QStringLiteral("表示中のページ: ")); }, kEngineWaitMs));
    EXPECT_LT(row(url("/first.html")), row(url("/photo/1.html")));
    EXPECT_LT(row(url("/photo/1.html")), row(url("/photo/2.html")));
    // A frame's links come straight after the frame's own address, not at the end of the list.
    EXPECT_EQ(row(other.url("/cross-link.html")), row(other.url("/cross.html")) + 1);
    // Back to the sorted order, since `source` was taken with page order off.
    action("PageOrder")->trigger();

    // Off: the source's list exactly, unmarked.
    action("RenderedLinks")->trigger();
    EXPECT_EQ(links(), source);
    for (int i = 0; i < form->ListBox1->itemCount(); ++i)
        EXPECT_TRUE(form->ListBox1->mark(i).tag.isEmpty());
    // The list is back at once, while the label is given time to follow.
    EXPECT_TRUE(QTest::qWaitFor([&] { return counts().startsWith(QStringLiteral("リンク ")); }, kEngineWaitMs))
        << counts().toStdString();
}

TEST_F(RenderedModeTest, RememberedAndCollectedAgainAfterEachFetch)
{
    server.setPage("/one.html", "<script>document.write('<a href=\"/written-one.html\">1</a>')</script>");
    server.setPage("/two.html", "<script>document.write('<a href=\"/written-two.html\">2</a>')</script>");
    get(url("/one.html"));
    ASSERT_TRUE(showRendered());
    // The source's list shows such a link without its server, so a row with the full address comes
    // from the rendered page.
    EXPECT_GE(row(url("/written-one.html")), 0);
    EXPECT_TRUE(programSettings().value(QStringLiteral("links/rendered")).toBool());

    get(url("/two.html"));
    // Waits for the row and not for the label, which may still begin with the rendered text from
    // the first page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(url("/written-two.html")) >= 0; }, kEngineWaitMs));
    EXPECT_LT(row(url("/written-one.html")), 0);
}

TEST_F(RenderedModeTest, ALimitMetIsNamedBesideTheCounts)
{
    // The link stands before the 3000 filler elements, so it lies within the first 1000 that are
    // allowed below.
    std::string page = "<a href=\"/a.html\">a</a>";
    for (int i = 0; i < 3000; ++i)
        page += "<i></i>";
    server.setPage("/many.html", page);
    get(url("/many.html"));
    // The limit has to be lowered before the rendered links are turned on, because that starts the
    // collection.
    form->findChild<LinkListModes *>()->collectOptions.maxElements = 1000;
    ASSERT_TRUE(showRendered());
    EXPECT_TRUE(counts().endsWith(QStringLiteral("（要素数の上限で打ち切り）"))) << counts().toStdString();
    EXPECT_GE(row(url("/a.html")), 0) << "what it had is listed";
}

} // namespace

// SPDX-License-Identifier: MIT
// Long links in the link list: shown shortened, used whole.
#include "form1fixture.h"
#include "support/files.h"

#include "core/links/shownlink.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

class LongLinksTest : public Form1Test {
protected:
    LongLinksTest()
    {
        form->resize(700, 1000);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    /// What row `row` shows (or its tooltip), in UTF-8 so a failure prints readably.
    std::string shown(int row, int role = Qt::DisplayRole) const
    {
        return form->ListBox1->model()->index(row, 0).data(role).toString().toStdString();
    }

    // Finds a row by the whole item, since the order in the list need not be that of the page. The
    // first match wins; a missing item records a failure without stopping the test and gives -1.
    int rowOf(const Text &item) const
    {
        for (int row = 0; row < form->ListBox1->itemCount(); ++row) {
            if (form->ListBox1->item(row) == item)
                return row;
        }
        // Cut to 40 bytes, so a miss on the long image item does not flood the output.
        ADD_FAILURE() << "no item " << item.substr(0, 40);
        return -1;
    }
};

TEST_F(LongLinksTest, LongItemsShowTheirStartAndLengthButKeepTheirBytes)
{
    // 22 bytes of prefix and 150 * 1024 = 153,600 of data make the 153,622 bytes shown below.
    const std::string image = "data:image/png;base64," + std::string(150 * 1024, 'Q');
    // The 120th character is a double-byte one: it is shown whole.
    const Text kanji = cp("日本");
    // 119 + 4 + 300 = 423 bytes. The cut counts characters: after 119 single bytes the 120th
    // character takes two, and a cut at 120 bytes would split it.
    const Text straddling = std::string(119, 'k') + kanji + std::string(300, 'z');
    const Text exact(kLongLinkBytes, 'e');
    server.setPage("/page.html",
                   "<img src=\"" + image + "\"><a href=\"" + straddling + "\"><a href=\"" + exact
                       + "\"><a href=\"short.html\">");
    get(url("/page.html"));
    ASSERT_EQ(links().size(), 4u);

    const int imageRow = rowOf(image);
    EXPECT_EQ(shown(imageRow), image.substr(0, kShownLinkChars) + "…（153,622 バイト）");
    // A shortened item gives only its size as the tooltip, where one shown whole repeats its text.
    EXPECT_EQ(shown(imageRow, Qt::ToolTipRole), "153,622 バイト");
    EXPECT_EQ(shown(rowOf(straddling)), std::string(119, 'k') + "日…（423 バイト）");
    EXPECT_EQ(shown(rowOf(exact)), exact) << "up to the limit an item shows whole";
    EXPECT_EQ(shown(rowOf(exact), Qt::ToolTipRole), exact);
    EXPECT_EQ(shown(rowOf("short.html")), "short.html");
    form->ListBox1->viewport()->grab(); // painting the list takes the shortened texts

    select({image, straddling});
    form->N2->trigger();
    // Each item is followed by a line break, the last one included.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromStdString(image) + "\r\n" + QString(119, 'k') + QStringLiteral("日本") + QString(300, 'z')
                  + "\r\n")
        << "Copy takes the whole items";
}

TEST_F(LongLinksTest, SortingDownloadAndDoubleClickUseTheWholeItem)
{
    // Two links alike in all the characters shown; they differ only further on.
    const std::string folder(300, 'd');
    const Text first = folder + "/a.txt";
    const Text second = folder + "/b.txt";
    server.setPage("/" + folder + "/a.txt", "first file");
    // This file holds a link of its own, so opening it as a page leaves a visible result in the
    // list.
    server.setPage("/" + folder + "/b.txt", "<a href=\"back.html\">");
    // The page names b before a, so finding a first proves the sorting.
    server.setPage("/page.html", "<a href=\"" + second + "\"><a href=\"" + first + "\">");
    get(url("/page.html"));
    ASSERT_EQ(links(), (std::vector<Text>{first, second})) << "sorted by their whole bytes";
    // Both are 300 + 6 = 306 bytes long, so even the length shown after the cut is the same.
    EXPECT_EQ(shown(0), shown(1)) << "the shown starts are alike";

    select({first});
    form->N1->trigger();
    // The file name comes from the end of the link, which the shown text leaves out.
    EXPECT_EQ(fileBytes(workDir.file("a.txt")), "first file");
    EXPECT_TRUE(messageBox->informed.isEmpty());

    doubleClick(second);
    EXPECT_EQ(form->CurrentPage, url("/" + second));
    EXPECT_EQ(links(), std::vector<Text>{"back.html"});
}

} // namespace

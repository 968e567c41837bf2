// SPDX-License-Identifier: MIT
// The history in the address box's list, the Back command and clearing it.
#include "form1fixture.h"

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

// Serves three pages that each link to "/l", so a test can build a history with known positions
// and leave it through a link.
class HistoryTest : public Form1Test {
protected:
    HistoryTest()
    {
        for (const char *page : {"/a", "/b", "/c"})
            server.setPage(page, std::string("<a href=\"l\">") + page);
        server.setPage("/l", "link target");
        // The addresses hold the server's port, so they are made here, after the base class has
        // started the server.
        A = url("/a");
        B = url("/b");
        C = url("/c");
    }

    void back() { form->Button3->click(); }

    Text A, B, C;
};

TEST_F(HistoryTest, BackWalksTowardsTheOldestEntry)
{
    get(A);
    get(B);
    get(C);
    EXPECT_EQ(history(), (std::vector<Text>{A, B, C}));

    struct Step {
        Text addressBox;
        int backSteps;
        Text currentPage;
    };
    // Each click raises BackSteps and then takes entry count - 1 - BackSteps. With three entries
    // that is 3 - 1 - 1 = 1 for B, then 0 for A, then -1, which gives the empty address.
    const Step steps[] = {
        {B, 1, B},
        {A, 2, A},
        {"", 3, A}, // before the oldest entry: the empty address fails
        {"", 4, A},
    };
    for (const Step &step : steps) {
        back();
        EXPECT_EQ(form->ComboBox1->text(), step.addressBox);
        EXPECT_EQ(form->BackSteps, step.backSteps);
        EXPECT_EQ(form->CurrentPage, step.currentPage);
        // Going back appends nothing, or the count would grow and shift the walk.
        EXPECT_EQ(history(), (std::vector<Text>{A, B, C}));
    }
    EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));

    get(B);
    // A fetch by the user starts the walk over and appends B again, duplicate or not.
    EXPECT_EQ(form->BackSteps, 0);
    EXPECT_EQ(history(), (std::vector<Text>{A, B, C, B}));
}

TEST_F(HistoryTest, AnOpenedLinkMovesTheWalk)
{
    get(A);
    get(B);
    get(C);
    back();
    ASSERT_EQ(form->CurrentPage, B);
    // The handler is called directly, without a mouse, so the current item has to be set by hand.
    form->ListBox1->setCurrentIndex(form->ListBox1->model()->index(0, 0));
    form->ListBox1DblClick(form->ListBox1);
    EXPECT_EQ(history(), (std::vector<Text>{A, B, C, url("/l")}));
    back();
    EXPECT_EQ(form->CurrentPage, B) << "index 4 - 1 - 2 = 1";
    EXPECT_EQ(form->BackSteps, 2);
}

TEST_F(HistoryTest, AnEntryEndingInASlashIsFetchedWithoutIt)
{
    get(A);
    // Appended directly because a fetch from the address box would drop the slash first.
    form->ComboBox1->appendItem(url("/b/"));
    get(C);
    back();
    EXPECT_EQ(form->ComboBox1->text(), B);
    EXPECT_EQ(form->CurrentPage, B);
    // The slash is dropped for the fetch only; the entry keeps it.
    EXPECT_EQ(history(), (std::vector<Text>{A, url("/b/"), C}));
}

TEST_F(HistoryTest, AFailedRefetchDeletesNothingAndTheNextBackGoesFurther)
{
    get(A);
    get(B);
    get(C);
    server.setPage("/b", "");
    server.server().stop(); // every request now fails
    back();
    EXPECT_EQ(form->ComboBox1->text(), B);
    EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
    EXPECT_EQ(history(), (std::vector<Text>{A, B, C}));
    back();
    EXPECT_EQ(form->ComboBox1->text(), A);
    // The failed step counted too, so the walk does not stick at B.
    EXPECT_EQ(form->BackSteps, 2);
}

TEST_F(HistoryTest, ClearingEmptiesOnlyTheList)
{
    get(A);
    get(B);
    form->ComboBox1->setText("typed");
    form->N11->trigger();
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(form->ComboBox1->text(), "typed");
    EXPECT_EQ(form->CurrentPage, B);
    EXPECT_FALSE(form->Memo1->text().empty());

    // With no entries the index is 0 - 1 - 1 = -2, which again gives the empty address.
    back();
    EXPECT_EQ(form->ComboBox1->text(), "");
    EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
    EXPECT_TRUE(history().empty());
}

} // namespace

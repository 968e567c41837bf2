// SPDX-License-Identifier: MIT
// The link list's selection, kept as one flag per item: mouse and keyboard give
// what Qt's own list gives, the list paints and reports what the flags hold.
#include "platform/widgets/linklist.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QListView>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace linkgrab;

namespace {

// Twelve distinct items, rows 0 to 11. The rows named in the steps below have to stay in that
// range: pattern() indexes a vector of this size with them unchecked, and a click is aimed at the
// rectangle of an existing row.
const std::vector<Text> kItems = {"a.gif", "b.jpg", "c.png", "d.zip", "e.html", "f.png",
                                  "g.pdf", "h.jpg", "i.png", "j.css", "k.js",   "l.png"};

// Turns one flag per row into ascending row numbers, so {0, 1, 1, 0, 0, 1} gives {1, 2, 5} and the
// flags compare directly with selectedRows().
std::vector<int> rowsOf(const std::vector<char> &flags)
{
    std::vector<int> rows;
    for (std::size_t row = 0; row < flags.size(); ++row) {
        if (flags[row])
            rows.push_back(static_cast<int>(row));
    }
    return rows;
}

// Asks the selection model row by row instead of taking its index list, so the rows come out
// ascending whatever order the ranges were selected in.
std::vector<int> selectedRowsOf(const QListView &view)
{
    std::vector<int> rows;
    for (int row = 0; row < view.model()->rowCount(); ++row) {
        if (view.selectionModel()->isSelected(view.model()->index(row, 0)))
            rows.push_back(row);
    }
    return rows;
}

/// A LinkList beside a QListView with Qt's own selection model over the same
/// items, in one window (so both paint in the same palette), neither taking
/// the focus (so neither paints a focus frame).
class LinkSelectionTest : public ::testing::Test {
protected:
    // Both views are children of `window`, which deletes them; the fixture's pointers do not own
    // them. Whatever affects geometry or painting has to be the same for both, or the pixel
    // comparison in both() fails with equal selections.
    LinkSelectionTest()
    {
        QStringList texts;
        for (const Text &item : kItems)
            texts << QString::fromStdString(item);
        model.setStringList(texts);
        reference = new QListView(&window);
        reference->setModel(&model);
        reference->setSelectionMode(QAbstractItemView::ExtendedSelection);
        reference->setUniformItemSizes(true);
        // Items of a QStringListModel are editable, so a double click or a typed key could
        // otherwise open an editor over the item being compared.
        reference->setEditTriggers(QAbstractItemView::NoEditTriggers);
        reference->setTextElideMode(Qt::ElideNone);
        list = new LinkList(&window);
        list->setItems(kItems);
        auto *layout = new QHBoxLayout(&window);
        // The same fixed size for both, because two QImages are equal only when their sizes match
        // as well as their pixels.
        for (QListView *view : {static_cast<QListView *>(list), reference}) {
            view->setFocusPolicy(Qt::NoFocus);
            view->setFixedSize(160, 320);
            layout->addWidget(view);
        }
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    /// Does `action` to both views and expects the same selection, current
    /// item and painting from both.
    void both(const std::string &what, const std::function<void(QListView *)> &action)
    {
        // Names the step in each failure below; the steps share this one body, so a line number
        // alone would not tell which of them went wrong.
        SCOPED_TRACE(what);
        // A key press may give a view the focus; neither keeps it, so neither
        // paints a focus frame.
        for (QListView *view : {static_cast<QListView *>(list), reference}) {
            // The action runs once per view and works out its positions from the view it is given,
            // so one object serves both.
            action(view);
            if (QWidget *focused = QApplication::focusWidget())
                focused->clearFocus();
        }
        // Lets queued work of both views finish before anything is read from them.
        QCoreApplication::processEvents();
        // The reference supplies the expected rows, so the steps carry no row lists of their own.
        // The list has to agree through three routes: its rows, its flags and its count.
        const std::vector<int> expected = selectedRowsOf(*reference);
        EXPECT_EQ(list->selectedRows(), expected);
        EXPECT_EQ(rowsOf(list->selectionFlags()), expected);
        EXPECT_EQ(list->selectedCount(), static_cast<int>(expected.size()));
        // With no current item Qt's invalid index has row -1, so focusedIndex() has to be -1 then
        // too.
        EXPECT_EQ(list->focusedIndex(), reference->currentIndex().row());
        // Only the viewports are grabbed, which leaves frames and scroll bars out of the
        // comparison.
        const QImage painted = list->viewport()->grab().toImage();
        const QImage byQt = reference->viewport()->grab().toImage();
        EXPECT_TRUE(painted == byQt) << "the list paints the selection as Qt's own list does";
    }

    // visualRect() is in viewport coordinates, so mouse events aimed with this point go to the
    // viewport, not to the view itself.
    static QPoint centreOf(QListView *view, int row) { return view->visualRect(view->model()->index(row, 0)).center(); }

    // Returns an action and clicks nothing yet. The row and modifiers are captured by value, so
    // the action can sit in a table of steps and run later, after this call's arguments are gone.
    static std::function<void(QListView *)> click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return [=](QListView *view) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, centreOf(view, row));
        };
    }

    // Keys go to the view, unlike the mouse events, which go to its viewport.
    static std::function<void(QListView *)> key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return [=](QListView *view) { QTest::keyClick(view, key, modifiers); };
    }

    // The pointer jumps from the pressed row to the last one in a single move, so drag(2, 6)
    // reaches rows 3 to 5 only as part of the range between the two ends.
    static std::function<void(QListView *)> drag(int from, int to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return [=](QListView *view) {
            QTest::mousePress(view->viewport(), Qt::LeftButton, modifiers, centreOf(view, from));
            QTest::mouseMove(view->viewport(), centreOf(view, to));
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, modifiers, centreOf(view, to));
        };
    }

    /// The rows selected as a selection by pattern selects them: the list
    /// through its flags, Qt's list as the list once did, clearing and then
    /// selecting the runs.
    std::function<void(QListView *)> pattern(const std::vector<int> &rows)
    {
        // `rows` is copied into the action, while `this` is held as a pointer, so an action must
        // not outlive the fixture.
        return [this, rows](QListView *view) {
            if (view == list) {
                // A full set of flags starting at 0: rows not named are thereby deselected, as the
                // clearing does on the reference.
                std::vector<char> flags(kItems.size(), 0);
                for (const int row : rows)
                    flags[static_cast<std::size_t>(row)] = 1;
                list->setSelectionFlags(flags);
                return;
            }
            QItemSelection selection;
            for (const int row : rows)
                selection.select(model.index(row, 0), model.index(row, 0));
            // The selection model's clearSelection() keeps the current item, where clear() would
            // drop it. A Shift step after a pattern starts from that item, so the difference would
            // show in the next step.
            view->selectionModel()->clearSelection();
            view->selectionModel()->select(selection, QItemSelectionModel::Select);
        };
    }

    QWidget window;
    // Feeds only the reference; the list gets the same texts through setItems().
    QStringListModel model;
    QListView *reference;
    LinkList *list;
};

// Each step builds on the selection, anchor and current item the one before it left, so inserting
// or moving a step changes what the later ones exercise. In the first sequence a click selects
// {2}, Shift extends it to 2 to 5, Ctrl adds 8, and Ctrl on 3 takes it away and makes it the
// anchor, so Shift on 0 leaves {0, 1, 2, 3}.
TEST_F(LinkSelectionTest, MouseAndKeysSelectAsInQtsOwnList)
{
    // Each sequence starts from no selection and no current item.
    const std::vector<std::vector<std::pair<std::string, std::function<void(QListView *)>>>> sequences = {
        {
            {"click", click(2)},
            {"shift+click down", click(5, Qt::ShiftModifier)},
            {"ctrl+click", click(8, Qt::ControlModifier)},
            {"ctrl+click on a selected item", click(3, Qt::ControlModifier)},
            {"shift+click up from the anchor", click(0, Qt::ShiftModifier)},
            {"click on a selected item", click(1)},
            {"ctrl+shift+click", click(6, Qt::ControlModifier | Qt::ShiftModifier)},
        },
        {
            {"space", key(Qt::Key_Space)},
            {"shift+down", key(Qt::Key_Down, Qt::ShiftModifier)},
            {"shift+down again", key(Qt::Key_Down, Qt::ShiftModifier)},
            {"ctrl+down", key(Qt::Key_Down, Qt::ControlModifier)},
            {"ctrl+down again", key(Qt::Key_Down, Qt::ControlModifier)},
            {"ctrl+space", key(Qt::Key_Space, Qt::ControlModifier)},
            {"shift+up", key(Qt::Key_Up, Qt::ShiftModifier)},
            {"ctrl+space on a selected item", key(Qt::Key_Space, Qt::ControlModifier)},
            {"down", key(Qt::Key_Down)},
            {"ctrl+a", key(Qt::Key_A, Qt::ControlModifier)},
            {"shift+end", key(Qt::Key_End, Qt::ShiftModifier)},
            {"home", key(Qt::Key_Home)},
        },
        {
            {"pattern", pattern({1, 2, 5, 8, 11})},
            {"shift+click without an anchor", click(6, Qt::ShiftModifier)},
            {"pattern again", pattern({1, 2, 5, 8, 11})},
            {"ctrl+click adds", click(9, Qt::ControlModifier)},
            {"shift+click from the ctrl+click", click(4, Qt::ShiftModifier)},
            {"ctrl+shift+click", click(10, Qt::ControlModifier | Qt::ShiftModifier)},
            {"pattern once more", pattern({0, 3, 4, 7})},
            {"shift+down over the pattern", key(Qt::Key_Down, Qt::ShiftModifier)},
            {"pattern, last", pattern({0, 3, 4, 7})},
            {"ctrl+click takes one away", click(3, Qt::ControlModifier)},
            {"ctrl+space", key(Qt::Key_Space, Qt::ControlModifier)},
            {"click on a selected item", click(4)},
        },
        {
            {"drag", drag(2, 6)},
            {"ctrl+drag over selected items", drag(4, 9, Qt::ControlModifier)},
            {"ctrl+drag over unselected items", drag(10, 11, Qt::ControlModifier)},
            {"shift+drag", drag(1, 3, Qt::ShiftModifier)},
            {"pattern", pattern({0, 2, 4, 6, 8, 10})},
            {"drag from a selected item", drag(4, 5)},
        },
        {
            // Qt keeps the row a Ctrl+click took away, and a Shift+arrow
            // that replaces the taking away brings it back.
            {"click", click(3)},
            {"ctrl+click takes the only selected item away", click(3, Qt::ControlModifier)},
            {"ctrl+down", key(Qt::Key_Down, Qt::ControlModifier)},
            {"ctrl+down again", key(Qt::Key_Down, Qt::ControlModifier)},
            {"shift+down", key(Qt::Key_Down, Qt::ShiftModifier)},
        },
        {
            {"click", click(3)},
            {"ctrl+click takes the only selected item away", click(3, Qt::ControlModifier)},
            {"clearSelection() forgets it", [](QListView *view) { view->clearSelection(); }},
            {"ctrl+down", key(Qt::Key_Down, Qt::ControlModifier)},
            {"ctrl+down again", key(Qt::Key_Down, Qt::ControlModifier)},
            {"shift+down", key(Qt::Key_Down, Qt::ShiftModifier)},
        },
    };
    for (const auto &steps : sequences) {
        // The reset goes through both() as well, so the empty state is itself compared before the
        // first step.
        both("start", [](QListView *view) {
            // clear() drops the current item along with the selection; otherwise a sequence would
            // begin at the row where the last one ended.
            view->selectionModel()->clear();
            view->clearSelection();
        });
        for (const auto &[what, action] : steps)
            both(what, action);
    }
}

TEST_F(LinkSelectionTest, AClickBelowTheItemsClearsAndARightPressLeavesTheSelection)
{
    // Makes the list taller than its twelve rows, so there is blank viewport below the last item
    // to click on.
    list->setFixedHeight(600);
    // The window's layout has to settle before positions are taken from the list.
    QCoreApplication::processEvents();
    list->setSelectionFlags({0, 1, 1, 0, 0, 1});
    // 20 pixels under the bottom edge of row 11, the last item, where no index lies.
    const QPoint below(20,
                       list->visualRect(list->model()->index(static_cast<int>(kItems.size()) - 1, 0)).bottom() + 20);
    // Row 3 is unselected, so a right press that selected like a left one would change {1, 2, 5}
    // and be noticed.
    QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, centreOf(list, 3));
    EXPECT_EQ(list->selectedRows(), (std::vector<int>{1, 2, 5}));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_EQ(list->selectedRows(), std::vector<int>{});
    // Code that asks Qt's selection model has to see the clearing too, not just callers of
    // selectedRows().
    EXPECT_FALSE(list->selectionModel()->hasSelection());
}

TEST_F(LinkSelectionTest, NewItemsStartUnselectedEvenWhenAsMany)
{
    // Everything is selected first, so a flag carried over to the new items would show.
    list->setSelectionFlags(std::vector<char>(kItems.size(), 1));
    // Delivers the report still due for the line above; the spy created next would count it
    // otherwise.
    QCoreApplication::processEvents();
    QSignalSpy counts(list, &LinkList::countsChanged);
    // The same twelve items reversed: the number of rows is unchanged, so the list cannot go by
    // its size to decide whether the old flags still apply.
    list->setItems(std::vector<Text>(kItems.rbegin(), kItems.rend()));
    EXPECT_EQ(list->selectedRows(), std::vector<int>{});
    EXPECT_EQ(list->selectionFlags(), std::vector<char>(kItems.size(), 0));
    // Flags beyond the items are left out; missing ones are 0.
    list->setSelectionFlags({0, 1});
    // Seventeen flags for twelve items; the last five have no row.
    list->setSelectionFlags(std::vector<char>(kItems.size() + 5, 1));
    // Replaces the flags instead of merging them: after all twelve rows were selected, only rows 0
    // and 2 remain.
    list->setSelectionFlags({1, 0, 1});
    EXPECT_EQ(list->selectedRows(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(list->selectionModel()->hasSelection());
    QCoreApplication::processEvents();
    // Covers setItems() and the three setSelectionFlags() calls together. The report comes once
    // the event loop runs, so a signal sent from each call would raise the count.
    EXPECT_EQ(counts.count(), 1) << "one report for the turn";
    list->clearSelection();
    EXPECT_EQ(list->selectedCount(), 0);
    EXPECT_FALSE(list->selectionModel()->hasSelection());
}

/// Turns the accessibility machinery on as a listening client would, and off again.
class AccessibilityOn {
public:
    AccessibilityOn() { QAccessible::setActive(true); }
    ~AccessibilityOn() { QAccessible::setActive(false); }
    // Not copyable, because the destructor of a copy would turn accessibility off while the
    // original still needs it.
    AccessibilityOn(const AccessibilityOn &) = delete;
    AccessibilityOn &operator=(const AccessibilityOn &) = delete;
};

TEST_F(LinkSelectionTest, AccessibleItemsReportTheSelection)
{
    // An ASSERT here returns from the lambda only, so after a failed check the test goes on with
    // its next step.
    const auto expectReported = [this](const std::string &what) {
        SCOPED_TRACE(what);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(list);
        ASSERT_NE(accessible, nullptr);
        // Qt presents a list view to accessibility clients as a table; the list has one column, so
        // its cells are all read at column 0.
        QAccessibleTableInterface *table = accessible->tableInterface();
        ASSERT_NE(table, nullptr);
        const std::vector<int> selected = list->selectedRows();
        // The total and the state of each cell are separate answers of the interface, so both are
        // held against the list's own rows.
        EXPECT_EQ(table->selectedCellCount(), static_cast<int>(selected.size()));
        std::vector<int> reported;
        for (int row = 0; row < static_cast<int>(kItems.size()); ++row) {
            QAccessibleInterface *cell = table->cellAt(row, 0);
            ASSERT_NE(cell, nullptr);
            if (cell->state().selected)
                reported.push_back(row);
            // Asked of unselected rows as well: a client needs to know that they can be selected.
            EXPECT_TRUE(cell->state().selectable) << row;
        }
        EXPECT_EQ(reported, selected);
    };
    // Made before a client listens; reported once one does.
    both("pattern first", pattern({1, 2, 4, 8}));
    both("shift+click", click(7, Qt::ShiftModifier));
    {
        // Lives until the closing brace, so the last step of the test runs with accessibility off
        // again.
        const AccessibilityOn on;
        // Nothing has changed since listening began, so the answer has to come from the selection
        // as it stands, not from change notices.
        expectReported("on listening");
        both("shift+click again", click(9, Qt::ShiftModifier));
        expectReported("shift+click");
        both("pattern", pattern({2, 3, 6, 10}));
        expectReported("pattern");
        both("ctrl+click", click(5, Qt::ControlModifier));
        expectReported("ctrl+click");
        both("shift+down", key(Qt::Key_Down, Qt::ShiftModifier));
        expectReported("shift+down");
    }
    both("after the client has gone", click(1, Qt::ControlModifier));
}

} // namespace

// No reference view stands beside this list, so the expected rows are written out.
TEST(LinkSelectionLargeTest, ClicksOverAScatteredSelectionOfManyRuns)
{
    // A third of 300,000 rows selected, one run each: Qt's own selection
    // model once took minutes to replace such a selection by a Shift+click.
    constexpr int kRows = 300000;
    std::vector<Text> items;
    items.reserve(kRows);
    for (int row = 0; row < kRows; ++row) {
        char name[32];
        // Six digits cover the highest row, 299999, and keep the names equally long and in row
        // order.
        std::snprintf(name, sizeof name, "item%06d.png", row);
        items.emplace_back(name);
    }
    LinkList list;
    list.setItems(std::move(items));
    list.resize(200, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    std::vector<char> thirds(kRows, 0);
    // Rows 0, 3, 6 up to 299997: 100,000 selected rows with no two adjacent, so no runs can be
    // joined.
    for (std::size_t row = 0; row < thirds.size(); row += 3)
        thirds[row] = 1;
    const auto click = [&list](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers,
                          list.visualRect(list.model()->index(row, 0)).center());
    };

    list.setSelectionFlags(thirds);
    ASSERT_EQ(list.selectedCount(), kRows / 3);
    // Row 2 is not among the thirds. The plain click has to drop all 100,000 rows and leave its
    // anchor at 2, from which Shift on 8 takes seven rows.
    click(2, Qt::NoModifier);
    click(8, Qt::ShiftModifier);
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));

    list.setSelectionFlags(thirds);
    click(5, Qt::ShiftModifier); // from the anchor the click on row 2 left
    // Setting the flags left the anchor alone, and the Shift+click replaced the thirds instead of
    // adding to them.
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{2, 3, 4, 5}));
    // Row 9 was among the thirds, but the Shift+click dropped it, so Ctrl adds it here.
    click(9, Qt::ControlModifier);
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{2, 3, 4, 5, 9}));

    list.setSelectionFlags(thirds);
    click(6, Qt::ControlModifier); // a selected row: taken away
    EXPECT_EQ(list.selectedCount(), kRows / 3 - 1);
    EXPECT_FALSE(list.isRowSelected(6));
    // Row 299997 is the last of the thirds; the rows far from the click have to survive it.
    EXPECT_TRUE(list.isRowSelected(kRows - 3));
    click(4, Qt::ControlModifier | Qt::ShiftModifier); // adds the block from row 6
    // 99,999 rows were left. Rows 4 and 5 were never among the thirds and row 6 has just been
    // taken away, so all three are new: 100,002.
    EXPECT_EQ(list.selectedCount(), kRows / 3 - 1 + 3);
    EXPECT_TRUE(list.isRowSelected(4) && list.isRowSelected(5) && list.isRowSelected(6));
    // Ctrl keeps what lies outside the block; with Shift alone row 9 would be gone.
    EXPECT_TRUE(list.isRowSelected(9));

    list.setSelectionFlags(thirds);
    // Selects through Qt's selection model instead of the flags, as code that knows only QListView
    // would; the flags have to follow.
    list.selectionModel()->select(QItemSelection(list.model()->index(10, 0), list.model()->index(kRows - 10, 0)),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
    // Both ends are included: 299990 - 10 + 1 = 299981 rows, which is 300000 - 19.
    EXPECT_EQ(list.selectedCount(), kRows - 19);
}

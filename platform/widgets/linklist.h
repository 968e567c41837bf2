// SPDX-License-Identifier: MIT
// The link list: its model of sorted items and the multi-selection view that shows them.
#pragma once

#include "core/links/linkitems.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

#include <QAbstractListModel>
#include <QListView>

#include <vector>

namespace linkgrab {

class LinkSelection;

/// A short tag painted after an item (the element it came from: "img", "a",
/// "css", ...) and the item's tooltip in its place, shown as plain text
/// whatever it holds; an empty tag paints nothing, an empty tip leaves the
/// item's own tooltip.
struct LinkMark {
    QString tag;
    QString tip;
};

/// The items of the link list, in their sorted order, shown decoded. An item of
/// more than kLongLinkBytes bytes shows only its first kShownLinkChars characters,
/// "…" and its length, and its tooltip gives the length. Only what is shown is
/// shortened; the items keep their exact bytes.
class LinkListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    /// What the list shows for `item`; converts no more of it than it shows.
    static QString shownText(TextView item, PageEncoding encoding = PageEncoding::ShiftJis);
    /// "N バイト", with the digits grouped.
    static QString byteCountText(std::size_t bytes);

    int rowCount(const QModelIndex &parent = {}) const override;
    /// As QAbstractListModel's, without its virtual calls: the view asks for
    /// the index of every row each time it lays the list out.
    QModelIndex index(int row, int column = 0, const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const LinkItems &items() const { return m_items; }
    /// Replaces every item at once; `sortedItems` must be in list order
    /// already. `marks` go with the items of the same rows (missing ones are
    /// empty).
    void setItems(LinkItems sortedItems, std::vector<LinkMark> marks = {});
    /// The mark of `row`; empty where it has none.
    LinkMark mark(int row) const;
    /// The role under which data() gives an item's tag.
    static constexpr int kTagRole = Qt::UserRole + 1;
    /// The items take their own copy of the bytes of a text they share (see LinkItems::ownBytes()).
    void ownItemBytes() { m_items.ownBytes(); }
    /// The encoding the items are shown in; Shift_JIS unless set.
    void setEncoding(PageEncoding encoding);
    PageEncoding encoding() const { return m_encoding; }

private:
    LinkItems m_items;
    std::vector<LinkMark> m_marks;
    PageEncoding m_encoding = PageEncoding::ShiftJis;
};

/// A sorted list of code-page texts with extended multiple selection. A press
/// of the right mouse button leaves the selection alone, so the context menu
/// acts on what was selected.
///
/// The selection: mouse and keyboard commands reach it through the view's
/// selection model as they would reach Qt's own, with the same results, and
/// commands may be given to selectionModel() as to any view's; what is
/// selected is read from the list (selectedRows(), selectionFlags(),
/// isRowSelected()): the model's own queries see the whole selection only
/// while an accessibility client listens.
///
/// Cost: the selection is one flag per item, which the list paints from, so a
/// selection of many scattered runs (a selection by pattern) costs no more to
/// make, count or repaint than a single run.
class LinkList : public QListView {
    Q_OBJECT

public:
    explicit LinkList(QWidget *parent = nullptr);

    int itemCount() const;
    Text item(int index) const;
    /// The item at `index` (< itemCount()), valid until the items next change
    /// or take their own bytes.
    TextView itemView(int index) const;
    /// Every item in list order, valid until the items next change or take their own bytes.
    const LinkItems &items() const { return m_model.items(); }
    /// Replaces all items (already sorted); nothing is selected or focused afterwards.
    void setItems(std::vector<Text> sortedItems);
    void setItems(LinkItems sortedItems);
    /// setItems(), each item with the mark of its row, which the list paints after it.
    void setMarkedItems(LinkItems sortedItems, std::vector<LinkMark> marks);
    /// The mark of `row`; empty where it has none (as after setItems()).
    LinkMark mark(int row) const { return m_model.mark(row); }
    /// Items that share the text they were found in take a copy of their
    /// bytes and let it go (before that text is edited, say); when there is
    /// no memory for the copy, they go on sharing it.
    void ownItemBytes() noexcept;
    void clear();
    /// The encoding the items are shown in; Shift_JIS unless set.
    void setEncoding(PageEncoding encoding) { m_model.setEncoding(encoding); }
    PageEncoding encoding() const { return m_model.encoding(); }

    /// The focused item's row, or -1 when no item has the focus.
    int focusedIndex() const;
    /// The selected rows in list order.
    std::vector<int> selectedRows() const;
    /// One flag per item, in list order: 1 where the item is selected.
    std::vector<char> selectionFlags() const;
    /// Makes exactly the flagged items (one flag per item; missing flags are 0)
    /// the selection, as clearing it and selecting them in one command would.
    void setSelectionFlags(const std::vector<char> &flags);
    int selectedCount() const;
    bool isRowSelected(int row) const;
    /// After a selection made for the user (by pattern, say): the focused item
    /// stays when it is selected, else the first selected item takes the focus
    /// (the selection unchanged), and the focused item is scrolled into view.
    /// With nothing selected, nothing changes.
    void focusSelection();

Q_SIGNALS:
    /// A double click anywhere in the list, on an item or not.
    void doubleClickedAnywhere();
    /// The items or the selection changed; sent once per turn of the event
    /// loop however many changes it held.
    void countsChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void countsMayHaveChanged();

    LinkListModel m_model;
    LinkSelection *m_selection;
    bool m_countsPending = false;
};

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#pragma once

#include "core/linkitems.h"
#include "core/text.h"

#include <QAbstractListModel>
#include <QListView>

#include <vector>

namespace linkgrab {

/// The items of the link list, in their sorted order, shown decoded.
class LinkListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const LinkItems &items() const { return m_items; }
    /// Replaces every item at once; `sortedItems` must be in list order already.
    void setItems(LinkItems sortedItems);

private:
    LinkItems m_items;
};

/// A sorted list of code-page texts with extended multiple selection. A press
/// of the right mouse button leaves the selection alone, so the context menu
/// acts on what was selected.
class LinkList : public QListView {
    Q_OBJECT

public:
    explicit LinkList(QWidget *parent = nullptr);

    int itemCount() const;
    Text item(int index) const;
    /// The item at `index` (< itemCount()), valid until the items next change.
    TextView itemView(int index) const;
    /// Replaces all items (already sorted); nothing is selected or focused afterwards.
    void setItems(std::vector<Text> sortedItems);
    void setItems(LinkItems sortedItems);
    void clear();

    /// The focused item's row, or -1 when no item has the focus.
    int focusedIndex() const;
    /// The selected rows in list order.
    std::vector<int> selectedRows() const;

Q_SIGNALS:
    /// A double click anywhere in the list, on an item or not.
    void doubleClickedAnywhere();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    LinkListModel m_model;
};

} // namespace linkgrab

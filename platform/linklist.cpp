// SPDX-License-Identifier: MIT
#include "linklist.h"

#include "platform/qtext.h"

#include <QMouseEvent>

#include <algorithm>
#include <stdexcept>

namespace linkgrab {

int LinkListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant LinkListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return toQString(m_items[static_cast<std::size_t>(index.row())]);
    return {};
}

void LinkListModel::setItems(LinkItems sortedItems)
{
    beginResetModel();
    m_items = std::move(sortedItems);
    endResetModel();
}

LinkList::LinkList(QWidget *parent)
    : QListView(parent)
{
    setModel(&m_model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

int LinkList::itemCount() const
{
    return m_model.rowCount();
}

Text LinkList::item(int index) const
{
    return Text(itemView(index));
}

TextView LinkList::itemView(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_model.items().size())
        throw std::out_of_range("LinkList::itemView");
    return m_model.items()[static_cast<std::size_t>(index)];
}

void LinkList::setItems(std::vector<Text> sortedItems)
{
    m_model.setItems(LinkItems(sortedItems));
}

void LinkList::setItems(LinkItems sortedItems)
{
    m_model.setItems(std::move(sortedItems));
}

void LinkList::clear()
{
    if (itemCount() > 0)
        m_model.setItems({});
}

int LinkList::focusedIndex() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

std::vector<int> LinkList::selectedRows() const
{
    std::vector<int> rows;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void LinkList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void LinkList::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClickedAnywhere();
}

} // namespace linkgrab

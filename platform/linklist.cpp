// SPDX-License-Identifier: MIT
#include "linklist.h"

#include "core/shownlink.h"
#include "platform/qtext.h"

#include <QLocale>
#include <QMouseEvent>

#include <algorithm>

namespace linkgrab {

int LinkListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QString LinkListModel::byteCountText(std::size_t bytes)
{
    return QStringLiteral("%1 バイト").arg(QLocale(QLocale::Japanese).toString(static_cast<qulonglong>(bytes)));
}

QString LinkListModel::shownText(TextView item)
{
    if (item.size() <= kLongLinkBytes)
        return toQString(item);
    return toQString(leadingChars(item, kShownLinkChars)) + QStringLiteral("…（") + byteCountText(item.size())
        + QStringLiteral("）");
}

QVariant LinkListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Text &item = m_items[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return shownText(item);
    if (role == Qt::ToolTipRole)
        return item.size() <= kLongLinkBytes ? toQString(item) : byteCountText(item.size());
    return {};
}

void LinkListModel::setItems(std::vector<Text> sortedItems)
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

const Text &LinkList::item(int index) const
{
    return m_model.items().at(static_cast<std::size_t>(index));
}

void LinkList::setItems(std::vector<Text> sortedItems)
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

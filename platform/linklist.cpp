// SPDX-License-Identifier: MIT
#include "linklist.h"

#include "core/shownlink.h"
#include "platform/qtext.h"

#include <QLocale>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace linkgrab {

namespace {

/// Qt's selection model, except that a command that clears and selects in one
/// step (a click, a Shift+click) clears first: replacing a selection of many
/// ranges in one step compares every old range with every new one, which after
/// a selection by pattern of 100,000 scattered links would hold the window for
/// minutes. The selection and the current index end as they would in one step.
class LinkSelectionModel final : public QItemSelectionModel {
public:
    using QItemSelectionModel::QItemSelectionModel;
    using QItemSelectionModel::select;

    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override
    {
        // ClearAndSelect becomes Clear, then Select; flags such as Rows or Current stay in the
        // second command. A lone Clear or Select goes straight through. The qualified calls reach
        // Qt's version, not this override again.
        if ((command & Clear) && (command & (Select | Deselect | Toggle))) {
            QItemSelectionModel::select(QItemSelection(), Clear);
            command &= ~SelectionFlags(Clear);
        }
        QItemSelectionModel::select(selection, command);
    }
};

} // namespace

int LinkListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QString LinkListModel::byteCountText(std::size_t bytes)
{
    // The Japanese locale groups digits: 1234567 gives "1,234,567 バイト".
    return QStringLiteral("%1 バイト").arg(QLocale(QLocale::Japanese).toString(static_cast<qulonglong>(bytes)));
}

QString LinkListModel::shownText(TextView item, PageEncoding encoding)
{
    if (item.size() <= kLongLinkBytes)
        return toQString(item, encoding);
    // Only the leading part is converted, so a huge link still yields a short row. The size
    // appended is that of the whole link, in bytes. A link of exactly kLongLinkBytes is still
    // shown whole.
    return toQString(leadingChars(item, kShownLinkChars, encoding), encoding) + QStringLiteral("…（") + byteCountText(item.size())
        + QStringLiteral("）");
}

QVariant LinkListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TextView item = m_items[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return shownText(item, m_encoding);
    // A long link's tool tip gives just its size, not its text.
    if (role == Qt::ToolTipRole)
        return item.size() <= kLongLinkBytes ? toQString(item, m_encoding) : byteCountText(item.size());
    return {};
}

void LinkListModel::setEncoding(PageEncoding encoding)
{
    if (encoding == m_encoding)
        return;
    // Items keep their bytes and are decoded in data(), so a new encoding needs only a repaint,
    // not a reset that would lose the selection. An empty list has no last row to name in the
    // signal.
    m_encoding = encoding;
    if (!m_items.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

void LinkListModel::setItems(LinkItems sortedItems)
{
    // The items must change between the two reset calls; views drop their indexes and selection,
    // which referred to the old rows.
    beginResetModel();
    m_items = std::move(sortedItems);
    endResetModel();
}

LinkList::LinkList(QWidget *parent)
    : QListView(parent)
{
    setModel(&m_model);
    // setModel() installs a default selection model, and setSelectionModel() does not delete the
    // one it replaces, so it is fetched first and deleted after the swap.
    QItemSelectionModel *defaultSelection = selectionModel();
    setSelectionModel(new LinkSelectionModel(&m_model, this));
    delete defaultSelection;
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A reset clears the selection without emitting selectionChanged, so both signals are needed.
    // The second connect must follow the swap above to reach the new selection model.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &LinkList::countsMayHaveChanged);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &LinkList::countsMayHaveChanged);
}

void LinkList::countsMayHaveChanged()
{
    // Merges a burst of changes, such as the clear and select of one click, into one countsChanged
    // on a later event loop pass. The flag drops before the signal, so a change made by a slot
    // schedules another. With this as context, the timer does not fire into a destroyed list.
    if (m_countsPending)
        return;
    m_countsPending = true;
    QTimer::singleShot(0, this, [this] {
        m_countsPending = false;
        Q_EMIT countsChanged();
    });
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
    // An already empty list is not reset, so no countsChanged follows.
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
    // Ranges come in no row order and are not assumed to be disjoint: 5 to 6 and 2 to 5 give 5, 6,
    // 2, 3, 4, 5, which ends as 2, 3, 4, 5, 6.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::vector<char> LinkList::selectionFlags() const
{
    std::vector<char> flags(static_cast<std::size_t>(itemCount()), 0);
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        // bottom() is inclusive, hence the + 1: a range from 2 to 4 fills flags 2, 3 and 4.
        if (range.isValid())
            std::fill(flags.begin() + range.top(), flags.begin() + range.bottom() + 1, 1);
    }
    return flags;
}

void LinkList::setSelectionFlags(const std::vector<char> &flags)
{
    QItemSelection runs;
    // Rows beyond the end of flags end up unselected, and flags beyond the last row are ignored.
    const int rows = std::min(itemCount(), static_cast<int>(flags.size()));
    for (int row = 0; row < rows;) {
        if (!flags[static_cast<std::size_t>(row)]) {
            ++row;
            continue;
        }
        // Gathers adjacent set flags into one range: 0, 1, 1, 0, 1 gives rows 1 to 2 and row 4.
        // The inner loop stops one past the run, so its last row is row - 1.
        const int first = row;
        while (row < rows && flags[static_cast<std::size_t>(row)])
            ++row;
        // A range of one row holds one persistent index, not two.
        runs.append(first == row - 1 ? QItemSelectionRange(m_model.index(first))
                                     : QItemSelectionRange(m_model.index(first), m_model.index(row - 1)));
    }
    // Replacing a selection in one step compares every old range with every
    // new one; clearing first makes both steps linear.
    selectionModel()->clearSelection();
    if (!runs.isEmpty())
        selectionModel()->select(runs, QItemSelectionModel::Select);
}

int LinkList::selectedCount() const
{
    // Counted through the flags, so a row covered by two ranges counts once.
    const std::vector<char> flags = selectionFlags();
    return static_cast<int>(std::count(flags.begin(), flags.end(), 1));
}

void LinkList::mousePressEvent(QMouseEvent *event)
{
    // A right press never reaches the view, so it leaves the selection and current row as they
    // are.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void LinkList::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    // Emitted even when no item is under the pointer, unlike the view's own doubleClicked, and
    // after the view has handled the event.
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClickedAnywhere();
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "linklist.h"

#include "core/links/shownlink.h"
#include "qtext.h"

#include <QAccessible>
#include <QApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

namespace linkgrab {

/// The list's selection model: the selection lives in one flag per row.
///
/// Each command is carried out on the flags exactly as Qt's selection model
/// carries it out on its ranges: a command with Current replaces the pending
/// part of the selection (the block a Shift+click or Shift+arrow extends), any
/// other first folds the pending part into the rest. Qt's own ranges hold only
/// what Qt's code asks about: the first selected row, so that the selection
/// counts as present and clearSelection() acts; the row under a mouse press or
/// release, whose state decides what the press does. A row of Qt's ranges is
/// never one the flags leave unselected. While an accessibility client
/// listens, Qt's ranges hold the whole selection too (at their own cost), so
/// the list's accessible items report their selected states.
class LinkSelection final : public QItemSelectionModel, public QAccessible::ActivationObserver {
public:
    LinkSelection(QAbstractItemModel *model, std::function<void()> changed, QObject *parent)
        : QItemSelectionModel(model, parent)
        , m_changed(std::move(changed))
    {
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            // The rows go; the next look at the flags sizes them afresh.
            m_committed.clear();
            m_pending.clear();
            m_flags.clear();
            m_hasPending = false;
            m_probe = -1;
        });
        QAccessible::installActivationObserver(this);
        m_mirrorAll = QAccessible::isActive();
    }

    ~LinkSelection() override { QAccessible::removeActivationObserver(this); }

    using QItemSelectionModel::select;

    void select(const QItemSelection &selection, SelectionFlags command) override
    {
        if (command == NoUpdate)
            return;
        fitRows();
        // One column, so Rows and Columns add nothing.
        if (command & Clear) {
            std::fill(m_committed.begin(), m_committed.end(), 0);
            dropPending();
        }
        if (!(command & Current))
            foldPending();
        if (command & (Toggle | Select | Deselect)) {
            dropPending();
            m_pendingCommand = command;
            for (const QItemSelectionRange &range : selection) {
                if (!range.isValid() || range.model() != model())
                    continue;
                const int last = std::min(range.bottom(), rowCount() - 1);
                for (int row = std::max(range.top(), 0); row <= last; ++row)
                    m_pending[static_cast<std::size_t>(row)] = 1;
                m_hasPending = m_hasPending || range.top() <= last;
            }
        }
        if (m_mirrorAll)
            QItemSelectionModel::select(selection, command);
        settle();
    }

    /// The selection made exactly the flagged rows, as clearing it and then
    /// selecting them (without Current) would leave it.
    void setFlags(const std::vector<char> &flags)
    {
        fitRows();
        std::fill(m_committed.begin(), m_committed.end(), 0);
        const std::size_t given = std::min(flags.size(), m_pending.size());
        std::transform(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(given), m_pending.begin(),
                       [](char flag) { return flag ? char(1) : char(0); });
        std::fill(m_pending.begin() + static_cast<std::ptrdiff_t>(given), m_pending.end(), 0);
        m_hasPending = std::find(m_pending.begin(), m_pending.end(), 1) != m_pending.end();
        m_pendingCommand = Select;
        if (m_mirrorAll) {
            QItemSelectionModel::select(QItemSelection(), Clear);
            QItemSelectionModel::select(runsOf(m_pending), Select);
        }
        settle();
    }

    /// The selected state of every row, in list order.
    std::vector<char> flags() const
    {
        const auto rows = static_cast<std::size_t>(rowCount());
        return m_flags.size() == rows ? m_flags : std::vector<char>(rows, 0);
    }

    int count() const
    {
        return m_flags.size() == static_cast<std::size_t>(rowCount())
            ? static_cast<int>(std::count(m_flags.begin(), m_flags.end(), 1))
            : 0;
    }

    bool isRowSelected(int row) const
    {
        return row >= 0 && static_cast<std::size_t>(row) < m_flags.size()
            && m_flags.size() == static_cast<std::size_t>(rowCount()) && m_flags[static_cast<std::size_t>(row)];
    }

    /// Lets Qt's ranges answer for `row` (-1: none) until the next probe.
    void probe(int row)
    {
        m_probe = row;
        if (!m_mirrorAll) {
            fitRows();
            mirrorFew();
        }
    }

    void accessibilityActiveChanged(bool active) override
    {
        if (active == m_mirrorAll)
            return;
        m_mirrorAll = active;
        fitRows();
        if (active)
            mirrorAll();
        else
            mirrorFew();
    }

private:
    int rowCount() const { return model()->rowCount(); }

    void fitRows()
    {
        const auto rows = static_cast<std::size_t>(rowCount());
        if (m_flags.size() == rows && m_committed.size() == rows && m_pending.size() == rows)
            return;
        m_committed.assign(rows, 0);
        m_pending.assign(rows, 0);
        m_flags.assign(rows, 0);
        m_hasPending = false;
    }

    void dropPending()
    {
        if (m_hasPending)
            std::fill(m_pending.begin(), m_pending.end(), 0);
        m_hasPending = false;
    }

    /// Qt's rule for a row that `command` applies `given` to: Deselect wins over
    /// Toggle, Toggle over Select.
    static char merged(char present, char given, SelectionFlags command)
    {
        if (command & Deselect)
            return present && !given;
        if (command & Toggle)
            return present != given;
        if (command & Select)
            return present || given;
        return present;
    }

    void foldPending()
    {
        if (!m_hasPending)
            return;
        for (std::size_t row = 0; row < m_committed.size(); ++row)
            m_committed[row] = merged(m_committed[row], m_pending[row], m_pendingCommand);
        dropPending();
    }

    /// Recomputes the flags from the two parts, brings Qt's ranges along and
    /// reports a change.
    void settle()
    {
        m_next.resize(m_committed.size());
        if (m_hasPending) {
            for (std::size_t row = 0; row < m_committed.size(); ++row)
                m_next[row] = merged(m_committed[row], m_pending[row], m_pendingCommand);
        } else {
            std::copy(m_committed.begin(), m_committed.end(), m_next.begin());
        }
        const bool changed = m_next != m_flags;
        m_flags.swap(m_next);
        if (!m_mirrorAll)
            mirrorFew();
        if (changed)
            m_changed();
    }

    QItemSelection runsOf(const std::vector<char> &flags) const
    {
        QItemSelection runs;
        const int rows = static_cast<int>(flags.size());
        for (int row = 0; row < rows;) {
            if (!flags[static_cast<std::size_t>(row)]) {
                ++row;
                continue;
            }
            const int first = row;
            while (row < rows && flags[static_cast<std::size_t>(row)])
                ++row;
            // A range of one row holds one persistent index, not two.
            runs.append(first == row - 1 ? QItemSelectionRange(model()->index(first, 0))
                                         : QItemSelectionRange(model()->index(first, 0), model()->index(row - 1, 0)));
        }
        return runs;
    }

    /// Qt's ranges as Qt's own selection model would hold them.
    void mirrorAll()
    {
        QItemSelectionModel::select(QItemSelection(), Clear);
        QItemSelectionModel::select(runsOf(m_committed), Select);
        QItemSelectionModel::select(QItemSelection(), Select); // folds them in
        if (m_hasPending)
            QItemSelectionModel::select(runsOf(m_pending), (m_pendingCommand & ~SelectionFlags(Clear)) | Current);
    }

    /// Qt's ranges: the first selected row and the probed row when selected;
    /// with nothing selected but something remembered (rows a pending
    /// Deselect takes away), one row deselected, so that they are not empty.
    void mirrorFew()
    {
        const QSignalBlocker blocker(this);
        QItemSelection few;
        const auto first = std::find(m_flags.begin(), m_flags.end(), 1);
        if (first != m_flags.end())
            few.select(model()->index(static_cast<int>(first - m_flags.begin()), 0),
                       model()->index(static_cast<int>(first - m_flags.begin()), 0));
        if (isRowSelected(m_probe) && m_probe != first - m_flags.begin())
            few.select(model()->index(m_probe, 0), model()->index(m_probe, 0));
        QItemSelectionModel::select(QItemSelection(), Clear);
        if (!few.isEmpty())
            QItemSelectionModel::select(few, Select);
        else if (m_hasPending || std::find(m_committed.begin(), m_committed.end(), 1) != m_committed.end())
            QItemSelectionModel::select(QItemSelection(model()->index(0, 0), model()->index(0, 0)), Deselect);
    }

    std::function<void()> m_changed;
    std::vector<char> m_committed; ///< the selection before the pending part
    std::vector<char> m_pending;   ///< the rows of the last command, applied by m_pendingCommand
    std::vector<char> m_flags;     ///< the selection: m_committed with m_pending applied
    std::vector<char> m_next;
    SelectionFlags m_pendingCommand = NoUpdate;
    bool m_hasPending = false;
    bool m_mirrorAll = false;
    int m_probe = -1;
};

namespace {

/// Paints each item selected exactly when its flag is set.
class LinkItemDelegate final : public QStyledItemDelegate {
public:
    LinkItemDelegate(const LinkSelection *selection, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_selection(selection)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = m_selection->isRowSelected(index.row());
        if (option.state.testFlag(QStyle::State_Selected) == selected) {
            QStyledItemDelegate::paint(painter, option, index);
            paintTag(painter, option, index);
            return;
        }
        QStyleOptionViewItem shown(option);
        shown.state.setFlag(QStyle::State_Selected, selected);
        QStyledItemDelegate::paint(painter, shown, index);
        paintTag(painter, shown, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString tag = index.data(LinkListModel::kTagRole).toString();
        if (!tag.isEmpty())
            size.rwidth() += tagWidth(option, tag) + kTagGap;
        return size;
    }

private:
    static constexpr int kTagGap = 6;

    static int tagWidth(const QStyleOptionViewItem &option, const QString &tag)
    {
        return option.fontMetrics.horizontalAdvance(tag) + 6;
    }

    /// The tag of a marked item, in a small frame right after its text.
    void paintTag(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        const QString tag = index.data(LinkListModel::kTagRole).toString();
        if (tag.isEmpty())
            return;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const int left = option.rect.left() + margin + option.fontMetrics.horizontalAdvance(text) + kTagGap;
        const QRect frame(left, option.rect.top() + 1, tagWidth(option, tag), option.rect.height() - 2);
        painter->save();
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QColor fill = option.palette.color(QPalette::Highlight);
        fill.setAlpha(selected ? 90 : 45);
        painter->setPen(ink);
        painter->setBrush(fill);
        painter->drawRoundedRect(frame.adjusted(0, 0, -1, -1), 3, 3);
        painter->drawText(frame, Qt::AlignCenter, tag);
        painter->restore();
    }

    const LinkSelection *m_selection;
};

} // namespace

int LinkListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QModelIndex LinkListModel::index(int row, int column, const QModelIndex &parent) const
{
    return row >= 0 && column == 0 && !parent.isValid() && static_cast<std::size_t>(row) < m_items.size()
        ? createIndex(row, column)
        : QModelIndex();
}

QString LinkListModel::byteCountText(std::size_t bytes)
{
    return QStringLiteral("%1 バイト").arg(QLocale(QLocale::Japanese).toString(static_cast<qulonglong>(bytes)));
}

// A long item is shown short: laying out a whole inline image of some 100 KiB
// on every repaint would stall the window.
QString LinkListModel::shownText(TextView item, PageEncoding encoding)
{
    if (item.size() <= kLongLinkBytes)
        return toQString(item, encoding);
    return toQString(leadingChars(item, kShownLinkChars, encoding), encoding) + QStringLiteral("…（")
        + byteCountText(item.size()) + QStringLiteral("）");
}

QVariant LinkListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TextView item = m_items[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return shownText(item, m_encoding);
    if (role == kTagRole || role == Qt::ToolTipRole) {
        const std::size_t row = static_cast<std::size_t>(index.row());
        const LinkMark *mark = row < m_marks.size() ? &m_marks[row] : nullptr;
        if (role == kTagRole)
            return mark ? mark->tag : QString();
        // The page's own words: shown as text, never read as markup.
        if (mark && !mark->tip.isEmpty())
            return Qt::convertFromPlainText(mark->tip, Qt::WhiteSpaceNormal);
    }
    if (role == Qt::ToolTipRole)
        return item.size() <= kLongLinkBytes ? toQString(item, m_encoding) : byteCountText(item.size());
    return {};
}

void LinkListModel::setEncoding(PageEncoding encoding)
{
    if (encoding == m_encoding)
        return;
    m_encoding = encoding;
    if (!m_items.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

void LinkListModel::setItems(LinkItems sortedItems, std::vector<LinkMark> marks)
{
    beginResetModel();
    m_items = std::move(sortedItems);
    m_marks = std::move(marks);
    endResetModel();
}

LinkMark LinkListModel::mark(int row) const
{
    return row >= 0 && static_cast<std::size_t>(row) < m_marks.size() ? m_marks[static_cast<std::size_t>(row)]
                                                                      : LinkMark{};
}

LinkList::LinkList(QWidget *parent)
    : QListView(parent)
{
    setModel(&m_model);
    QItemSelectionModel *defaultSelection = selectionModel();
    m_selection = new LinkSelection(
        &m_model,
        [this] {
            viewport()->update();
            countsMayHaveChanged();
        },
        this);
    setSelectionModel(m_selection);
    delete defaultSelection;
    setItemDelegate(new LinkItemDelegate(m_selection, this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    // Scrolled by item, the list copies the position of every row each time
    // its scroll bar is set (each layout, each resize); by pixel it does not,
    // and the wheel still moves whole rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(&m_model, &QAbstractItemModel::modelReset, this, &LinkList::countsMayHaveChanged);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &LinkList::countsMayHaveChanged);
}

void LinkList::countsMayHaveChanged()
{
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

void LinkList::setMarkedItems(LinkItems sortedItems, std::vector<LinkMark> marks)
{
    m_model.setItems(std::move(sortedItems), std::move(marks));
}

void LinkList::ownItemBytes() noexcept
{
    try {
        m_model.ownItemBytes();
    } catch (const std::bad_alloc &) {
    }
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
    const std::vector<char> flags = m_selection->flags();
    std::vector<int> rows;
    for (std::size_t row = 0; row < flags.size(); ++row) {
        if (flags[row])
            rows.push_back(static_cast<int>(row));
    }
    return rows;
}

std::vector<char> LinkList::selectionFlags() const
{
    return m_selection->flags();
}

void LinkList::setSelectionFlags(const std::vector<char> &flags)
{
    m_selection->setFlags(flags);
}

int LinkList::selectedCount() const
{
    return m_selection->count();
}

bool LinkList::isRowSelected(int row) const
{
    return m_selection->isRowSelected(row);
}

void LinkList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    m_selection->probe(indexAt(event->position().toPoint()).row());
    QListView::mousePressEvent(event);
}

void LinkList::mouseReleaseEvent(QMouseEvent *event)
{
    m_selection->probe(indexAt(event->position().toPoint()).row());
    QListView::mouseReleaseEvent(event);
}

void LinkList::focusSelection()
{
    const std::vector<char> flags = m_selection->flags();
    const auto first = std::find(flags.begin(), flags.end(), 1);
    if (first == flags.end())
        return;
    const int focused = focusedIndex();
    const int row = focused >= 0 && isRowSelected(focused) ? focused : static_cast<int>(first - flags.begin());
    const QModelIndex index = m_model.index(row);
    if (row != focused)
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
}

void LinkList::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClickedAnywhere();
}

} // namespace linkgrab

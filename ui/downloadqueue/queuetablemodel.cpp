// SPDX-License-Identifier: MIT
// The download queue's rows as a table: one row per record, read from the queue itself.
#include "ui/downloadqueue/queuetablemodel.h"

#include "platform/net/queue/downloadqueue.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace linkgrab {

namespace {

/// "300 B", "2.9 KiB", "20.0 MiB": the C locale's IEC sizes, but below a
/// KiB the unit is "B" too, not the English word "bytes" it would give.
QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

/// Progress in per mille, or -1 when the size is not known.
int progressPerMille(const QueueRecord &record)
{
    if (record.state == QueueItemState::Done)
        return 1000;
    if (record.size <= 0)
        return -1;
    return static_cast<int>(std::min<qint64>(1000, record.received * 1000 / record.size));
}

QString shownName(const QueueRecord &record)
{
    if (!record.fileName.isEmpty())
        return record.fileName;
    if (!record.linkName.isEmpty())
        return record.linkName;
    return QString::fromLatin1(record.url);
}

/// True when `fileName` is `linkName` with " (N)" before its extension, as an
/// existing file of the link's name makes it.
bool isNumberedFrom(const QString &fileName, const QString &linkName)
{
    static const QRegularExpression number(QStringLiteral(" \\(\\d+\\)"));
    QRegularExpressionMatchIterator matches = number.globalMatch(fileName);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (QString(fileName).remove(match.capturedStart(), match.capturedLength()) == linkName)
            return true;
    }
    return false;
}

/// The name used, and beside it the link's own where the server named the
/// file otherwise: "日本.txt ← dl.cgi".
QString shownNames(const QueueRecord &record)
{
    const QString used = shownName(record);
    if (record.fileName.isEmpty() || record.linkName.isEmpty() || record.fileName == record.linkName
        || isNumberedFrom(record.fileName, record.linkName))
        return used;
    return used + QStringLiteral(" ← ") + record.linkName;
}

} // namespace

QueueTableModel::QueueTableModel(DownloadQueue &queue, QObject *parent)
    : QAbstractTableModel(parent)
    , m_queue(queue)
    , m_count(queue.rowCount())
{
    connect(&queue, &DownloadQueue::rowsAdded, this, [this](int first, int last) {
        beginInsertRows({}, first, last);
        m_count = last + 1;
        endInsertRows();
    });
    connect(&queue, &DownloadQueue::rowsAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows({}, first, last); });
    connect(&queue, &DownloadQueue::rowsRemoved, this, [this](int first, int last) {
        m_count -= last - first + 1;
        endRemoveRows();
    });
    connect(&queue, &DownloadQueue::rowsChanged, this, &QueueTableModel::rowsChanged);
}

int QueueTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int QueueTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

qint64 QueueTableModel::idAt(int row) const
{
    return row >= 0 && row < m_count ? m_queue.record(row).id : 0;
}

qint64 QueueTableModel::shownSize(const QueueRecord &record)
{
    if (record.size >= 0)
        return record.size;
    return record.received > 0 ? record.received : -1;
}

QString QueueTableModel::reasonText(const QueueRecord &record)
{
    if (!record.htmlFlag)
        return record.reason;
    if (record.reason.isEmpty())
        return queueHtmlFlagText();
    return queueHtmlFlagText() + QStringLiteral("・") + record.reason;
}

QVariant QueueTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_count)
        return {};
    const QueueRecord &record = m_queue.record(index.row());
    const auto column = static_cast<Column>(index.column());
    if (role == Qt::DisplayRole) {
        switch (column) {
        case Name:
            return shownNames(record);
        case State:
            return queueStateText(record.state);
        case Size: {
            const qint64 size = shownSize(record);
            return size >= 0 ? sizeText(size) : QString();
        }
        case Progress: {
            const int perMille = progressPerMille(record);
            return perMille >= 0 ? QStringLiteral("%1%").arg(perMille / 10) : QString();
        }
        case Speed:
            return record.state == QueueItemState::Running && record.speed > 0
                ? sizeText(record.speed) + QStringLiteral("/s")
                : QString();
        case HttpStatus:
            return record.httpStatus > 0 ? QString::number(record.httpStatus) : QString();
        case Reason:
            return reasonText(record);
        case Folder:
            return QDir::toNativeSeparators(record.folder);
        case ColumnCount:
            break;
        }
        return {};
    }
    if (role == Qt::UserRole) {
        switch (column) {
        case Name:
            return shownName(record);
        case State:
            return static_cast<int>(record.state);
        case Size:
            return shownSize(record);
        case Progress:
            return progressPerMille(record);
        case Speed:
            return record.state == QueueItemState::Running ? record.speed : 0;
        case HttpStatus:
            return record.httpStatus;
        case Reason:
            return reasonText(record);
        case Folder:
            return record.folder;
        case ColumnCount:
            break;
        }
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        if (column == Size || column == Progress || column == Speed || column == HttpStatus)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    }
    if (role == Qt::ForegroundRole && (column == State || column == Reason)) {
        if (record.state == QueueItemState::Failed)
            return QBrush(QColor(0xb0, 0x00, 0x20));
        if (record.htmlFlag)
            return QBrush(QColor(0x9a, 0x5b, 0x00));
        return {};
    }
    if (role == Qt::ToolTipRole && (column == Name || column == Reason)) {
        const QString reason = reasonText(record);
        const QString address = QString::fromLatin1(record.url);
        return reason.isEmpty() ? address : address + QLatin1Char('\n') + reason;
    }
    return {};
}

QVariant QueueTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (static_cast<Column>(section)) {
    case Name:
        return QStringLiteral("名前");
    case State:
        return QStringLiteral("状態");
    case Size:
        return QStringLiteral("サイズ");
    case Progress:
        return QStringLiteral("進捗");
    case Speed:
        return QStringLiteral("速度");
    case HttpStatus:
        return QStringLiteral("HTTP");
    case Reason:
        return QStringLiteral("理由");
    case Folder:
        return QStringLiteral("フォルダ");
    case ColumnCount:
        break;
    }
    return {};
}

void QueueTableModel::rowsChanged(const QList<qint64> &ids)
{
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(ids.size()));
    for (const qint64 id : ids) {
        const int row = m_queue.rowOf(id);
        if (row >= 0 && row < m_count)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // One signal per run of neighbouring rows: the views repaint those rows only.
    for (std::size_t start = 0; start < rows.size();) {
        std::size_t end = start;
        while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1)
            ++end;
        emit dataChanged(index(rows[start], 0), index(rows[end], ColumnCount - 1));
        start = end + 1;
    }
}

} // namespace linkgrab

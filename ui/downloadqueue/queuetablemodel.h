// SPDX-License-Identifier: MIT
// The download queue's rows as a table: one row per record, read from the queue itself.
#pragma once

#include <QAbstractTableModel>
#include <QList>

namespace linkgrab {

class DownloadQueue;
struct QueueRecord;

/// A table over the queue's own records (no copies): the queue's row i is the
/// model's row i. Follows the queue's signals, so a change of a row repaints
/// that row only. Qt::UserRole gives each cell's value for sorting (numbers as
/// numbers); Qt::DisplayRole its text.
class QueueTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name, State, Size, Progress, Speed, HttpStatus, Reason, Folder, ColumnCount };

    explicit QueueTableModel(DownloadQueue &queue, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// The queue's id of `row`; 0 when there is no such row.
    qint64 idAt(int row) const;
    /// The size shown: the whole size when known, else what has come; -1 when neither.
    static qint64 shownSize(const QueueRecord &record);
    /// The text of the reason column: the failure's words, and the HTML flag's.
    static QString reasonText(const QueueRecord &record);

private:
    void rowsChanged(const QList<qint64> &ids);

    DownloadQueue &m_queue;
    /// The rows this model has announced; the queue's count can run ahead of it
    /// between its change and the signal.
    int m_count = 0;
};

} // namespace linkgrab

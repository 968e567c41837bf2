// SPDX-License-Identifier: MIT
// The window "ダウンロード": the queue's rows, their outcomes and the commands on them.
#pragma once

#include "platform/gui/handlerguard.h"
#include "platform/net/queue/queuetypes.h"

#include <QList>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QSortFilterProxyModel;
class QTableView;
class QToolBar;

namespace linkgrab {

class DownloadQueue;
class FolderOpener;
class QueueTableModel;

/// One row per link of the queue, sortable by any column, a summary line and
/// the commands. 一時停止 and 再開 act on the selected rows, or on the whole
/// queue when none is selected; 中止 on the selected rows. The window keeps
/// taking input while the main window waits for a transfer of its own.
class DownloadQueueWindow final : public QWidget {
    Q_OBJECT

public:
    /// The commands run under `guard`, which shows an error that escapes one.
    DownloadQueueWindow(DownloadQueue &queue, FolderOpener &folderOpener, HandlerGuard guard,
                        QWidget *parent = nullptr);

    QTableView *view() const { return m_view; }
    QueueTableModel *tableModel() const { return m_model; }
    QSortFilterProxyModel *sortModel() const { return m_sort; }
    /// "完了 N・失敗 K・スキップ S・残り W"
    QLabel *summaryLabel() const { return m_summary; }
    /// Says what could not be done: a store that would not open, a folder that
    /// would not open; hidden otherwise.
    QLabel *noticeLabel() const { return m_notice; }

    /// The queue's ids of the selected rows, in the order shown.
    QList<qint64> selectedIds() const;

    void pauseChosen();
    void resumeChosen();
    void cancelSelected();
    void retryFailed();
    void clearDone();
    /// Opens the folder of the current row, or the queue's folder without one.
    void openFolder();
    /// Shows the settings dialog (window-modal; no event loop of its own).
    void editSettings();

signals:
    /// The window was shown or became the active window: its failures have been seen.
    void lookedAt();
    /// The user chose new settings; the queue has them already.
    void settingsChosen(const QueueSettings &settings);

protected:
    bool event(QEvent *event) override;

private:
    QAction *addCommand(const QString &caption, const char *name, void (DownloadQueueWindow::*command)());
    void updateSummary();
    void updateAvailability();

    DownloadQueue &m_queue;
    FolderOpener &m_folderOpener;
    HandlerGuard m_guard;
    QueueTableModel *m_model;
    QSortFilterProxyModel *m_sort;
    QTableView *m_view;
    QToolBar *m_toolBar;
    QMenu *m_rowMenu;
    QLabel *m_summary;
    QLabel *m_notice;
    QAction *m_cancel = nullptr;
    QAction *m_openFolder = nullptr;
};

} // namespace linkgrab

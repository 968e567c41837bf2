// SPDX-License-Identifier: MIT
// The window "ダウンロード": the queue's rows, their outcomes and the commands on them.
#include "ui/downloadqueue/downloadqueuewindow.h"

#include "platform/gui/modaltransferloop.h"
#include "platform/net/queue/downloadqueue.h"
#include "ui/downloadqueue/folderopener.h"
#include "ui/downloadqueue/queuesettingsdialog.h"
#include "ui/downloadqueue/queuetablemodel.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace linkgrab {

DownloadQueueWindow::DownloadQueueWindow(DownloadQueue &queue, FolderOpener &folderOpener, HandlerGuard guard,
                                         QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_queue(queue)
    , m_folderOpener(folderOpener)
    , m_guard(std::move(guard))
    , m_model(new QueueTableModel(queue, this))
    , m_sort(new QSortFilterProxyModel(this))
    , m_view(new QTableView(this))
    , m_toolBar(new QToolBar(this))
    , m_rowMenu(new QMenu(this))
    , m_summary(new QLabel(this))
    , m_notice(new QLabel(this))
{
    setObjectName(QStringLiteral("DownloadQueueWindow"));
    setWindowTitle(QStringLiteral("ダウンロード"));
    setAttribute(Qt::WA_QuitOnClose, false);
    ModalTransferLoop::keepUsable(this);
    resize(960, 420);

    m_sort->setObjectName(QStringLiteral("queueSort"));
    m_sort->setSourceModel(m_model);
    m_sort->setSortRole(Qt::UserRole);
    // Rows keep their places while they change; a click on a header sorts again.
    m_sort->setDynamicSortFilter(false);

    m_view->setObjectName(QStringLiteral("queueView"));
    m_view->setModel(m_sort);
    m_view->setSortingEnabled(true);
    m_view->sortByColumn(-1, Qt::AscendingOrder);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setWordWrap(false);
    m_view->setAlternatingRowColors(true);
    m_view->verticalHeader()->hide();
    // Fixed row heights and column widths: a change of a row never lays out the others.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    QHeaderView *header = m_view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    const int widths[QueueTableModel::ColumnCount] = {220, 100, 90, 60, 90, 50, 200, 200};
    for (int column = 0; column < QueueTableModel::ColumnCount; ++column)
        m_view->setColumnWidth(column, widths[column]);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &position) { m_rowMenu->popup(m_view->viewport()->mapToGlobal(position)); });

    m_toolBar->setObjectName(QStringLiteral("queueToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_rowMenu->setObjectName(QStringLiteral("queueRowMenu"));
    QAction *pause = addCommand(QStringLiteral("一時停止"), "queuePause", &DownloadQueueWindow::pauseChosen);
    QAction *resume = addCommand(QStringLiteral("再開"), "queueResume", &DownloadQueueWindow::resumeChosen);
    pause->setToolTip(QStringLiteral("選択した行を一時停止します (選択がなければすべて)"));
    resume->setToolTip(QStringLiteral("選択した行を再開します (選択がなければすべて)"));
    m_cancel = addCommand(QStringLiteral("中止"), "queueCancel", &DownloadQueueWindow::cancelSelected);
    addCommand(QStringLiteral("失敗を再試行"), "queueRetry", &DownloadQueueWindow::retryFailed);
    addCommand(QStringLiteral("完了を一覧から消去"), "queueClearDone", &DownloadQueueWindow::clearDone);
    m_openFolder = addCommand(QStringLiteral("フォルダを開く"), "queueOpenFolder", &DownloadQueueWindow::openFolder);
    m_toolBar->addSeparator();
    m_rowMenu->addSeparator();
    addCommand(QStringLiteral("設定..."), "queueSettings", &DownloadQueueWindow::editSettings);

    m_summary->setObjectName(QStringLiteral("queueSummary"));
    m_notice->setObjectName(QStringLiteral("queueNotice"));
    m_notice->hide();
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(6, 2, 6, 4);
    bottom->addWidget(m_summary, 1);
    bottom->addWidget(m_notice);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_view, 1);
    layout->addLayout(bottom);

    // The summary follows the queue's own signals, which come a batch at a time.
    connect(&queue, &DownloadQueue::rowsAdded, this, [this] { updateSummary(); });
    connect(&queue, &DownloadQueue::rowsChanged, this, [this] { updateSummary(); });
    connect(&queue, &DownloadQueue::rowsRemoved, this, [this] { updateSummary(); });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateAvailability(); });
    updateSummary();
    updateAvailability();
    // A queue that cannot keep its rows still downloads, but says so.
    if (!queue.storeError().isEmpty()) {
        m_notice->setText(
            QStringLiteral("キューを保存できません (終了すると一覧は消えます): %1").arg(queue.storeError()));
        m_notice->show();
    }
}

QAction *DownloadQueueWindow::addCommand(const QString &caption, const char *name,
                                         void (DownloadQueueWindow::*command)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    m_guard.bind(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
    m_toolBar->addAction(action);
    m_rowMenu->addAction(action);
    return action;
}

QList<qint64> DownloadQueueWindow::selectedIds() const
{
    QModelIndexList rows = m_view->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &left, const QModelIndex &right) { return left.row() < right.row(); });
    QList<qint64> ids;
    ids.reserve(rows.size());
    for (const QModelIndex &row : rows) {
        const qint64 id = m_model->idAt(m_sort->mapToSource(row).row());
        if (id != 0)
            ids.push_back(id);
    }
    return ids;
}

void DownloadQueueWindow::pauseChosen()
{
    const QList<qint64> ids = selectedIds();
    if (ids.isEmpty())
        m_queue.pauseAll();
    else
        m_queue.pause(ids);
    updateSummary();
}

void DownloadQueueWindow::resumeChosen()
{
    const QList<qint64> ids = selectedIds();
    if (ids.isEmpty())
        m_queue.resumeAll();
    else
        m_queue.resume(ids);
    updateSummary();
}

void DownloadQueueWindow::cancelSelected()
{
    const QList<qint64> ids = selectedIds();
    if (!ids.isEmpty())
        m_queue.cancel(ids);
}

void DownloadQueueWindow::retryFailed()
{
    m_queue.retryFailed();
}

void DownloadQueueWindow::clearDone()
{
    m_queue.clearDone();
}

void DownloadQueueWindow::openFolder()
{
    QString folder;
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid()) {
        const int row = m_sort->mapToSource(current).row();
        if (row >= 0 && row < m_queue.rowCount())
            folder = m_queue.record(row).folder;
    }
    if (folder.isEmpty())
        folder = m_queue.settings().folder;
    if (folder.isEmpty())
        folder = QDir::currentPath();
    // A row's folder is made when its file is written: show the nearest one there is.
    QDir dir(folder);
    while (!dir.exists() && dir.cdUp()) {}
    const bool opened = dir.exists() && m_folderOpener.open(dir.absolutePath());
    m_notice->setVisible(!opened);
    if (!opened)
        m_notice->setText(QStringLiteral("フォルダを開けませんでした: %1").arg(QDir::toNativeSeparators(folder)));
}

void DownloadQueueWindow::editSettings()
{
    auto *dialog = new QueueSettingsDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setSettings(m_queue.settings());
    m_guard.bind(dialog, &QDialog::accepted, this, [this, dialog] {
        const QueueSettings chosen = dialog->settings();
        m_queue.setSettings(chosen);
        emit settingsChosen(chosen);
    });
    dialog->open();
}

bool DownloadQueueWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        emit lookedAt();
    return handled;
}

void DownloadQueueWindow::updateSummary()
{
    const QueueSummary summary = m_queue.summary();
    QString text = queueSummaryText(summary);
    if (m_queue.isPaused())
        text += QStringLiteral("（一時停止中）");
    if (m_summary->text() != text)
        m_summary->setText(text);
}

void DownloadQueueWindow::updateAvailability()
{
    m_cancel->setEnabled(m_view->selectionModel()->hasSelection());
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The window "リンクを確認".
#include "ui/linkcheck/linkcheckwindow.h"

#include "platform/gui/modaltransferloop.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace linkgrab {

namespace {

// Checks a set of links on a background thread and shows the findings in a table. start() ends any
// earlier check, lays out one row per request and gives the worker copies of its input. Progress
// and results return as queued calls, so the worker itself touches no widget. showResults() then
// fills the cells in one go, once the whole check has ended. Requests, results, table rows and the
// link list's row numbers are matched by one shared index.
const QStringList kColumns = {QStringLiteral("URL"),      QStringLiteral("HTTP ステータス"),
                              QStringLiteral("最終 URL"), QStringLiteral("Content-Type"),
                              QStringLiteral("サイズ"),   QStringLiteral("判定"),
                              QStringLiteral("理由")};

} // namespace

LinkCheckWindow::LinkCheckWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_table(new QTableWidget(0, static_cast<int>(kColumns.size()), this))
    , m_summary(new QLabel(this))
    , m_saveCsv(new QPushButton(QStringLiteral("CSV で保存..."), this))
    , m_selectBroken(new QPushButton(QStringLiteral("壊れたリンクを選択"), this))
{
    setObjectName(QStringLiteral("LinkCheckWindow"));
    setWindowTitle(QStringLiteral("リンクを確認"));
    m_table->setObjectName(QStringLiteral("linkCheckTable"));
    m_table->setHorizontalHeaderLabels(kColumns);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_summary->setObjectName(QStringLiteral("linkCheckSummary"));
    m_saveCsv->setObjectName(QStringLiteral("linkCheckSaveCsv"));
    m_selectBroken->setObjectName(QStringLiteral("linkCheckSelectBroken"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_summary, 1);
    buttons->addWidget(m_selectBroken);
    buttons->addWidget(m_saveCsv);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    connect(m_saveCsv, &QPushButton::clicked, this, [this] { chooseCsvFile(); });
    connect(m_selectBroken, &QPushButton::clicked, this, [this] {
        // Results are matched by index to the link list's rows: with m_rows {4, 9, 12} and only
        // result 1 broken, {9} is emitted. While a check runs the loop does not start, so the
        // emitted list is empty.
        std::vector<int> broken;
        // Only a check that has ended tells which are broken.
        for (std::size_t i = 0; m_finished && i < m_results.size() && i < m_rows.size(); ++i) {
            if (isBroken(m_results[i].verdict))
                broken.push_back(m_rows[i]);
        }
        emit selectRowsRequested(broken);
    });
    // The check is its own work: the window stays usable while a command of the main window runs.
    ModalTransferLoop::keepUsable(this);
    resize(900, 500);
}

LinkCheckWindow::~LinkCheckWindow()
{
    stop();
}

void LinkCheckWindow::stop()
{
    // The flag goes up before the join; in the other order the join would wait for the whole
    // check. Before the first start() there is neither a flag nor a thread, and both steps are
    // skipped.
    if (m_cancel)
        m_cancel->store(true);
    if (m_thread.joinable())
        m_thread.join();
    m_finished = true;
}

void LinkCheckWindow::start(std::vector<LinkCheckRequest> requests, std::vector<int> rows, LinkCheckOptions options)
{
    // The old thread must be joined before m_thread is assigned again: assigning over a joinable
    // std::thread ends the program.
    stop();
    m_requests = std::move(requests);
    m_rows = std::move(rows);
    // Blank results keep results() at one entry per request from the start.
    m_results.assign(m_requests.size(), LinkCheckResult{});
    m_table->setRowCount(static_cast<int>(m_requests.size()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        m_table->setItem(row, 0,
                         new QTableWidgetItem(QString::fromLatin1(m_requests[static_cast<std::size_t>(row)].url)));
        // Every cell gets an item now, because showResults() calls item()->setText() without a
        // null check.
        for (int column = 1; column < m_table->columnCount(); ++column)
            m_table->setItem(row, column, new QTableWidgetItem);
    }
    m_summary->setText(QStringLiteral("確認中 0 / %1").arg(m_requests.size()));
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_finished = false;
    const std::size_t total = m_requests.size();
    // The worker owns copies of the requests and options and shares the cancel flag, so the GUI
    // thread can go on reading m_requests meanwhile.
    m_thread = std::thread([this, requests = m_requests, options = std::move(options), cancel = m_cancel, total] {
        const std::vector<LinkCheckResult> results = checkLinks(
            requests, options,
            [this, total](std::size_t done) {
                // The label may be changed on the GUI thread only, hence the queued call. With
                // m_summary as its context, Qt drops a call still pending when the label is
                // destroyed.
                QMetaObject::invokeMethod(
                    m_summary,
                    [this, done, total] { m_summary->setText(QStringLiteral("確認中 %1 / %2").arg(done).arg(total)); },
                    Qt::QueuedConnection);
            },
            cancel.get());
        // A cancelled check posts nothing, so its partial results never reach the table.
        if (cancel->load())
            return;
        QMetaObject::invokeMethod(
            this, [this, results] { showResults(results); }, Qt::QueuedConnection);
    });
}

void LinkCheckWindow::showResults(std::vector<LinkCheckResult> results)
{
    m_results = std::move(results);
    if (m_thread.joinable())
        m_thread.join();
    m_finished = true;
    int broken = 0;
    for (std::size_t i = 0; i < m_results.size(); ++i) {
        const LinkCheckResult &result = m_results[i];
        const int row = static_cast<int>(i);
        // Columns are numbered as in kColumns. A status of 0 or less leaves the cell empty.
        m_table->item(row, 1)->setText(result.httpStatus > 0 ? QString::number(result.httpStatus) : QString());
        m_table->item(row, 2)->setText(QString::fromLatin1(result.finalUrl));
        m_table->item(row, 3)->setText(QString::fromLatin1(result.contentType));
        // A negative size leaves the cell empty, while a real size of 0 is shown as "0".
        m_table->item(row, 4)->setText(result.size >= 0 ? QString::number(result.size) : QString());
        m_table->item(row, 5)->setText(linkVerdictText(result.verdict));
        m_table->item(row, 6)->setText(result.reason);
        if (isBroken(result.verdict))
            ++broken;
    }
    m_summary->setText(QStringLiteral("確認 %1 件・壊れたリンク %2 件").arg(m_results.size()).arg(broken));
    emit finished();
}

bool LinkCheckWindow::saveCsv(const QString &path)
{
    QFile file(path);
    // QFile buffers what is written, so flush() is part of the test: an error such as a full disk
    // may show only there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(linkCheckCsv(m_requests, m_results)) < 0
        || !file.flush()) {
        m_summary->setText(QStringLiteral("CSV を保存できません: %1").arg(file.errorString()));
        return false;
    }
    return true;
}

void LinkCheckWindow::chooseCsvFile()
{
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
    // fileSelected comes only when the user accepts; cancelling writes nothing.
    auto *dialog = new QFileDialog(this, QStringLiteral("CSV で保存"), QString(), QStringLiteral("CSV (*.csv)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) { saveCsv(path); });
    dialog->open();
}

} // namespace linkgrab

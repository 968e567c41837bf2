// SPDX-License-Identifier: MIT
// The window "リンクを確認": each link's status, final address, type, size and verdict,
// the results saved as CSV, and the broken ones selected in the link list.
#pragma once

#include "platform/net/check/linkchecker.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace linkgrab {

class LinkCheckWindow final : public QWidget {
    Q_OBJECT

public:
    explicit LinkCheckWindow(QWidget *parent = nullptr);
    /// Stops a check under way and waits for its thread.
    ~LinkCheckWindow() override;

    /// Checks `requests` on a thread of its own (a check under way is
    /// stopped first); `rows` are the link list's rows they came from, in
    /// the same order. The table shows them as they end.
    void start(std::vector<LinkCheckRequest> requests, std::vector<int> rows, LinkCheckOptions options);
    /// True while a check runs.
    bool isChecking() const { return m_thread.joinable() && !m_finished; }

    const std::vector<LinkCheckRequest> &requests() const { return m_requests; }
    /// The results so far, one per request (those not done yet hold no status).
    const std::vector<LinkCheckResult> &results() const { return m_results; }
    QTableWidget *table() const { return m_table; }

    /// Writes the CSV of the results to `path`; false, with the reason shown, when it cannot.
    bool saveCsv(const QString &path);

signals:
    /// The check has ended (or was stopped).
    void finished();
    /// "壊れたリンクを選択": the link list's rows whose links are broken.
    void selectRowsRequested(const std::vector<int> &rows);

private:
    void showResults(std::vector<LinkCheckResult> results);
    void stop();
    void chooseCsvFile();

    QTableWidget *m_table;
    QLabel *m_summary;
    QPushButton *m_saveCsv;
    QPushButton *m_selectBroken;
    std::vector<LinkCheckRequest> m_requests;
    std::vector<int> m_rows;
    std::vector<LinkCheckResult> m_results;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::thread m_thread;
    bool m_finished = true;
};

} // namespace linkgrab

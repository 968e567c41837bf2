// SPDX-License-Identifier: MIT
// The download queue as the main window uses it: the queue and its window made
// on first use, and the status-bar label that tells of failures.
#pragma once

#include "platform/browser/browsersession.h"
#include "platform/gui/handlerguard.h"
#include "platform/net/queue/downloadqueue.h"

#include <QObject>

#include <memory>
#include <vector>

class QLabel;
class QWidget;

namespace linkgrab {

class BrowserControl;
class DownloadQueueWindow;
class FolderOpener;

/// How the main window's queue is made; empty members get the real ones.
struct DownloadQueueSetup {
    DownloadQueueOptions options;
    std::shared_ptr<FolderOpener> folderOpener;
};

/// Owns the queue and its window, both made on first use. The queue's
/// settings are the program's settings (group "downloadQueue") where those
/// were ever written, else the store's.
class DownloadQueueSession final : public QObject {
    Q_OBJECT

public:
    /// The failure label is made a child of `labelParent`, hidden; the main
    /// window places it. The window's commands and the label's click run under `guard`.
    DownloadQueueSession(DownloadQueueSetup setup, QWidget *labelParent, HandlerGuard guard, QObject *parent = nullptr);
    ~DownloadQueueSession() override;

    /// "ダウンロード失敗 K 件": shown while the queue has failures that came since
    /// the queue window was last looked at. A click on it shows the window.
    QLabel *failureLabel() const { return m_failureLabel; }

    /// Adds the requests at the end of the queue (they start unless it is
    /// paused) and shows the window. Nothing happens for no requests.
    void add(const std::vector<QueueRequest> &requests);
    /// Shows the window over the other windows.
    void showWindow();
    /// At start-up: when a store of an earlier run exists, opens it, so its
    /// unfinished rows go on; shows the window when some row is still to do.
    void restore();

    /// The queue, made and opened now if it was not yet.
    DownloadQueue &queue();
    /// The window, made now if it was not yet (not shown).
    DownloadQueueWindow &window();
    bool hasQueue() const { return m_queue != nullptr; }

    /// The browser whose session the queue downloads in, while the setting
    /// "useSession" is on: its cookies (by the cookie rules for each request),
    /// its User-Agent, and the cookies responses set go back into it. Null:
    /// none. The browser must outlive this object or be detached first.
    void setBrowser(BrowserControl *browser);
    /// The session shared with the browser.
    BrowserSession &browserSession() { return m_browserSession; }

signals:
    /// The failure label was shown, hidden or given another text.
    void failureLabelChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void failuresChanged(int failed);
    void lookedAt();

    DownloadQueueSetup m_setup;
    HandlerGuard m_guard;
    QLabel *m_failureLabel;
    // Before the queue: its transfers end before the jar stops telling the browser.
    BrowserSession m_browserSession;
    std::unique_ptr<DownloadQueue> m_queue;
    std::unique_ptr<DownloadQueueWindow> m_window;
    /// Failures there were when the window was last looked at.
    int m_seenFailures = 0;
};

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The download queue as the main window uses it: the queue and its window made
// on first use, and the status-bar label that tells of failures.
#include "ui/downloadqueue/downloadqueuesession.h"

#include "ui/Unit1.h"
#include "ui/downloadqueue/downloadqueuewindow.h"
#include "ui/downloadqueue/folderopener.h"
#include "ui/downloadqueue/queuesettingsdialog.h"

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>

namespace linkgrab {

// Prepares only the label and the setup; neither queue nor window is made here, so a run that
// never uses the queue never opens its store through this constructor.
DownloadQueueSession::DownloadQueueSession(DownloadQueueSetup setup, QWidget *labelParent, HandlerGuard guard,
                                           QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_guard(std::move(guard))
    , m_failureLabel(new QLabel(labelParent))
{
    // Filled in here because window() dereferences the opener without a check.
    if (!m_setup.folderOpener)
        m_setup.folderOpener = std::make_shared<DesktopFolderOpener>();
    m_failureLabel->setObjectName(QStringLiteral("QueueFailureLabel"));
    m_failureLabel->setAlignment(Qt::AlignCenter);
    m_failureLabel->setFrameShape(QFrame::StyledPanel);
    m_failureLabel->setAutoFillBackground(true);
    m_failureLabel->setToolTip(
        QStringLiteral("ダウンロードキューに失敗があります。クリックするとウィンドウ「ダウンロード」を開きます"));
    m_failureLabel->setCursor(Qt::PointingHandCursor);
    // A plain QLabel has no click signal, so this object watches the label's events and
    // eventFilter() picks out the click.
    m_failureLabel->installEventFilter(this);
    m_failureLabel->hide();
}

bool DownloadQueueSession::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_failureLabel && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        m_guard.run([this] { showWindow(); });
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// The window goes before the queue it shows.
DownloadQueueSession::~DownloadQueueSession()
{
    m_window.reset();
    m_queue.reset();
}

// Setting m_queue before anything is connected or counted makes later calls return at once with
// the same queue.
DownloadQueue &DownloadQueueSession::queue()
{
    if (m_queue)
        return *m_queue;
    DownloadQueueOptions options = m_setup.options;
    // Cookies given in the setup win; otherwise the queue shares the browser session's.
    if (!options.cookies)
        options.cookies = m_browserSession.cookies();
    m_queue = std::make_unique<DownloadQueue>(options);
    // A store that will not open leaves a queue in memory: downloads still work.
    m_queue->open();
    // Applied after open(), so that settings the program has saved override those of the store.
    QSettings settings = programSettings();
    if (const std::optional<QueueSettings> chosen = readQueueSettings(settings))
        m_queue->setSettings(*chosen);
    connect(m_queue.get(), &DownloadQueue::failuresChanged, this, [this](int failed) { failuresChanged(failed); });
    // The signal was connected only after open(), so the count of failures already stored is
    // passed on by hand. With m_seenFailures still 0, a store holding 3 failed rows brings the
    // label up at once.
    failuresChanged(m_queue->summary().failed);
    return *m_queue;
}

DownloadQueueWindow &DownloadQueueSession::window()
{
    if (m_window)
        return *m_window;
    // The window needs a queue to show, so asking for the window also makes and opens the queue.
    m_window = std::make_unique<DownloadQueueWindow>(queue(), *m_setup.folderOpener, m_guard);
    connect(m_window.get(), &DownloadQueueWindow::lookedAt, this, [this] { lookedAt(); });
    // Saved in the program's settings, where queue() finds them in the next run.
    connect(m_window.get(), &DownloadQueueWindow::settingsChosen, this, [](const QueueSettings &chosen) {
        QSettings settings = programSettings();
        writeQueueSettings(settings, chosen);
    });
    return *m_window;
}

void DownloadQueueSession::add(const std::vector<QueueRequest> &requests)
{
    if (requests.empty())
        return;
    DownloadQueue &target = queue();
    // The browser's session is made now if it was not yet (the engine loads),
    // so that its agent and its cookies, those of earlier runs included, go along.
    if (target.settings().useSession)
        target.setSessionAgent(m_browserSession.startSession());
    // Comes after the agent is set, since requests may start as soon as they are added.
    target.add(requests);
    showWindow();
}

void DownloadQueueSession::setBrowser(BrowserControl *browser)
{
    m_browserSession.attach(browser);
}

void DownloadQueueSession::showWindow()
{
    DownloadQueueWindow &shown = window();
    shown.show();
    // show() alone would leave a window that is already open behind the others.
    shown.raise();
    shown.activateWindow();
}

void DownloadQueueSession::restore()
{
    const QString path =
        m_setup.options.databasePath.isEmpty() ? DownloadQueue::defaultDatabasePath() : m_setup.options.databasePath;
    // Looks for the file first, because queue() would open a store even where no earlier run had
    // left one.
    if (m_queue || !QFileInfo::exists(path))
        return;
    const DownloadQueue &restored = queue();
    const QueueSummary summary = restored.summary();
    if (summary.remaining > 0)
        showWindow();
}

// The label compares the total with the count last seen, but shows the total: with 2 seen and 5
// failed it reads 5. When the total drops below the seen count, say from 2 to 1, the seen count
// follows it down, so that the next failure, making 2 again, is announced.
void DownloadQueueSession::failuresChanged(int failed)
{
    const bool looking = m_window && m_window->isVisible() && m_window->isActiveWindow();
    if (looking || failed < m_seenFailures)
        m_seenFailures = failed;
    const bool shown = failed > m_seenFailures;
    const QString text = QStringLiteral("ダウンロード失敗 %1 件").arg(failed);
    // Leaves early when neither visibility nor the visible text would change, so the signal is not
    // sent for nothing; a differing text on a hidden label does not count.
    if (shown == m_failureLabel->isVisible() && (!shown || m_failureLabel->text() == text))
        return;
    m_failureLabel->setText(text);
    m_failureLabel->setVisible(shown);
    emit failureLabelChanged();
}

void DownloadQueueSession::lookedAt()
{
    // Takes the whole present total as seen, so the label stays away until the total rises above
    // it.
    m_seenFailures = m_queue ? m_queue->summary().failed : 0;
    if (!m_failureLabel->isVisible())
        return;
    m_failureLabel->hide();
    emit failureLabelChanged();
}

} // namespace linkgrab

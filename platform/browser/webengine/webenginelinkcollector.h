// SPDX-License-Identifier: MIT
// The collector of a rendered page's links on Qt WebEngine: a script in a
// world of its own in every frame, started and read by runJavaScript.
#pragma once

#include "platform/browser/renderedlinks.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <vector>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace linkgrab {

class WebEngineLinkCollector final : public RenderedLinkCollector {
    Q_OBJECT

public:
    /// The script world the collector runs in; the page's scripts run in another.
    static constexpr quint32 kWorldId = 177;

    /// `shownPage` gives the browser window's page while the window is shown
    /// (null otherwise); `profile` the profile pages of its own load with.
    WebEngineLinkCollector(std::function<QWebEnginePage *()> shownPage, std::function<QWebEngineProfile *()> profile,
                           QObject *parent = nullptr);
    ~WebEngineLinkCollector() override;

    void collect(const QUrl &address, const RenderedLinksOptions &options) override;
    void cancel() override;

    /// Puts the collector's script into `page`, for every frame of every
    /// document it loads from now on; nothing when it is there already.
    static void installScript(QWebEnginePage *page);

    /// The page of its own of the collection running, or null. Tests only.
    QWebEnginePage *ownPage() const;

private:
    class OwnPage;

    void start(QWebEnginePage *page);
    void poll();
    /// Ends the collection with the collector's result, as JSON.
    void finishWith(const QString &json);
    void finish(RenderedLinks links);
    void end();

    std::function<QWebEnginePage *()> m_shownPage;
    std::function<QWebEngineProfile *()> m_profile;
    RenderedLinksOptions m_options;
    quint64 m_run = 0;
    bool m_running = false;
    bool m_started = false;
    bool m_pollPending = false;
    bool m_loadFailed = false;
    QPointer<QWebEnginePage> m_page;
    QPointer<QWebEngineView> m_ownView;
    /// Own views of ended collections, on their way out.
    std::vector<QPointer<QWebEngineView>> m_retired;
    QTimer m_pollTimer;
    QTimer m_loadLimit;
    QTimer m_timeLimit;
};

} // namespace linkgrab

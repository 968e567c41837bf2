// SPDX-License-Identifier: MIT
#include "webenginelinkcollector.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>
#include <utility>

namespace linkgrab {

namespace {

const QString kScriptName = QStringLiteral("linkgrab-link-collector");

/// The collector's source with this process's secret in it: the mark of the
/// messages its copies in the frames send one another. It is drawn once and
/// never leaves the collector's world.
const QString &collectorSource()
{
    // Built on first use and kept for the life of the process, so each page gets the same secret.
    // When the resource cannot be opened the source stays empty, and installScript() then installs
    // nothing.
    static const QString source = [] {
        QFile file(QStringLiteral(":/linkgrab/linkcollector.js"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        QString secret;
        // Each draw gives up to 13 base-36 digits, so the secret has at most 52 characters, all
        // digits or lower-case letters: it can stand in a script string without escaping.
        for (int i = 0; i < 4; ++i)
            secret += QString::number(QRandomGenerator::system()->generate64(), 36);
        return QString::fromUtf8(file.readAll()).replace(QStringLiteral("@SECRET@"), secret);
    }();
    return source;
}

// The typeof guard makes the expression false, not an error, in a document that lacks the script;
// start() relies on that to tell the two cases apart. loadLimitMs is not passed on, because
// loading is timed on this side.
QString startCall(const RenderedLinksOptions &options)
{
    QJsonObject json;
    json.insert(QStringLiteral("scrollToEnd"), options.scrollToEnd);
    json.insert(QStringLiteral("timeLimitMs"), options.timeLimitMs);
    json.insert(QStringLiteral("maxLinks"), options.maxLinks);
    json.insert(QStringLiteral("maxElements"), options.maxElements);
    json.insert(QStringLiteral("maxDepth"), options.maxDepth);
    json.insert(QStringLiteral("maxFrames"), options.maxFrames);
    return QStringLiteral("typeof __linkgrabStart === 'function' && __linkgrabStart(%1)")
        .arg(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
}

// Malformed JSON yields an empty object, and a missing or mistyped field its default, so bad input
// ends in empty strings, empty lists or 0 and never in an exception.
RenderedLinks parsed(const QString &json)
{
    RenderedLinks result;
    const QJsonObject root = QJsonDocument::fromJson(json.toUtf8()).object();
    const QJsonArray links = root.value(QStringLiteral("links")).toArray();
    result.links.reserve(static_cast<std::size_t>(links.size()));
    // An address of the top frame's origin comes as its path.
    const QString origin = root.value(QStringLiteral("origin")).toString();
    for (const QJsonValue &value : links) {
        // An entry is an array of address, tag and text in that order: ["/a", "img", "Logo"]
        // becomes the origin followed by /a, with tag img and text Logo.
        const QJsonArray link = value.toArray();
        QString address = link.at(0).toString();
        if (address.startsWith(QLatin1Char('/')))
            address.prepend(origin);
        result.links.push_back({std::move(address), link.at(1).toString(), link.at(2).toString()});
    }
    for (const QJsonValue &limit : root.value(QStringLiteral("reasons")).toArray())
        result.limits.append(limit.toString());
    result.milliseconds = root.value(QStringLiteral("milliseconds")).toInt();
    return result;
}

} // namespace

/// A page of the collector's own: it reports no navigation to anyone, and
/// loads only what a browser page would.
class WebEngineLinkCollector::OwnPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        static const QStringList schemes = {QStringLiteral("http"),  QStringLiteral("https"), QStringLiteral("ftp"),
                                            QStringLiteral("about"), QStringLiteral("data"),  QStringLiteral("blob")};
        return schemes.contains(url.scheme(), Qt::CaseInsensitive);
    }

    /// Windows the page opens are not opened.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
};

// Both functions are asked anew in each collect(), and the profile only when a page of its own is
// needed, so constructing the collector does not create the profile.
WebEngineLinkCollector::WebEngineLinkCollector(std::function<QWebEnginePage *()> shownPage,
                                               std::function<QWebEngineProfile *()> profile, QObject *parent)
    : RenderedLinkCollector(parent)
    , m_shownPage(std::move(shownPage))
    , m_profile(std::move(profile))
{
    m_pollTimer.setInterval(40);
    m_loadLimit.setSingleShot(true);
    m_timeLimit.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &WebEngineLinkCollector::poll);
    connect(&m_loadLimit, &QTimer::timeout, this, [this] {
        // The page has not finished loading: collect what it has so far.
        m_loadFailed = true;
        if (m_page)
            start(m_page);
    });
    // The script is given timeLimitMs to end by itself and report what it found; this timer runs
    // 3000 ms longer and gives up with no links at all.
    connect(&m_timeLimit, &QTimer::timeout, this, [this] {
        // The page did not answer in time (a script that never stops, say).
        RenderedLinks links;
        links.limits.append(QStringLiteral("time"));
        if (m_loadFailed)
            links.limits.append(QStringLiteral("load"));
        finish(std::move(links));
    });
}

WebEngineLinkCollector::~WebEngineLinkCollector()
{
    // end() moves the current view to m_retired, so the loop below covers it too. Views whose
    // deferred deletion has already run are null there, and deleting null does nothing.
    end();
    // Its pages go now, before the profile they are on.
    for (const QPointer<QWebEngineView> &view : m_retired)
        delete view.data();
}

void WebEngineLinkCollector::installScript(QWebEnginePage *page)
{
    // The look-up by name keeps a second call on the same page from adding the script twice, which
    // matters for the window's page, since collect() comes here each time it uses it.
    if (!page || !page->scripts().find(kScriptName).isEmpty() || collectorSource().isEmpty())
        return;
    QWebEngineScript script;
    script.setName(kScriptName);
    script.setSourceCode(collectorSource());
    script.setWorldId(kWorldId);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setRunsOnSubFrames(true);
    page->scripts().insert(script);
}

QWebEnginePage *WebEngineLinkCollector::ownPage() const
{
    return m_ownView ? m_ownView->page() : nullptr;
}

void WebEngineLinkCollector::collect(const QUrl &address, const RenderedLinksOptions &options)
{
    end();
    ++m_run;
    m_running = true;
    m_options = options;
    // Covers loading and collecting together until start() sets it again: with the defaults 20000
    // + 15000 + 3000 = 38000 ms, then 18000 ms from the start of the collection.
    m_timeLimit.start(options.loadLimitMs + options.timeLimitMs + 3000);
    QWebEnginePage *shown = m_shownPage ? m_shownPage() : nullptr;
    if (shown && shown->url().matches(address, QUrl::StripTrailingSlash)) {
        installScript(shown);
        start(shown);
        return;
    }
    QWebEngineProfile *profile = m_profile ? m_profile() : nullptr;
    if (!profile) {
        RenderedLinks links;
        links.limits.append(QStringLiteral("load"));
        // Here finished() is emitted before collect() returns, so a receiver has to be connected
        // beforehand.
        finish(std::move(links));
        return;
    }
    // A view that is never shown on screen, so that the page is laid out
    // and runs as a visible one does: lazy content appears as it would.
    auto *view = new QWebEngineView;
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(1280, 900);
    // The view is the page's parent, so deleting the view in end() or the destructor takes the
    // page with it.
    auto *page = new OwnPage(profile, view);
    installScript(page);
    view->setPage(page);
    m_ownView = view;
    m_page = page;
    const quint64 run = m_run;
    connect(page, &QWebEnginePage::loadFinished, this, [this, run, page](bool ok) {
        // A page can finish loading again, or only after the load limit has already started the
        // collection; neither may start it twice or alter m_loadFailed.
        if (run != m_run || m_started)
            return;
        m_loadFailed = !ok;
        start(page);
    });
    view->show();
    m_loadLimit.start(options.loadLimitMs);
    page->load(address);
}

// Reached from collect(), loadFinished or the load limit, whichever comes first; m_started turns
// the later ones away.
void WebEngineLinkCollector::start(QWebEnginePage *page)
{
    if (!m_running || m_started || !page)
        return;
    m_started = true;
    m_loadLimit.stop();
    m_page = page;
    m_timeLimit.start(m_options.timeLimitMs + 3000);
    const quint64 run = m_run;
    const QString call = startCall(m_options);
    const QPointer<WebEngineLinkCollector> self(this);
    // The answer comes later, when the collector may be gone or on another run, hence the guarded
    // pointer and the run number. A string is a finished result, true means the collection is
    // under way, and false that the script is not in the document.
    page->runJavaScript(call, kWorldId, [self, run, call](const QVariant &started) {
        if (!self || run != self->m_run || !self->m_page)
            return;
        if (started.typeId() == QMetaType::QString) {
            self->finishWith(started.toString());
            return;
        }
        if (!started.toBool()) {
            // The document was there before the script: put it in now, this frame only.
            self->m_page->runJavaScript(collectorSource() + QLatin1Char('\n') + call, kWorldId);
        }
        self->m_pollTimer.start();
    });
}

void WebEngineLinkCollector::poll()
{
    // One question at a time: if an answer takes 100 ms, the ticks at 40 and 80 ms are skipped and
    // the one at 120 ms asks again.
    if (m_pollPending || !m_page)
        return;
    m_pollPending = true;
    const quint64 run = m_run;
    const QPointer<WebEngineLinkCollector> self(this);
    m_page->runJavaScript(QStringLiteral("typeof __linkgrabResult === 'function' ? __linkgrabResult() : ''"), kWorldId,
                          [self, run](const QVariant &result) {
                              // An answer to an earlier run must leave before the next line, as
                              // m_pollPending belongs to the new run by then.
                              if (!self || run != self->m_run)
                                  return;
                              self->m_pollPending = false;
                              const QString json = result.toString();
                              // Empty means not ready yet; the timer keeps asking.
                              if (!json.isEmpty())
                                  self->finishWith(json);
                          });
}

void WebEngineLinkCollector::finishWith(const QString &json)
{
    RenderedLinks links = parsed(json);
    // Has to be read before finish(), whose end() resets the flag.
    if (m_loadFailed)
        links.limits.append(QStringLiteral("load"));
    finish(std::move(links));
}

void WebEngineLinkCollector::finish(RenderedLinks links)
{
    if (!m_running)
        return;
    // The state is reset before the signal goes out, so a slot may call collect() at once without
    // its new run being wiped afterwards.
    end();
    Q_EMIT finished(links);
}

void WebEngineLinkCollector::cancel()
{
    end();
}

void WebEngineLinkCollector::end()
{
    // The new number makes every script answer and load signal still on its way count as stale.
    // Calling this with nothing running is harmless.
    ++m_run;
    m_running = false;
    m_started = false;
    m_pollPending = false;
    m_loadFailed = false;
    m_pollTimer.stop();
    m_loadLimit.stop();
    m_timeLimit.stop();
    m_page = nullptr;
    // Later: this may run inside a call of its page.
    if (m_ownView) {
        m_ownView->deleteLater();
        m_retired.push_back(m_ownView);
    }
    // Drops the views deleted since the last run, so the list does not grow with each collection.
    m_retired.erase(std::remove(m_retired.begin(), m_retired.end(), nullptr), m_retired.end());
    m_ownView = nullptr;
}

} // namespace linkgrab

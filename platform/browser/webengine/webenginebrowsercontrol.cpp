// SPDX-License-Identifier: MIT
#include "webenginebrowsercontrol.h"

#include "webenginelinkcollector.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkCookie>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWidget>

#include <atomic>

namespace linkgrab {

namespace {

/// The schemes the browser window navigates to: pages (http, https, ftp), the
/// engine's own blank and frame documents (about:), and documents a page
/// builds itself (data:, blob:), which frames use. Anything else would be
/// handed to another program or open local files.
bool isBrowserScheme(const QUrl &url)
{
    static const QStringList schemes = {QStringLiteral("http"),  QStringLiteral("https"), QStringLiteral("ftp"),
                                        QStringLiteral("about"), QStringLiteral("data"),  QStringLiteral("blob")};
    return schemes.contains(url.scheme(), Qt::CaseInsensitive);
}

SessionCookie sessionCookie(const QNetworkCookie &cookie)
{
    SessionCookie made;
    made.name = cookie.name().toStdString();
    made.value = cookie.value().toStdString();
    QString domain = cookie.domain();
    // The store names a domain cookie's domain with a leading dot, a host's without.
    made.hostOnly = !domain.startsWith(QLatin1Char('.'));
    if (!made.hostOnly)
        domain.remove(0, 1);
    made.domain = domain.toStdString();
    made.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    made.secure = cookie.isSecure();
    made.httpOnly = cookie.isHttpOnly();
    made.expires = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
    return made;
}

/// The cookie as the store takes it, and the origin it comes from: a host's
/// cookie has no domain attribute and the host as its origin.
std::pair<QNetworkCookie, QUrl> storeCookie(const SessionCookie &cookie)
{
    QNetworkCookie made(QByteArray::fromStdString(cookie.name), QByteArray::fromStdString(cookie.value));
    const QString domain = QString::fromStdString(cookie.domain);
    if (!cookie.hostOnly)
        made.setDomain(QLatin1Char('.') + domain);
    made.setPath(QString::fromStdString(cookie.path));
    made.setSecure(cookie.secure);
    made.setHttpOnly(cookie.httpOnly);
    if (cookie.expires != 0)
        made.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.expires, Qt::UTC));
    QUrl origin;
    origin.setScheme(cookie.secure ? QStringLiteral("https") : QStringLiteral("http"));
    origin.setHost(domain);
    origin.setPath(QStringLiteral("/"));
    return {made, origin};
}

} // namespace

class WebEngineBrowserControl::Page final : public QWebEnginePage {
public:
    Page(QWebEngineProfile *profile, WebEngineBrowserControl &control, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_control(control)
    {
    }

protected:
    /// A navigation to an address of another scheme is refused before it is
    /// reported: it would be handed to another program, or is not a page.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (!isBrowserScheme(url))
            return false;
        emit m_control.beforeNavigate(url);
        return true;
    }

private:
    WebEngineBrowserControl &m_control;
};

/// Offline, blocks every request that would need the network: only about: and
/// data: addresses, which need none, go through.
class WebEngineBrowserControl::OfflineInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    void setOffline(bool offline) { m_offline = offline; }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (!m_offline)
            return;
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String("about") && scheme != QLatin1String("data"))
            info.block(true);
    }

private:
    std::atomic<bool> m_offline = false;
};

WebEngineBrowserControl::WebEngineBrowserControl(WebEngineBrowserOptions options)
    : m_options(std::move(options))
    , m_container(makeBrowserContainer())
{
}

WebEngineBrowserControl::~WebEngineBrowserControl()
{
    // The profile must outlive every page, so the view (and its page) goes
    // first even where the container is a parent's to delete.
    m_collector.reset();
    delete m_view;
    m_sessionPage.reset();
    deleteUnembedded(m_container);
    m_profile.reset();
    m_interceptor.reset();
}

QWidget *WebEngineBrowserControl::widget()
{
    return m_container;
}

QWebEngineView *WebEngineBrowserControl::view() const
{
    return m_view;
}

QWebEngineProfile *WebEngineBrowserControl::profile() const
{
    return m_profile.get();
}

QWebEngineProfile *WebEngineBrowserControl::ensureProfile()
{
    if (m_profile)
        return m_profile.get();
    m_interceptor = std::make_unique<OfflineInterceptor>();
    m_interceptor->setOffline(m_offline);
    if (m_options.storageName.isEmpty()) {
        // Off the record: nothing kept on disk between runs.
        m_profile = std::make_unique<QWebEngineProfile>();
    } else {
        // Cookies and cache kept under the program's data folder, so a login
        // lasts as long as the site lets it, across restarts.
        m_profile = std::make_unique<QWebEngineProfile>(m_options.storageName);
        const QString folder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(m_options.storageName);
        m_profile->setPersistentStoragePath(folder);
        m_profile->setCachePath(QDir(folder).filePath(QStringLiteral("cache")));
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        m_profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    }
    // An address of a scheme the engine cannot load itself is never passed
    // to the desktop, which would start whatever program claims the scheme.
    m_profile->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    QWebEngineCookieStore *store = m_profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie &cookie) { emit cookieAdded(sessionCookie(cookie)); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie &cookie) { emit cookieRemoved(sessionCookie(cookie)); });
    return m_profile.get();
}

void WebEngineBrowserControl::startSession()
{
    QWebEngineProfile *profile = ensureProfile();
    // The store reads the cookies of earlier runs only once the profile's
    // network side is up, which a first page brings about: a blank page, off
    // screen and never shown, does that without a view.
    if (!m_view && !m_sessionPage) {
        m_sessionPage = std::make_unique<QWebEnginePage>(profile);
        loadCookiesAfterFirstLoad(m_sessionPage.get());
        m_sessionPage->load(QUrl(QStringLiteral("about:blank")));
    }
}

void WebEngineBrowserControl::loadCookiesAfterFirstLoad(QWebEnginePage *page)
{
    // Asked for before the profile's network side is up, the store never
    // answers: the cookies of earlier runs are asked for once a page has loaded.
    connect(page, &QWebEnginePage::loadFinished, this, [this] {
        if (m_cookiesLoaded || !m_profile)
            return;
        m_cookiesLoaded = true;
        m_profile->cookieStore()->loadAllCookies();
    });
}

QByteArray WebEngineBrowserControl::userAgent() const
{
    return m_profile ? m_profile->httpUserAgent().toUtf8() : QByteArray();
}

void WebEngineBrowserControl::setCookie(const SessionCookie &cookie)
{
    if (!m_profile)
        return;
    const auto [made, origin] = storeCookie(cookie);
    m_profile->cookieStore()->setCookie(made, origin);
}

void WebEngineBrowserControl::deleteCookie(const SessionCookie &cookie)
{
    if (!m_profile)
        return;
    const auto [made, origin] = storeCookie(cookie);
    m_profile->cookieStore()->deleteCookie(made, origin);
}

void WebEngineBrowserControl::clearSession()
{
    QWebEngineProfile *profile = ensureProfile();
    profile->cookieStore()->deleteAllCookies();
    profile->clearHttpCache();
}

QWebEngineView *WebEngineBrowserControl::ensureView()
{
    if (m_view)
        return m_view;
    if (!m_container)
        throw BrowserError("ブラウザの表示先がありません");
    auto *view = new QWebEngineView(m_container);
    view->setObjectName(QStringLiteral("WebBrowser1View"));
    auto *page = new Page(ensureProfile(), *this, view);
    // Offline concerns the window's page alone: the pages of the link
    // collector, on the same profile, load while the window is hidden.
    page->setUrlRequestInterceptor(m_interceptor.get());
    // Passive until a collection starts: it only waits to be asked.
    WebEngineLinkCollector::installScript(page);
    view->setPage(page);
    loadCookiesAfterFirstLoad(page);
    m_container->layout()->addWidget(view);
    m_view = view;
    return view;
}

RenderedLinkCollector *WebEngineBrowserControl::linkCollector()
{
    if (!m_collector) {
        m_collector = std::make_unique<WebEngineLinkCollector>(
            [this]() -> QWebEnginePage * { return m_view && m_view->isVisible() ? m_view->page() : nullptr; },
            [this] { return ensureProfile(); });
    }
    return m_collector.get();
}

void WebEngineBrowserControl::load(const QUrl &url)
{
    if (!url.isValid())
        throw BrowserError("アドレスが正しくありません: " + url.toString().toStdString());
    ensureView()->load(url);
}

void WebEngineBrowserControl::navigate(const Text &address)
{
    load(browserUrl(address));
}

void WebEngineBrowserControl::goHome()
{
    load(m_options.homePage);
}

void WebEngineBrowserControl::stop()
{
    // Before the first navigation nothing can be under way.
    if (m_view)
        m_view->stop();
}

void WebEngineBrowserControl::setOffline(bool offline)
{
    m_offline = offline;
    if (m_interceptor)
        m_interceptor->setOffline(offline);
}

} // namespace linkgrab

/// The factory LazyBrowserControl looks up. No exception leaves it.
extern "C" Q_DECL_EXPORT linkgrab::BrowserControl *
linkgrab_make_webengine_browser_control(const linkgrab::WebEngineBrowserOptions *options)
{
    try {
        return new linkgrab::WebEngineBrowserControl(options ? *options : linkgrab::WebEngineBrowserOptions{});
    } catch (...) {
        return nullptr;
    }
}

// SPDX-License-Identifier: MIT
#include "webenginebrowsercontrol.h"

#include "webenginelinkcollector.h"

#include <QVBoxLayout>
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
    m_container->layout()->addWidget(view);
    m_view = view;
    return view;
}

QWebEngineProfile *WebEngineBrowserControl::ensureProfile()
{
    if (!m_profile) {
        m_interceptor = std::make_unique<OfflineInterceptor>();
        m_interceptor->setOffline(m_offline);
        // No storage name: off the record, nothing kept on disk between runs.
        m_profile = std::make_unique<QWebEngineProfile>();
        // An address of a scheme the engine cannot load itself is never passed
        // to the desktop, which would start whatever program claims the scheme.
        m_profile->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    }
    return m_profile.get();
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

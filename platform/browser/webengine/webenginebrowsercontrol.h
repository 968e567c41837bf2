// SPDX-License-Identifier: MIT
// The real browser control, on Qt WebEngine. It lives in the library
// linkgrab_webengine, which the program loads only when the browser is first
// used (see LazyBrowserControl); tests may link it and use it directly.
#pragma once

#include "platform/browser/browsercontrol.h"

#include <QPointer>

#include <memory>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace linkgrab {

class WebEngineLinkCollector;

/// The real control, on Qt WebEngine. The web view, its page and the profile
/// (kept on disk under its storage name, or off the record) are made on the
/// first navigation or startSession(), not before: the engine costs time and
/// memory that a program never showing the browser should not pay.
class WebEngineBrowserControl final : public BrowserControl {
    Q_OBJECT

public:
    explicit WebEngineBrowserControl(WebEngineBrowserOptions options = {});
    ~WebEngineBrowserControl() override;

    QWidget *widget() override;
    void navigate(const Text &address) override;
    void goHome() override;
    void stop() override;
    void setOffline(bool offline) override;
    void startSession() override;
    QByteArray userAgent() const override;
    void setCookie(const SessionCookie &cookie) override;
    void deleteCookie(const SessionCookie &cookie) override;
    void clearSession() override;
    /// Made on first use; it collects from the view's page while the view is
    /// shown, else from pages of its own on the view's profile.
    RenderedLinkCollector *linkCollector() override;

    /// The web view, or null before the first navigation.
    QWebEngineView *view() const;
    /// The profile, or null before the first navigation or startSession().
    QWebEngineProfile *profile() const;

private:
    class Page;
    class OfflineInterceptor;

    void load(const QUrl &url);
    QWebEngineView *ensureView();
    QWebEngineProfile *ensureProfile();
    void loadCookiesAfterFirstLoad(QWebEnginePage *page);

    WebEngineBrowserOptions m_options;
    bool m_offline = false;
    QPointer<QWidget> m_container;
    QPointer<QWebEngineView> m_view;
    // The profile goes before its interceptor; pages go before the profile.
    std::unique_ptr<OfflineInterceptor> m_interceptor;
    std::unique_ptr<QWebEngineProfile> m_profile;
    /// The page that starts the session before there is a view.
    std::unique_ptr<QWebEnginePage> m_sessionPage;
    bool m_cookiesLoaded = false;
    // Goes before the profile: its pages are on it.
    std::unique_ptr<WebEngineLinkCollector> m_collector;
};

} // namespace linkgrab

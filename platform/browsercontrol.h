// SPDX-License-Identifier: MIT
// The embedded web browser: navigate, go home, stop, work offline, and a
// notification before every navigation of the page or of a frame in it.
#pragma once

#include "core/text.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <stdexcept>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace linkgrab {

/// The address as the browser gets it: spaces and bytes of 0x80 and above are
/// percent-encoded, as for a download; every other byte stays as it is.
QUrl browserUrl(const Text &address);

/// The address the browser reports, as text: its fully encoded ASCII form, so
/// an address fetched with bytes of 0x80 and above reads percent-encoded (as it
/// was sent), never as the code-page bytes the address box may hold. Encoded
/// letters, digits and "-._~" read decoded, as the same address. An invalid
/// address gives an empty text.
Text browserUrlText(const QUrl &url);

/// A failure the browser control reports for one of its operations.
class BrowserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BrowserControl : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~BrowserControl() override = default;

    /// The widget to embed; its owner may take it over as a child.
    virtual QWidget *widget() = 0;
    /// Starts the navigation to `address` and returns; beforeNavigate may come first.
    virtual void navigate(const Text &address) = 0;
    /// Starts the navigation to the home page.
    virtual void goHome() = 0;
    /// Ends any navigation and download under way.
    virtual void stop() = 0;
    /// Offline, no network request leaves the control; online, pages load as usual.
    virtual void setOffline(bool offline) = 0;

signals:
    /// Before each navigation of the page or of any frame in it, those started
    /// by navigate() and goHome() included. The navigation always goes on.
    void beforeNavigate(const QUrl &url);
};

struct WebEngineBrowserOptions {
    /// Blank by default: the control has no settings of its own to name a home
    /// page, and a blank one loads nothing and feeds nothing into the history.
    QUrl homePage = QUrl(QStringLiteral("about:blank"));
};

/// The real control, on Qt WebEngine. The web view, its page and an
/// off-the-record profile are made on the first navigation, not before: the
/// engine costs time and memory that a program never showing the browser
/// should not pay.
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

    /// The web view, or null before the first navigation.
    QWebEngineView *view() const;

private:
    class Page;
    class OfflineInterceptor;

    void load(const QUrl &url);
    QWebEngineView *ensureView();

    WebEngineBrowserOptions m_options;
    bool m_offline = false;
    QPointer<QWidget> m_container;
    QPointer<QWebEngineView> m_view;
    // The profile goes before its interceptor; pages go before the profile.
    std::unique_ptr<OfflineInterceptor> m_interceptor;
    std::unique_ptr<QWebEngineProfile> m_profile;
};

} // namespace linkgrab

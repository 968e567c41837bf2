// SPDX-License-Identifier: MIT
// The embedded web browser: navigate, go home, stop, work offline, and a
// notification before every navigation of the page or of a frame in it.
#pragma once

#include "core/text/text.h"
#include "platform/net/sessioncookies.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <stdexcept>

class QWidget;

namespace linkgrab {

class RenderedLinkCollector;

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

    /// The widget to embed. Whoever makes it a child owns it, as Qt parents
    /// do; until then, and if nobody does, the control deletes it.
    virtual QWidget *widget() = 0;
    /// Starts the navigation to `address` and returns; beforeNavigate may come first.
    virtual void navigate(const Text &address) = 0;
    /// Starts the navigation to the home page.
    virtual void goHome() = 0;
    /// Ends any navigation and download under way.
    virtual void stop() = 0;
    /// Offline, no network request leaves the control; online, pages load as usual.
    virtual void setOffline(bool offline) = 0;
    /// The collector of the links of rendered pages, which the control owns,
    /// or null where the control has none. Throws BrowserError where it
    /// should have one and cannot make it.
    virtual RenderedLinkCollector *linkCollector() { return nullptr; }

    /// Makes the browser's profile now if it is not yet, without a page: its
    /// cookies are then told through cookieAdded(). The default has no session.
    virtual void startSession() {}
    /// The User-Agent the browser sends; empty before startSession() or
    /// without a session.
    virtual QByteArray userAgent() const { return {}; }
    /// Puts `cookie` into the session, as if a page of its domain had set it;
    /// nothing without a session.
    virtual void setCookie(const SessionCookie &cookie) { Q_UNUSED(cookie); }
    /// Takes `cookie` out of the session; nothing without a session.
    virtual void deleteCookie(const SessionCookie &cookie) { Q_UNUSED(cookie); }
    /// Removes every cookie and the cache of the session; cookieRemoved()
    /// tells each cookie that goes. Nothing without a session.
    virtual void clearSession() {}

signals:
    /// Before each navigation of the page or of any frame in it, those started
    /// by navigate() and goHome() included. The navigation always goes on.
    void beforeNavigate(const QUrl &url);
    /// A cookie came into the session (from a page, or from the store of an
    /// earlier run when the session starts), or changed.
    void cookieAdded(const linkgrab::SessionCookie &cookie);
    /// A cookie left the session.
    void cookieRemoved(const linkgrab::SessionCookie &cookie);
};

/// The widget a control gives out to embed: empty, named "WebBrowser1", with a
/// margin-less layout for the view. Deleted by its parent, or by
/// deleteUnembedded() while it has none.
QWidget *makeBrowserContainer();
/// Deletes `container` when it has no parent; a parent owns it otherwise.
void deleteUnembedded(QWidget *container);

struct WebEngineBrowserOptions {
    /// Blank by default: the control has no settings of its own to name a home
    /// page, and a blank one loads nothing and feeds nothing into the history.
    QUrl homePage = QUrl(QStringLiteral("about:blank"));
    /// The profile's name: its cookies and cache are kept on disk under
    /// QStandardPaths::AppDataLocation and come back on the next start. Empty:
    /// an off-the-record profile, nothing kept.
    QString storageName = QStringLiteral("browser");
};

/// The folder, an absolute path, that holds the engine's library: for a program
/// run from the build tree the build's folder of it, else lib/linkgrab of the
/// program's install, found from the program's own folder. Needs the
/// application object.
QString webEngineLibraryFolder();

/// The default control: the web engine lives in a library of its own, loaded
/// on the first navigation, so that a program never showing the browser does
/// not load it at all. Until then the control holds an empty widget and keeps
/// the offline state for the engine; stop() does nothing, as nothing can be
/// under way. After the load every call goes to the engine's control, whose
/// widget fills this one's and whose beforeNavigate comes out of this one.
class LazyBrowserControl final : public BrowserControl {
    Q_OBJECT

public:
    /// The engine library's file name, looked for in webEngineLibraryFolder().
    static const char *const kDefaultLibrary;

    /// `library` is a path, or a file name (no "/") of webEngineLibraryFolder();
    /// it is never searched for along the library path.
    explicit LazyBrowserControl(QString library = QString::fromLatin1(kDefaultLibrary),
                                WebEngineBrowserOptions options = {});
    ~LazyBrowserControl() override;

    QWidget *widget() override;
    /// Loads the engine first if it is not yet; throws BrowserError if it can't.
    void navigate(const Text &address) override;
    /// Loads the engine first if it is not yet; throws BrowserError if it can't.
    void goHome() override;
    void stop() override;
    void setOffline(bool offline) override;
    /// Loads the engine first if it is not yet; throws BrowserError if it can't.
    void startSession() override;
    QByteArray userAgent() const override;
    void setCookie(const SessionCookie &cookie) override;
    void deleteCookie(const SessionCookie &cookie) override;
    /// Loads the engine first if it is not yet (the store of an earlier run
    /// is cleared too); throws BrowserError if it can't.
    void clearSession() override;
    /// Loads the engine first if it is not yet (no navigation); throws BrowserError if it can't.
    RenderedLinkCollector *linkCollector() override;

    /// The engine's control, or null before the first navigation (or after a failed load).
    BrowserControl *engine() const;

private:
    BrowserControl &loadEngine();

    QString m_library;
    WebEngineBrowserOptions m_options;
    bool m_offline = false;
    QPointer<QWidget> m_container;
    std::unique_ptr<BrowserControl> m_engine;
};

/// The engine library's factory, looked up by this name: a new control, owned
/// by the caller, or null (it throws nothing across the boundary).
using MakeWebEngineBrowserControl = BrowserControl *(*)(const WebEngineBrowserOptions *options);
inline constexpr char kMakeWebEngineBrowserControl[] = "linkgrab_make_webengine_browser_control";

} // namespace linkgrab

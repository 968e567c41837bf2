// SPDX-License-Identifier: MIT
// One session for the browser and the downloads: the browser's cookies kept in
// a jar the transfer threads read, and the cookies transfers were given put back.
//
// Does:    follows the browser's cookieAdded/cookieRemoved into the jar; cookies a transfer's
//          responses set or deleted go to the browser's profile on this object's thread.
// Threads: made and used on the GUI thread; the jar is read and written from any thread.
#pragma once

#include "platform/net/sessioncookies.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace linkgrab {

class BrowserControl;

class BrowserSession final : public QObject {
    Q_OBJECT

public:
    explicit BrowserSession(QObject *parent = nullptr);
    /// Stops handing cookies to the browser. The transfers that use the jar
    /// must have ended before (a queue that holds it goes first).
    ~BrowserSession() override;
    BrowserSession(const BrowserSession &) = delete;
    BrowserSession &operator=(const BrowserSession &) = delete;

    /// The jar, for the transfers.
    const std::shared_ptr<SessionCookies> &cookies() const { return m_cookies; }

    /// Follows `browser`'s cookies from now on (null: none); the jar keeps
    /// what it has. The browser must outlive this object or be detached first.
    void attach(BrowserControl *browser);
    BrowserControl *browser() const;

    /// Makes the browser's session now if it is not yet (its stored cookies
    /// then come in as the store reads them) and returns its User-Agent; empty
    /// without a browser, or when its engine cannot be loaded.
    QByteArray startSession();

    /// Removes every cookie and the cache of the browser's session, and every
    /// cookie of the jar. Throws what the browser throws when its engine cannot load.
    void clear();

private:
    std::shared_ptr<SessionCookies> m_cookies = std::make_shared<SessionCookies>();
    QPointer<BrowserControl> m_browser;
};

} // namespace linkgrab

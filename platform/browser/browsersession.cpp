// SPDX-License-Identifier: MIT
// The browser's cookies in a jar for the transfers, and back.
#include "platform/browser/browsersession.h"

#include "platform/browser/browsercontrol.h"

namespace linkgrab {

BrowserSession::BrowserSession(QObject *parent)
    : QObject(parent)
{
    // Called on a transfer thread: the browser is told on this one's (a call
    // still queued when this object goes is dropped with it).
    m_cookies->setResponseCallback([this](const SessionCookie &cookie, bool removed) {
        QMetaObject::invokeMethod(
            this,
            [this, cookie, removed] {
                if (!m_browser)
                    return;
                if (removed)
                    m_browser->deleteCookie(cookie);
                else
                    m_browser->setCookie(cookie);
            },
            Qt::QueuedConnection);
    });
}

BrowserSession::~BrowserSession()
{
    m_cookies->setResponseCallback(nullptr);
}

void BrowserSession::attach(BrowserControl *browser)
{
    if (m_browser)
        disconnect(m_browser, nullptr, this, nullptr);
    m_browser = browser;
    if (!browser)
        return;
    connect(browser, &BrowserControl::cookieAdded, this,
            [this](const SessionCookie &cookie) { m_cookies->add(cookie); });
    connect(browser, &BrowserControl::cookieRemoved, this,
            [this](const SessionCookie &cookie) { m_cookies->remove(cookie); });
}

BrowserControl *BrowserSession::browser() const
{
    return m_browser;
}

QByteArray BrowserSession::startSession()
{
    if (!m_browser)
        return {};
    try {
        m_browser->startSession();
    } catch (const BrowserError &) {
        // Without the engine the downloads go on with their own agent and no cookies.
        return {};
    }
    return m_browser->userAgent();
}

void BrowserSession::clear()
{
    if (m_browser)
        m_browser->clearSession();
    m_cookies->clear();
}

} // namespace linkgrab

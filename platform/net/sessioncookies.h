// SPDX-License-Identifier: MIT
// The browser session's cookies, kept for transfers on other threads.
//
// Does:    holds the cookies the browser's profile has (told one by one as they are added and
//          removed), gives them out as Netscape cookie-file lines for libcurl's cookie engine,
//          and takes back the cookies a response set, to be handed to the browser's profile.
// Threads: every member may be called from any thread (one mutex); the response callback runs
//          on the thread that calls takeResponseCookies().
// Cost:    a map lookup per change; cookieLines() copies every cookie.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace linkgrab {

/// One cookie as the browser's store has it.
struct SessionCookie {
    std::string name;
    std::string value;
    /// Without a leading dot: the host (host-only) or the domain.
    std::string domain;
    /// True: sent to `domain` only; false: to `domain` and every host under it.
    bool hostOnly = true;
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    /// Seconds since the epoch (UTC); 0: a session cookie, kept until the browser ends.
    std::int64_t expires = 0;

    /// Domain, path and name: a cookie of the same key replaces another.
    std::tuple<std::string, std::string, std::string> key() const { return {domain, path, name}; }
    bool operator==(const SessionCookie &) const = default;
};

/// The cookie as a line of a Netscape cookie file, as libcurl's
/// CURLOPT_COOKIELIST takes it: "#HttpOnly_" before the domain of an HttpOnly
/// cookie, "." before a domain cookie's domain. Tabs, line breaks and NUL in a
/// field would break the line: such a cookie gives nothing.
std::optional<std::string> netscapeCookieLine(const SessionCookie &cookie);

/// The cookie of a line as libcurl's CURLINFO_COOKIELIST gives it; nothing for
/// a line that is not seven tab-separated fields.
std::optional<SessionCookie> parseNetscapeCookieLine(std::string_view line);

/// The session's cookie jar.
class SessionCookies {
public:
    /// Adds `cookie`, replacing one of the same domain, path and name.
    void add(const SessionCookie &cookie);
    /// Removes the cookie of `cookie`'s domain, path and name, if there is one.
    void remove(const SessionCookie &cookie);
    /// Removes every cookie.
    void clear();
    /// Every cookie, in key order.
    std::vector<SessionCookie> cookies() const;
    /// Every cookie that is not expired at `now` (seconds since the epoch), as
    /// Netscape lines. libcurl's cookie engine then picks, for each request,
    /// those the cookie rules send to its address.
    std::vector<std::string> cookieLines(std::int64_t now) const;

    /// Called, for each cookie a response set or changed, with the cookie; and
    /// for each it deleted (an expiry in the past) with `removed` true. Null: none.
    using ResponseCallback = std::function<void(const SessionCookie &cookie, bool removed)>;
    void setResponseCallback(ResponseCallback callback);

    /// Compares the lines a transfer was given (`sent`) with those its cookie
    /// engine holds after it (`after`): cookies new or changed are added to the
    /// jar and told to the callback; cookies gone, or expired at `now` (seconds
    /// since the epoch; libcurl keeps a cookie a response expired until it
    /// would send it), are removed and told as removed.
    void takeResponseCookies(const std::vector<std::string> &sent, const std::vector<std::string> &after,
                             std::int64_t now);

private:
    mutable std::mutex m_mutex;
    std::map<std::tuple<std::string, std::string, std::string>, SessionCookie> m_cookies;
    ResponseCallback m_callback;
};

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The browser session's cookie jar and its Netscape cookie-file lines.
#include "platform/net/sessioncookies.h"

#include <charconv>
#include <set>

namespace linkgrab {

namespace {

// Turns cookies into Netscape cookie-file lines and back, and keeps a mutex-guarded map of them
// keyed by domain, path and name. cookieLines() gives a transfer its lines; afterwards
// takeResponseCookies() compares those same lines with the ones the transfer ended with, applies
// the differences to the map and reports them to the callback. Both directions go through the same
// two line functions, so what one writes the other must be able to read.
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

bool fitsInLine(std::string_view field)
{
    // The explicit length 4 keeps the NUL in the searched set; without it the view would end at
    // that NUL and only tab, CR and LF would be found.
    return field.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos;
}

bool isTrue(std::string_view field)
{
    // Exact match: "true" or "1" counts as false.
    return field == "TRUE";
}

} // namespace

std::optional<std::string> netscapeCookieLine(const SessionCookie &cookie)
{
    if (cookie.domain.empty() || cookie.name.empty())
        return std::nullopt;
    for (const std::string *field : {&cookie.name, &cookie.value, &cookie.domain, &cookie.path}) {
        if (!fitsInLine(*field))
            return std::nullopt;
    }
    std::string line;
    // 48 covers the fixed parts, at most 47 bytes: the prefix 10, a dot with "\tTRUE\t" or
    // "\tFALSE\t" alone 7, the secure field with its tabs 7, a 64-bit number 20, two tabs, and "/"
    // for an empty path.
    line.reserve(cookie.domain.size() + cookie.path.size() + cookie.name.size() + cookie.value.size() + 48);
    if (cookie.httpOnly)
        line += kHttpOnlyPrefix;
    if (!cookie.hostOnly)
        line += '.';
    line += cookie.domain;
    line += cookie.hostOnly ? "\tFALSE\t" : "\tTRUE\t";
    line += cookie.path.empty() ? std::string("/") : cookie.path;
    line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += std::to_string(cookie.expires);
    line += '\t';
    line += cookie.name;
    line += '\t';
    line += cookie.value;
    return line;
}

std::optional<SessionCookie> parseNetscapeCookieLine(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // Cuts six fields at tabs; the seventh, the value, is the rest of the line, so it may be
    // empty.
    while (fields.size() < 6) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos)
            return std::nullopt;
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    SessionCookie cookie;
    std::string_view domain = fields[0];
    // Must be tested before the plain '#', since an HttpOnly line starts with '#' too and would be
    // dropped as a comment.
    if (domain.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix) {
        cookie.httpOnly = true;
        domain.remove_prefix(kHttpOnlyPrefix.size());
    } else if (!domain.empty() && domain.front() == '#') {
        return std::nullopt; // a comment
    }
    cookie.hostOnly = !isTrue(fields[1]);
    // The flag field alone decides hostOnly; the dot is dropped either way, so that key() is the
    // same with or without it.
    if (!domain.empty() && domain.front() == '.')
        domain.remove_prefix(1);
    if (domain.empty() || fields[5].empty())
        return std::nullopt;
    cookie.domain = std::string(domain);
    cookie.path = fields[2].empty() ? std::string("/") : std::string(fields[2]);
    cookie.secure = isTrue(fields[3]);
    const std::string_view expires = fields[4];
    // Only the error code is checked: text that does not start with a number, or one that
    // overflows, gives 0, a session cookie.
    if (std::from_chars(expires.data(), expires.data() + expires.size(), cookie.expires).ec != std::errc())
        cookie.expires = 0;
    cookie.name = std::string(fields[5]);
    cookie.value = std::string(fields[6]);
    return cookie;
}

void SessionCookies::add(const SessionCookie &cookie)
{
    const std::lock_guard lock(m_mutex);
    // A plain insert would keep the old cookie when the key is already there.
    m_cookies.insert_or_assign(cookie.key(), cookie);
}

void SessionCookies::remove(const SessionCookie &cookie)
{
    const std::lock_guard lock(m_mutex);
    // Only the key counts: the value and expiry need not match, and an absent key changes nothing.
    m_cookies.erase(cookie.key());
}

void SessionCookies::clear()
{
    const std::lock_guard lock(m_mutex);
    m_cookies.clear();
}

std::vector<SessionCookie> SessionCookies::cookies() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<SessionCookie> all;
    all.reserve(m_cookies.size());
    for (const auto &[key, cookie] : m_cookies)
        all.push_back(cookie);
    return all;
}

std::vector<std::string> SessionCookies::cookieLines(std::int64_t now) const
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    lines.reserve(m_cookies.size());
    for (const auto &[key, cookie] : m_cookies) {
        // 0 has to be exempted, or every session cookie would count as expired. With now 1000,
        // expiries 999 and 1000 are skipped, 1001 and 0 are given.
        if (cookie.expires != 0 && cookie.expires <= now)
            continue;
        if (std::optional<std::string> line = netscapeCookieLine(cookie))
            lines.push_back(std::move(*line));
    }
    return lines;
}

void SessionCookies::setResponseCallback(ResponseCallback callback)
{
    const std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

// Works on whole lines, so a change in any field counts. Sent a=1 and b=2, after it a=5 and c=3:
// a=5 and c=3 are stored and told, b is removed. The old line a=1 is gone as well, but a's key is
// in `kept`, so it is not told as removed.
void SessionCookies::takeResponseCookies(const std::vector<std::string> &sent, const std::vector<std::string> &after,
                                         std::int64_t now)
{
    const std::set<std::string_view> sentLines(sent.begin(), sent.end());
    std::vector<std::pair<SessionCookie, bool>> changes;
    std::set<std::tuple<std::string, std::string, std::string>> kept;
    for (const std::string &line : after) {
        std::optional<SessionCookie> cookie = parseNetscapeCookieLine(line);
        if (!cookie || sentLines.contains(line))
            continue;
        if (cookie->expires != 0 && cookie->expires <= now)
            continue; // told as removed below, when it was sent
        // The key is taken before the cookie is moved from on the next line.
        kept.insert(cookie->key());
        changes.emplace_back(std::move(*cookie), false);
    }
    std::set<std::string_view> afterLines(after.begin(), after.end());
    for (const std::string &line : sent) {
        if (afterLines.contains(line))
            continue;
        std::optional<SessionCookie> cookie = parseNetscapeCookieLine(line);
        if (cookie && !kept.contains(cookie->key()))
            changes.emplace_back(std::move(*cookie), true);
    }
    if (changes.empty())
        return;
    ResponseCallback callback;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto &[cookie, removed] : changes) {
            if (removed)
                m_cookies.erase(cookie.key());
            else
                m_cookies.insert_or_assign(cookie.key(), cookie);
        }
        // Copied under the lock and called after it is released: the mutex is not recursive, so a
        // callback that calls back into the jar would otherwise deadlock. The jar already holds
        // the changes by then.
        callback = m_callback;
    }
    if (callback) {
        for (const auto &[cookie, removed] : changes)
            callback(cookie, removed);
    }
}

} // namespace linkgrab

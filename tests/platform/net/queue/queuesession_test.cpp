// SPDX-License-Identifier: MIT
// The download queue in the browser's session: the jar's cookies go to the
// hosts the cookie rules name and no other (also after a redirect), cookies
// responses set come back to the jar, the agent and referer follow the
// settings, and Content-Disposition names the files, made safe.
#include "queueserver.h"
#include "queuetestsupport.h"

#include "platform/net/sessioncookies.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

// Runs the queue against local servers with a shared cookie jar and checks, from the servers'
// request logs, which cookies, agent and referer were sent. The jar is handed over in the options
// before the queue opens, and each test waits for the queue to go idle before it reads logs,
// records or files. Other tests cover the cookie file's line format and the names taken from
// Content-Disposition.
std::int64_t inAnHour()
{
    return QDateTime::currentSecsSinceEpoch() + 3600;
}

// The attributes not passed keep their defaults, and the tests set those they care about
// afterwards.
SessionCookie cookie(std::string name, std::string value, std::string domain, std::string path = "/")
{
    SessionCookie made;
    made.name = std::move(name);
    made.value = std::move(value);
    made.domain = std::move(domain);
    made.path = std::move(path);
    return made;
}

// Gives the first match, or null when the path was not requested. The pointer leads into the
// caller's vector, so that vector must stay alive and unchanged, and a temporary from requests()
// must not be passed.
const QueueRequestSeen *requestFor(const std::vector<QueueRequestSeen> &all, const std::string &path)
{
    for (const QueueRequestSeen &request : all) {
        if (request.path == path)
            return &request;
    }
    return nullptr;
}

QueueReply plain(const std::string &body)
{
    QueueReply reply;
    reply.body = body;
    return reply;
}

} // namespace

TEST(SessionCookiesTest, NetscapeLinesRoundTripEveryAttribute)
{
    // The value holds a "=" on purpose: fields are split at tabs, so it must come back whole.
    SessionCookie httpOnly = cookie("sid", "a=b", "127.0.0.1", "/members");
    httpOnly.httpOnly = true;
    httpOnly.secure = true;
    httpOnly.expires = 2'000'000'000;
    SessionCookie domainWide = cookie("pref", "", "example.com");
    domainWide.hostOnly = false;
    for (const SessionCookie &original : {httpOnly, domainWide, cookie("x", "y", "localhost")}) {
        const std::optional<std::string> line = netscapeCookieLine(original);
        ASSERT_TRUE(line);
        const std::optional<SessionCookie> parsed = parseNetscapeCookieLine(*line);
        ASSERT_TRUE(parsed) << *line;
        EXPECT_EQ(*parsed, original) << *line;
    }
    // The second field says whether subdomains are included, the reverse of hostOnly, so this
    // cookie has FALSE there. HttpOnly has no field of its own and travels as the prefix before
    // the domain.
    EXPECT_EQ(*netscapeCookieLine(httpOnly), "#HttpOnly_127.0.0.1\tFALSE\t/members\tTRUE\t2000000000\tsid\ta=b");
    // A domain-wide cookie gets a leading dot and TRUE. An expiry of 0 marks a session cookie, and
    // the empty value leaves the line ending in a tab.
    EXPECT_EQ(*netscapeCookieLine(domainWide), ".example.com\tTRUE\t/\tFALSE\t0\tpref\t");
    // A field that would break the line gives no line at all.
    EXPECT_FALSE(netscapeCookieLine(cookie("a", "x\ty", "h")));
    EXPECT_FALSE(netscapeCookieLine(cookie("a", "x\ny", "h")));
    // A "#" line is a comment unless it carries the HttpOnly prefix, so the reader cannot simply
    // drop or accept all such lines.
    EXPECT_FALSE(parseNetscapeCookieLine("# Netscape HTTP Cookie File"));
    // Three fields instead of seven give no cookie.
    EXPECT_FALSE(parseNetscapeCookieLine("h\tFALSE\t/"));
}

TEST(QueueSessionTest, TheJarsCookiesGoByDomainPathSecureAndExpiry)
{
    QueueTestServer server([](const QueueRequestSeen &) { return plain("body"); });
    QueueDirs dirs;
    auto jar = std::make_shared<SessionCookies>();
    SessionCookie httpOnly = cookie("sid", "s3cret", "127.0.0.1");
    httpOnly.httpOnly = true;
    jar->add(httpOnly);
    // This cookie is bound to /members, so only the first of the two downloads may carry it.
    jar->add(cookie("area", "m", "127.0.0.1", "/members"));
    SessionCookie secure = cookie("tls", "only", "127.0.0.1");
    secure.secure = true;
    jar->add(secure);
    SessionCookie expired = cookie("old", "gone", "127.0.0.1");
    // Ten seconds in the past, so it has expired before the first request is made.
    expired.expires = QDateTime::currentSecsSinceEpoch() - 10;
    jar->add(expired);
    jar->add(cookie("elsewhere", "no", "example.com"));
    SessionCookie later = cookie("later", "kept", "127.0.0.1");
    later.expires = inAnHour();
    jar->add(later);

    DownloadQueueOptions options = quickQueueOptions(dirs);
    options.cookies = jar;
    auto queue = openQueue(dirs, {}, options);
    queue->add(queueRequests({server.url("/members/a.bin"), server.url("/public/b.bin")}));
    ASSERT_TRUE(waitIdle(*queue));
    EXPECT_EQ(queue->summary().done, 2);

    const std::vector<QueueRequestSeen> seen = server.requests();
    const QueueRequestSeen *members = requestFor(seen, "/members/a.bin");
    const QueueRequestSeen *open = requestFor(seen, "/public/b.bin");
    ASSERT_TRUE(members && open);
    // Longest path first. A Secure cookie goes to http://127.0.0.1 too: a
    // loopback address is a secure context for libcurl as for browsers.
    EXPECT_EQ(members->header("cookie"), "area=m; later=kept; tls=only; sid=s3cret");
    // "area" is missing because /public lies outside its path; the expired cookie and the one for
    // example.com are in neither request.
    EXPECT_EQ(open->header("cookie"), "later=kept; tls=only; sid=s3cret");
}

TEST(QueueSessionTest, ARedirectToAnotherHostCarriesNoCookieAndResponseCookiesComeBack)
{
    // Declared before the server whose handler reads its port, so it is destroyed after it. A
    // different port alone would not do for this test: cookies ignore ports, so the redirect has
    // to change the host name as well.
    QueueTestServer other([](const QueueRequestSeen &) { return plain("from the other host"); });
    QueueTestServer server([&](const QueueRequestSeen &request) {
        QueueReply reply;
        if (request.path == "/away.bin") {
            reply.status = 302;
            reply.phrase = "Found";
            // Another host by the cookie rules: "localhost" is not "127.0.0.1".
            reply.headers.emplace_back("Location", "http://localhost:" + std::to_string(other.port()) + "/there.bin");
            return reply;
        }
        reply.body = "set";
        reply.headers.emplace_back("Set-Cookie", "fresh=1; Path=/; HttpOnly");
        // An expiry in the past is how a response deletes a cookie; the jar must drop its "sid" on
        // seeing it.
        reply.headers.emplace_back("Set-Cookie", "sid=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
        return reply;
    });
    QueueDirs dirs;
    auto jar = std::make_shared<SessionCookies>();
    jar->add(cookie("sid", "s3cret", "127.0.0.1"));
    std::mutex mutex;
    std::vector<std::pair<SessionCookie, bool>> told;
    jar->setResponseCallback([&](const SessionCookie &changed, bool removed) {
        // The lock lets the callback run on a thread other than the test's. The mutex and the list
        // are declared before the queue, so they are still there while it shuts down.
        const std::lock_guard lock(mutex);
        told.emplace_back(changed, removed);
    });
    DownloadQueueOptions options = quickQueueOptions(dirs);
    options.cookies = jar;
    auto queue = openQueue(dirs, {}, options);

    queue->add(queueRequests({server.url("/away.bin")}));
    ASSERT_TRUE(waitIdle(*queue));
    ASSERT_EQ(queue->summary().done, 1) << queue->record(0).reason.toStdString();
    const std::vector<QueueRequestSeen> first = server.requests();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].header("cookie"), "sid=s3cret");
    const std::vector<QueueRequestSeen> away = other.requests();
    ASSERT_EQ(away.size(), 1u);
    // The header's presence is counted because header() returns an empty string both for a missing
    // header and for an empty one.
    EXPECT_EQ(away[0].headers.count("cookie"), 0u) << away[0].header("cookie");

    queue->add(queueRequests({server.url("/set.bin")}));
    ASSERT_TRUE(waitIdle(*queue));
    {
        const std::lock_guard lock(mutex);
        // One cookie set and one removed. They are looked up by name below, so the order in which
        // they are told does not matter.
        ASSERT_EQ(told.size(), 2u);
        const auto fresh =
            std::find_if(told.begin(), told.end(), [](const auto &t) { return t.first.name == "fresh"; });
        const auto sid = std::find_if(told.begin(), told.end(), [](const auto &t) { return t.first.name == "sid"; });
        ASSERT_TRUE(fresh != told.end() && sid != told.end());
        EXPECT_TRUE(fresh->first.httpOnly);
        EXPECT_EQ(fresh->first.domain, "127.0.0.1");
        // The response named no Domain, so the cookie belongs to the answering host alone.
        EXPECT_TRUE(fresh->first.hostOnly);
        EXPECT_FALSE(fresh->second);
        EXPECT_TRUE(sid->second) << "the expired cookie is told as removed";
    }
    const std::vector<SessionCookie> now = jar->cookies();
    // Only "fresh" remains: the removal reached the jar itself and not just the callback.
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].name, "fresh");
}

TEST(QueueSessionTest, AgentRefererAndCookiesFollowTheSettings)
{
    QueueTestServer server([](const QueueRequestSeen &) { return plain("x"); });
    QueueDirs dirs;
    auto jar = std::make_shared<SessionCookies>();
    jar->add(cookie("sid", "1", "127.0.0.1"));
    DownloadQueueOptions options = quickQueueOptions(dirs);
    options.cookies = jar;
    auto queue = openQueue(dirs, {}, options);
    queue->setSessionAgent("Mozilla/5.0 (X11; Linux x86_64) TestEngine/1");
    queue->add(queueRequests({server.url("/on.bin")}));
    ASSERT_TRUE(waitIdle(*queue));

    QueueSettings off = queue->settings();
    off.useSession = false;
    off.sendReferer = false;
    // The queue is idle here, so the first download has finished under the old settings and only
    // the second can show the new ones.
    queue->setSettings(off);
    queue->add(queueRequests({server.url("/off.bin")}));
    ASSERT_TRUE(waitIdle(*queue));
    EXPECT_EQ(queue->summary().done, 2);

    const std::vector<QueueRequestSeen> seen = server.requests();
    const QueueRequestSeen *on = requestFor(seen, "/on.bin");
    const QueueRequestSeen *plainRequest = requestFor(seen, "/off.bin");
    ASSERT_TRUE(on && plainRequest);
    EXPECT_EQ(on->header("user-agent"), "Mozilla/5.0 (X11; Linux x86_64) TestEngine/1");
    EXPECT_EQ(on->header("referer"), "http://127.0.0.1/page.html");
    EXPECT_EQ(on->header("cookie"), "sid=1");
    // Only the start is compared, so the test does not depend on what follows the slash.
    EXPECT_EQ(plainRequest->header("user-agent").rfind("linkgrab/", 0), 0u) << plainRequest->header("user-agent");
    EXPECT_EQ(plainRequest->headers.count("referer"), 0u);
    EXPECT_EQ(plainRequest->headers.count("cookie"), 0u);
}

TEST(QueueSessionTest, ContentDispositionNamesTheFileSafelyOrTheLinkNameStays)
{
    struct Case {
        std::string header; // empty: none sent
        QString expected;
    };
    // A case's position is its link number, and "link6.bin", "link10.bin" and "link11.bin" spell
    // it out, so a case added before them means changing these names. Where both forms are sent,
    // filename* wins over filename. Of a path only the last part is kept, with either kind of
    // slash. An empty name, or one of dots alone, falls back to the link's name.
    const std::vector<Case> cases = {
        {R"(attachment; filename="report 1.pdf")", QStringLiteral("report 1.pdf")},
        {"attachment; filename=plain.txt", QStringLiteral("plain.txt")},
        {"attachment; filename*=UTF-8''%E6%97%A5.txt", QStringLiteral("日.txt")},
        {R"(attachment; filename="fallback.txt"; filename*=UTF-8''%E6%97%A5%E6%9C%AC%E8%AA%9E.txt)",
         QStringLiteral("日本語.txt")},
        {R"(attachment; filename="../../etc/passwd")", QStringLiteral("passwd")},
        {R"(attachment; filename="C:\\dir\\tool.exe")", QStringLiteral("tool.exe")},
        {R"(attachment; filename="")", QStringLiteral("link6.bin")},
        {"attachment; filename=\"\x93\xfa\x96\x7b.txt\"", QStringLiteral("日本.txt")},
        {R"(attachment; filename=".bashrc")", QStringLiteral("bashrc")},
        {"attachment; filename=\"a\x01z.txt\"", QStringLiteral("a_z.txt")},
        {R"(attachment; filename="..")", QStringLiteral("link10.bin")},
        {"", QStringLiteral("link11.bin")},
        // Two links whose server gives one name: the second is numbered.
        {R"(attachment; filename="same.txt")", QStringLiteral("same.txt")},
        {R"(attachment; filename="same.txt")", QStringLiteral("same (1).txt")},
    };
    QueueTestServer server([&](const QueueRequestSeen &request) {
        // For "/link7/link7.bin" the text from 5 on is "7/link7.bin", and stoul stops at the
        // slash, giving 7.
        const std::size_t index = std::stoul(request.path.substr(5));
        QueueReply reply = plain("body of " + std::to_string(index));
        if (index < cases.size() && !cases[index].header.empty())
            reply.headers.emplace_back("Content-Disposition", cases[index].header);
        return reply;
    });
    QueueDirs dirs;
    QueueSettings oneAtATime;
    // With one transfer at a time the rows finish in order, so it is certain which of the two
    // "same.txt" links gets the plain name and which the number.
    oneAtATime.totalLimit = 1;
    auto queue = openQueue(dirs, oneAtATime);
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < cases.size(); ++i)
        urls.push_back(server.url("/link" + std::to_string(i) + "/link" + std::to_string(i) + ".bin"));
    queue->add(queueRequests(urls));
    ASSERT_TRUE(waitIdle(*queue));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QueueRecord &record = queue->record(static_cast<int>(i));
        SCOPED_TRACE(cases[i].header);
        EXPECT_EQ(record.state, QueueItemState::Done) << record.reason.toStdString();
        // The link's own name stays in the record even when the server's name is used for the
        // file.
        EXPECT_EQ(record.linkName, QStringLiteral("link%1.bin").arg(i));
        EXPECT_EQ(record.fileName, cases[i].expected);
        // Each body holds its index, so this also shows that "same (1).txt" did not overwrite or
        // swap with "same.txt".
        EXPECT_EQ(readWhole(dirs.file(cases[i].expected)), "body of " + std::to_string(i));
    }
    EXPECT_FALSE(dirs.entries().join(QLatin1Char('\n')).contains(QStringLiteral(".part")));

    // Off, the link's name stays.
    QueueDirs plainDirs;
    QueueSettings off;
    // The server still sends "report 1.pdf" for this link, so only the setting can keep
    // "link0.bin". A folder of its own keeps the earlier files from affecting the name.
    off.serverNames = false;
    auto plainQueue = openQueue(plainDirs, off);
    plainQueue->add(queueRequests({server.url("/link0/link0.bin")}));
    ASSERT_TRUE(waitIdle(*plainQueue));
    EXPECT_EQ(plainQueue->record(0).fileName, QStringLiteral("link0.bin"));
}

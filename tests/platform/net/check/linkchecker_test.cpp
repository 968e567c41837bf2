// SPDX-License-Identifier: MIT
// The link check against a real loopback server: every verdict, HEAD refused
// and answered by a ranged GET, the limits held, and the CSV of the results.
#include "support/loopbackserver.h"
#include "support/rawserver.h"

#include "platform/net/check/linkchecker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

/// Holds the slow answers until the test ends.
class Gate {
public:
    // Returns at once if the gate is already open; the predicate also guards against spurious
    // wake-ups.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open; });
    }
    // The gate never closes again, so handlers that arrive later pass straight through.
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace

// One run of checkLinks covers all the verdicts, with results matched to cases by index. The
// handlers run on the server's threads, hence the atomic counters. The gate and the counters are
// declared before the server, so they outlive it.
TEST(LinkCheckerTest, EveryVerdictFromARealServer)
{
    Gate gate;
    std::atomic<int> active{0};
    std::atomic<int> mostActive{0};
    std::atomic<int> getsForNoHead{0};
    LoopbackServer server;
    auto &routes = server.server();
    routes.Get("/ok.zip", [&](const httplib::Request &, httplib::Response &response) {
        const int now = ++active;
        int seen = mostActive.load();
        // Raises the maximum without a lock. A failed exchange reloads seen: with now at 2 and
        // seen at 1, if another handler has just stored 2, seen becomes 2 and the loop ends.
        while (now > seen && !mostActive.compare_exchange_weak(seen, now)) {}
        response.set_content(std::string(1234, 'z'), "application/zip");
        --active;
    });
    routes.Get("/moved",
               [](const httplib::Request &, httplib::Response &response) { response.set_redirect("/ok.zip", 301); });
    routes.Get("/missing", [](const httplib::Request &, httplib::Response &response) { response.status = 404; });
    routes.Get("/secret", [](const httplib::Request &, httplib::Response &response) { response.status = 403; });
    routes.Get("/broken", [](const httplib::Request &, httplib::Response &response) { response.status = 500; });
    routes.Get("/nohead.bin", [&](const httplib::Request &request, httplib::Response &response) {
        // The GET route is also given HEAD requests, so the refusal has to be made here by method.
        if (request.method == "HEAD") {
            response.status = 405;
            return;
        }
        ++getsForNoHead;
        EXPECT_EQ(request.get_header_value("Range"), "bytes=0-0");
        // The server answers the range itself: 206, "bytes 0-0/5000".
        response.set_content(std::string(5000, 'p'), "image/png");
    });
    routes.Get("/slow", [&](const httplib::Request &, httplib::Response &response) {
        gate.wait();
        response.set_content("late", "text/plain");
    });
    server.start();
    int refusingPort = 0;
    {
        // Taking a port from the system and releasing it gives a number on which nothing listens.
        LoopbackListener closed; // its port, once it is closed, refuses
        refusingPort = closed.port();
    }

    struct Case {
        std::string url;
        LinkVerdict verdict;
        int status;
    };
    // /moved expects 200, the status of the page it leads to, not the 301. The cases that get no
    // answer expect status 0.
    std::vector<Case> cases = {
        {server.url("/ok.zip"), LinkVerdict::Ok, 200},
        {server.url("/moved"), LinkVerdict::Redirect, 200},
        {server.url("/missing"), LinkVerdict::NotFound, 404},
        {server.url("/secret"), LinkVerdict::Refused, 403},
        {server.url("/broken"), LinkVerdict::ServerError, 500},
        {server.url("/nohead.bin"), LinkVerdict::Ok, 206},
        {server.url("/slow"), LinkVerdict::Timeout, 0},
        {"http://127.0.0.1:" + std::to_string(refusingPort) + "/x", LinkVerdict::CannotConnect, 0},
    };
    // With these there are 20 requests, enough waiting on one host for the limit of two to be put
    // to the test.
    for (int i = 0; i < 12; ++i)
        cases.push_back({server.url("/ok.zip"), LinkVerdict::Ok, 200});
    std::vector<LinkCheckRequest> requests;
    for (const Case &c : cases)
        requests.push_back({QByteArray::fromStdString(c.url), {}});
    LinkCheckOptions options;
    // /slow answers only once the gate opens, after the check has returned, so this one second is
    // what ends that request.
    options.timeoutSeconds = 1;
    options.totalLimit = 4;
    options.perHostLimit = 2;
    std::size_t lastProgress = 0;
    const std::vector<LinkCheckResult> results =
        checkLinks(requests, options, [&](std::size_t done) { lastProgress = done; });
    // Opened before the first ASSERT, which may leave the test: the handler of /slow would
    // otherwise still be waiting when the server is destroyed.
    gate.open();

    ASSERT_EQ(results.size(), cases.size());
    EXPECT_EQ(lastProgress, cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].url);
        EXPECT_EQ(results[i].verdict, cases[i].verdict) << results[i].reason.toStdString();
        EXPECT_EQ(results[i].httpStatus, cases[i].status);
        // A reason is given exactly when the verdict counts as broken.
        EXPECT_EQ(isBroken(results[i].verdict), !results[i].reason.isEmpty());
    }
    EXPECT_EQ(results[0].contentType, "application/zip");
    EXPECT_EQ(results[0].size, 1234);
    EXPECT_FALSE(results[0].askedWithGet);
    EXPECT_EQ(results[1].finalUrl, QByteArray::fromStdString(server.url("/ok.zip")));
    EXPECT_EQ(results[2].reason, QStringLiteral("404 Not Found"));
    EXPECT_TRUE(results[5].askedWithGet);
    // The total after the slash in "bytes 0-0/5000", not the single byte the answer carries.
    EXPECT_EQ(results[5].size, 5000) << "the range answer's total";
    EXPECT_EQ(results[5].contentType, "image/png");
    // Only the fallback GET is counted, so the refused HEAD must lead to exactly one.
    EXPECT_EQ(getsForNoHead.load(), 1);
    EXPECT_LE(mostActive.load(), 2) << "at most two at once to one host";
}

// Works on results filled in by hand, with no server. Fields holding a comma, a quote or a line
// break are quoted and inner quotes doubled, while 200 and 10 stay bare.
TEST(LinkCheckerTest, CsvQuotesWhatNeedsItUnderAHeaderLine)
{
    std::vector<LinkCheckRequest> requests = {{"http://h/a,b", {}}, {"http://h/q\"uote", {}}};
    std::vector<LinkCheckResult> results(2);
    results[0].httpStatus = 200;
    results[0].finalUrl = "http://h/a,b";
    results[0].contentType = "text/html; charset=\"utf-8\"";
    results[0].size = 10;
    results[0].verdict = LinkVerdict::Ok;
    // Status, final URL, type and size keep their defaults here, and must come out as four empty
    // cells rather than zeros.
    results[1].verdict = LinkVerdict::CannotConnect;
    results[1].reason = QStringLiteral("接続できません\n(refused)");
    const QByteArray csv = linkCheckCsv(requests, results);
    // Rows end in CR LF, but the line break inside the reason stays a bare LF within its quotes.
    EXPECT_EQ(QString::fromUtf8(csv),
              QStringLiteral("URL,HTTP ステータス,最終 URL,Content-Type,サイズ,判定,理由\r\n"
                             "\"http://h/a,b\",200,\"http://h/a,b\",\"text/html; charset=\"\"utf-8\"\"\",10,OK,\r\n"
                             "\"http://h/q\"\"uote\",,,,,接続できない,\"接続できません\n(refused)\"\r\n"));
}

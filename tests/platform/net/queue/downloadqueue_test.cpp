// SPDX-License-Identifier: MIT
// The download queue against real servers on 127.0.0.1 and real files.
#include "platform/net/queue/downloadqueue.h"

#include "platform/net/queue/queuenames.h"
#include "platform/net/queue/transferengine.h"
#include "tests/platform/net/queue/queueserver.h"
#include "tests/platform/net/queue/queuetestsupport.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/smallfilesystem.h"

#include <QSignalSpy>

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace linkgrab {
namespace {

using namespace std::chrono_literals;
using test::fileReply;
using test::patternBody;
using test::QueueReply;
using test::QueueRequestSeen;
using test::QueueTestServer;
using test::SmallFileSystem;
using Clock = std::chrono::system_clock;

// Formats a time as an HTTP date, which is given in GMT and has no fractions of a second: the
// epoch gives "Thu, 01 Jan 1970 00:00:00 GMT". Uses gmtime_r with its own buffer, since gmtime
// shares one between threads and this is called from the server's handler.
std::string httpDate(Clock::time_point when)
{
    const std::time_t seconds = Clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// Picks the requests for one path in the order they were seen. The result points into "all", so
// that vector must outlive it and must not change meanwhile.
std::vector<const QueueRequestSeen *> requestsFor(const std::vector<QueueRequestSeen> &all, const std::string &path)
{
    std::vector<const QueueRequestSeen *> chosen;
    for (const QueueRequestSeen &request : all) {
        if (request.path == path)
            chosen.push_back(&request);
    }
    return chosen;
}

// Mixes two kinds of trouble over 24 files: half of them are refused once with a Retry-After, and
// every fifth request may have its body cut. The queue has to deliver each file whole, wait as
// told, and resume instead of starting over.
TEST(DownloadQueueTest, CutConnectionsAndRetryAfterStillGiveEveryFileWhole)
{
    constexpr int kFiles = 24;
    std::vector<std::string> bodies;
    for (int i = 0; i < kFiles; ++i)
        bodies.push_back(patternBody(std::size_t(200) << 10, static_cast<unsigned>(i + 1)));
    // Guards the two maps below, as the handler may answer several connections at once. The test
    // reads allowedFrom without the lock only after the queue is idle.
    std::mutex mutex;
    std::map<std::string, Clock::time_point> allowedFrom; // path -> not before
    std::map<std::string, int> seen;
    std::atomic<int> counter{0};
    std::atomic<int> resets{0};
    std::atomic<int> refusals{0};
    QueueTestServer server([&](const QueueRequestSeen &request) {
        // Skips "/f/" and lets atoi stop at the dot: "/f/12.bin" gives 12.
        const int index = std::atoi(request.path.c_str() + 3);
        // Numbers all requests in order of arrival, refused and repeated ones included. Which file
        // gets cut therefore differs from run to run.
        const int n = counter.fetch_add(1);
        {
            const std::lock_guard lock(mutex);
            // Refuses the first request for files whose index leaves 0 or 1 when divided by 4,
            // which is 12 of the 24. The count goes up on the left of the && and so for every
            // request, and a second request for the same path is let through.
            if (seen[request.path]++ == 0 && index % 4 < 2) {
                ++refusals;
                QueueReply reply;
                const Clock::time_point now = Clock::now();
                if (index % 4 == 0) {
                    reply.status = 503;
                    reply.phrase = "Service Unavailable";
                    reply.headers.emplace_back("Retry-After", "1");
                    // Reckoned from before the reply is sent. The queue starts its second only
                    // when the reply arrives, so a correct wait always passes this mark.
                    allowedFrom[request.path] = now + 1s;
                } else {
                    // A date, whole seconds: two to three seconds on.
                    const auto when = std::chrono::time_point_cast<std::chrono::seconds>(now) + 3s;
                    reply.status = 429;
                    reply.phrase = "Too Many Requests";
                    reply.headers.emplace_back("Retry-After", httpDate(when));
                    // An HTTP date cannot carry fractions, so the time checked later is exactly
                    // the one sent. At 10.4 s the date says 13 s, which is 2.6 s ahead.
                    allowedFrom[request.path] = when;
                }
                return reply;
            }
        }
        QueueReply reply =
            fileReply(request, bodies[static_cast<std::size_t>(index)], "\"e" + std::to_string(index) + "\"");
        // Numbers 4, 9, 14 and so on are cut in the middle: a full body of 204,800 bytes stops
        // after 102,400. Bodies of up to 1000 bytes are left alone, so a nearly finished file is
        // not cut again and again.
        if (n % 5 == 4 && reply.body.size() > 1000) {
            ++resets;
            reply.cutAt = reply.body.size() / 2;
        }
        return reply;
    });
    test::QueueDirs dirs;
    QueueSettings settings;
    // One file can be refused once and then cut several times, so it gets more tries than one
    // mishap would need.
    settings.retries = 6;
    auto queue = test::openQueue(dirs, settings);
    std::vector<std::string> urls;
    for (int i = 0; i < kFiles; ++i)
        urls.push_back(server.url("/f/" + std::to_string(i) + ".bin"));
    queue->add(test::queueRequests(urls));
    ASSERT_TRUE(test::waitIdle(*queue));

    // The numbers are positional: the first counts finished rows, the second failed ones, and the
    // last those flagged for a look.
    EXPECT_EQ(queue->summary(), (QueueSummary{kFiles, 0, 0, 0, 0}));
    for (int i = 0; i < kFiles; ++i) {
        const QueueRecord &record = queue->record(i);
        EXPECT_EQ(record.state, QueueItemState::Done) << record.reason.toStdString();
        EXPECT_EQ(record.fileName, QString::number(i) + ".bin");
        EXPECT_TRUE(test::readWhole(dirs.file(record.fileName)) == bodies[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(dirs.entries().size(), kFiles) << "no .part left";
    // Only a lower bound can be checked. 24 files and 12 refusals make at least 36 requests, but
    // one that was due to be cut may be a refusal instead, and each resumed body adds another
    // request.
    EXPECT_GT(resets.load(), 2);
    EXPECT_EQ(refusals.load(), kFiles / 2);

    const std::vector<QueueRequestSeen> all = server.requests();
    int resumed = 0;
    for (const auto &[path, allowed] : allowedFrom) {
        const auto forPath = requestsFor(all, path);
        // At least the refused request and one more. The loop starts at 1 because the first
        // request is the one that set the time.
        ASSERT_GE(forPath.size(), 2U) << path;
        for (std::size_t i = 1; i < forPath.size(); ++i)
            EXPECT_GE(forPath[i]->time, allowed) << path << " asked again before its Retry-After";
    }
    for (const QueueRequestSeen &request : all) {
        if (!request.header("range").empty()) {
            ++resumed;
            // If-Range makes the server send the whole file when it has changed. A range asked for
            // without it could join the halves of two different versions.
            EXPECT_FALSE(request.header("if-range").empty()) << request.path;
        }
    }
    EXPECT_GT(resumed, 0) << "a cut body resumes where it stopped";
    // With one connection per request the two numbers would be equal.
    EXPECT_LT(server.connections(), static_cast<int>(all.size())) << "connections are reused";
}

// The wait belongs to the host and not just to the refused row: the other two rows must also hold
// back until the time has passed.
TEST(DownloadQueueTest, NoRequestReachesAHostBeforeItsRetryAfter)
{
    const std::string body = patternBody(4096, 7);
    std::mutex mutex;
    Clock::time_point allowed{};
    bool refused = false;
    QueueTestServer server([&](const QueueRequestSeen &request) {
        // Held for the whole answer, so exactly one request sees the flag unset and is refused.
        const std::lock_guard lock(mutex);
        if (!refused) {
            refused = true;
            allowed = Clock::now() + 1s;
            QueueReply reply;
            reply.status = 503;
            reply.phrase = "Service Unavailable";
            reply.headers.emplace_back("Retry-After", "1");
            return reply;
        }
        return fileReply(request, body, "\"x\"");
    });
    test::QueueDirs dirs;
    QueueSettings settings;
    // With more than one transfer per host, other requests could already be on their way when the
    // refusal arrives, and the check on their times would fail through no fault of the queue.
    settings.perHostLimit = 1;
    auto queue = test::openQueue(dirs, settings);
    queue->add(test::queueRequests({server.url("/a"), server.url("/b"), server.url("/c")}));
    ASSERT_TRUE(test::waitIdle(*queue));
    EXPECT_EQ(queue->summary().done, 3);
    const std::vector<QueueRequestSeen> all = server.requests();
    // One refusal and three files. Asserted before the loop, so a row that asked too often is
    // noticed as well.
    ASSERT_EQ(all.size(), 4U);
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_GE(all[i].time, allowed) << all[i].path;
}

// Checks each limit where it is the tighter one: 3 in total with 8 per host lets 3 run, and 8 in
// total with 2 per host lets 2 run.
TEST(DownloadQueueTest, NoMoreTransfersRunThanTheLimitsLet)
{
    const std::string body = patternBody(std::size_t(192) << 10, 5);
    struct Case {
        int total;
        int perHost;
        int expected;
    };
    for (const Case c : {Case{3, 8, 3}, Case{8, 2, 2}}) {
        QueueTestServer server([&](const QueueRequestSeen &request) {
            QueueReply reply = fileReply(request, body, "\"l\"");
            // 192 KiB in pieces of 16 KiB are 12 pieces with pauses of 5 ms between them. That
            // keeps each transfer open long enough for others to run beside it.
            reply.piece = 16 << 10;
            reply.pauseMs = 5;
            return reply;
        });
        test::QueueDirs dirs;
        QueueSettings settings;
        settings.totalLimit = c.total;
        settings.perHostLimit = c.perHost;
        auto queue = test::openQueue(dirs, settings);
        std::vector<std::string> urls;
        for (int i = 0; i < 10; ++i)
            urls.push_back(server.url("/" + std::to_string(i)));
        queue->add(test::queueRequests(urls));
        ASSERT_TRUE(test::waitIdle(*queue));
        EXPECT_EQ(queue->summary().done, 10);
        // Compared for equality, so a queue that stays below its limit fails as well as one that
        // goes over it. The server is made anew for each case, which starts this count from zero.
        EXPECT_EQ(server.mostAtOnce(), c.expected) << c.total << " at once, " << c.perHost << " per host";
    }
}

// The stall must end the transfer through the low speed limit, and the one KiB that did arrive
// must stay on disk.
TEST(DownloadQueueTest, AServerThatStallsIsCutAndTheBytesKept)
{
    const std::string body = patternBody(std::size_t(1) << 20, 9);
    QueueTestServer server([&](const QueueRequestSeen &request) {
        QueueReply reply = fileReply(request, body, "\"s\"");
        reply.piece = 1024;
        reply.pauseMs = 60'000; // silent after its first KiB
        return reply;
    });
    test::QueueDirs dirs;
    DownloadQueueOptions options = test::quickQueueOptions(dirs);
    // One second of silence is enough to give up, far less than the server's pause of 60 seconds.
    options.lowSpeedSeconds = 1;
    QueueSettings settings;
    // No retries, so the first timeout is final and the server's single KiB is all the part file
    // can hold.
    settings.retries = 0;
    auto queue = test::openQueue(dirs, settings, options);
    queue->add(test::queueRequests({server.url("/stall.bin")}));
    // The limit of 20 seconds is below the server's pause, so reaching idle shows that the queue
    // ended the transfer and did not wait for the server.
    ASSERT_TRUE(test::waitIdle(*queue, 20'000));
    EXPECT_EQ(queue->record(0).state, QueueItemState::Failed);
    EXPECT_EQ(queue->record(0).reason, QStringLiteral("タイムアウトしました"));
    // What came stays in the ".part" for a retry to continue.
    EXPECT_EQ(dirs.entries(), QStringList{QStringLiteral("stall.bin.part")});
    EXPECT_EQ(test::readWhole(dirs.file(QStringLiteral("stall.bin.part"))), body.substr(0, 1024));
}

// Times are taken by the server, so this measures when requests arrive and not when the queue
// meant to send them. The bodies are one byte long, which leaves the delay as the only thing that
// spaces them.
TEST(DownloadQueueTest, APerHostDelaySpacesTheRequests)
{
    QueueTestServer server([&](const QueueRequestSeen &request) { return fileReply(request, "x", "\"x\""); });
    test::QueueDirs dirs;
    QueueSettings settings;
    settings.perHostDelayMs = 300;
    settings.perHostLimit = 1;
    auto queue = test::openQueue(dirs, settings);
    queue->add(test::queueRequests({server.url("/a"), server.url("/b"), server.url("/c")}));
    ASSERT_TRUE(test::waitIdle(*queue));
    const std::vector<QueueRequestSeen> all = server.requests();
    ASSERT_EQ(all.size(), 3U);
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_GE(all[i].time - all[i - 1].time, 300ms);
}

// Six files of 300 KiB go into a file system of 1 MiB. Three take 900 KiB and leave 124 KiB, so a
// fourth cannot fit.
TEST(DownloadQueueTest, AFullDiskFailsTheRowsThatDoNotFitAndRetryCompletesThem)
{
    constexpr int kFiles = 6;
    std::vector<std::string> bodies;
    for (int i = 0; i < kFiles; ++i)
        bodies.push_back(patternBody(std::size_t(300) << 10, static_cast<unsigned>(100 + i)));
    QueueTestServer server([&](const QueueRequestSeen &request) {
        // Reads the index after the leading slash: "/3.bin" gives 3.
        const int index = std::atoi(request.path.c_str() + 1);
        return fileReply(request, bodies[static_cast<std::size_t>(index)], "\"d" + std::to_string(index) + "\"");
    });
    test::QueueDirs dirs;
    // Mounted over the download folder only. The queue's database lies beside that folder, so it
    // can still record the failures. Declared after dirs, and so destroyed before it: the mount is
    // gone when the folder is deleted.
    SmallFileSystem disk(dirs.folder().toStdString(), std::size_t(1) << 20);
    if (!disk.isMounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error() << ")";
    QueueSettings settings;
    // One transfer at a time lets the first files finish. Running together, several could each
    // take a share of the space and none be completed.
    settings.totalLimit = 1;
    auto queue = test::openQueue(dirs, settings);
    std::vector<std::string> urls;
    for (int i = 0; i < kFiles; ++i)
        urls.push_back(server.url("/" + std::to_string(i) + ".bin"));
    queue->add(test::queueRequests(urls));
    ASSERT_TRUE(test::waitIdle(*queue));

    const QueueSummary full = queue->summary();
    // How many fit depends on what the file system needs for itself and on partial files left
    // behind, so only the sum is exact.
    EXPECT_GT(full.done, 0);
    EXPECT_GT(full.failed, 0);
    EXPECT_EQ(full.done + full.failed, kFiles);
    QStringList done;
    for (int i = 0; i < kFiles; ++i) {
        const QueueRecord &record = queue->record(i);
        const QString finalName = QString::number(i) + ".bin";
        if (record.state == QueueItemState::Done) {
            EXPECT_TRUE(test::readWhole(dirs.file(finalName)) == bodies[static_cast<std::size_t>(i)]) << i;
            done << finalName;
        } else {
            EXPECT_EQ(record.state, QueueItemState::Failed);
            EXPECT_EQ(record.reason, QStringLiteral("ディスクがいっぱいです"));
            EXPECT_FALSE(QFile::exists(QString::fromStdString(dirs.file(finalName))))
                << "nothing partial under a final name";
        }
    }
    // Room again: the failed rows complete, a partial one by resuming.
    for (const QString &name : done)
        QFile::remove(QString::fromStdString(dirs.file(name)));
    // The test has deleted the finished files to make room. If three were done, the other three
    // need 900 KiB and fit.
    queue->retryFailed();
    // Checked before any waiting: retryFailed() itself must take the rows out of the failed count.
    EXPECT_EQ(queue->summary().failed, 0);
    ASSERT_TRUE(test::waitIdle(*queue));
    EXPECT_EQ(queue->summary().done, kFiles);
    // Rows done in the first round are passed over, because the test deleted their files; their
    // records still count as done.
    for (int i = 0; i < kFiles; ++i) {
        if (done.contains(QString::number(i) + ".bin"))
            continue;
        const QueueRecord &record = queue->record(i);
        EXPECT_EQ(record.state, QueueItemState::Done) << record.reason.toStdString();
        EXPECT_TRUE(test::readWhole(dirs.file(record.fileName)) == bodies[static_cast<std::size_t>(i)]) << i;
    }
    for (const QString &name : dirs.entries())
        EXPECT_FALSE(name.endsWith(QLatin1String(".part"))) << name.toStdString();
}

// Feeds the queue addresses whose last part would be trouble as a file name: an encoded slash, a
// leading dot, 300 letters, control characters, invalid UTF-8, a repeated name and "..". Each row
// must end with a harmless name or a reason, and nothing may appear outside the download folder.
TEST(DownloadQueueTest, HostileNamesGiveSafeNamesOrClearFailuresAndNothingOutsideTheFolder)
{
    // The body repeats the requested path, so a saved file shows which address it came from. That
    // matters for the two rows that both ask for "same.txt".
    QueueTestServer server(
        [&](const QueueRequestSeen &request) { return fileReply(request, "body of " + request.path, {}); });
    test::QueueDirs dirs;
    auto queue = test::openQueue(dirs);
    const std::string longName(300, 'n');
    const std::vector<std::string> urls = {
        server.url("/a/..%2Fx"),     server.url("/.bashrc"), server.url("/" + longName + ".txt"),
        server.url("/c%0Ad%01.txt"), server.url("/%FF.txt"), server.url("/a/same.txt"),
        server.url("/b/same.txt"),   server.url("/%2E%2E"),  "mailto:someone@example.com",
        "file:///etc/passwd",
    };
    queue->add(test::queueRequests(urls, PageEncoding::Utf8));
    ASSERT_TRUE(test::waitIdle(*queue));

    // In the order of the first seven addresses. The encoded slash turns into "_" and leading dots
    // are dropped, so "..%2Fx" becomes "_x". The long name is cut so that it fills kQueueNameBytes
    // with its four bytes of ".txt" kept. The byte FF is not valid UTF-8 and becomes U+FFFD,
    // written here as its three bytes.
    const std::vector<QString> expected = {
        QStringLiteral("_x"),
        QStringLiteral("bashrc"),
        QString::fromStdString(std::string(kQueueNameBytes - 4, 'n') + ".txt"),
        QStringLiteral("c_d_.txt"),
        QString::fromUtf8("\xEF\xBF\xBD.txt"),
        QStringLiteral("same.txt"),
        QStringLiteral("same (1).txt"),
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QueueRecord &record = queue->record(static_cast<int>(i));
        EXPECT_EQ(record.state, QueueItemState::Done) << i << record.reason.toStdString();
        EXPECT_EQ(record.fileName, expected[i]) << i;
        const std::string path = urls[i].substr(urls[i].find('/', 7));
        EXPECT_EQ(test::readWhole(dirs.file(record.fileName)), "body of " + path) << i;
    }
    // "%2E%2E" decodes to "..", which leaves nothing to build a name from, so the row fails
    // instead of getting an invented name.
    EXPECT_EQ(queue->record(7).state, QueueItemState::Failed);
    EXPECT_EQ(queue->record(7).reason, QStringLiteral("安全なファイル名にできません"));
    EXPECT_EQ(queue->record(8).reason, QStringLiteral("対応していないプロトコルです"));
    EXPECT_EQ(queue->record(9).reason, QStringLiteral("対応していないプロトコルです"));
    // One file for each of the seven good rows, so the three failed ones left nothing, not even a
    // ".part".
    EXPECT_EQ(dirs.entries().size(), static_cast<qsizetype>(expected.size()));
    // The prefix also allows the companion files SQLite keeps beside a database under the same
    // name.
    for (const QString &name : dirs.entries(dirs.root()))
        EXPECT_TRUE(name == QLatin1String("files") || name.startsWith(QLatin1String("queue.sqlite")))
            << name.toStdString() << " written outside the folder";
}

// Runs the same address under each policy against one target. The cases share the folder, so their
// order counts: the one that really replaces the file comes last, and the three before it must
// find "old" untouched.
TEST(DownloadQueueTest, AnExistingFileIsNumberedSkippedOrReplacedAsChosen)
{
    QueueTestServer server([&](const QueueRequestSeen &request) { return fileReply(request, "new", {}); });
    test::QueueDirs dirs;
    auto queue = test::openQueue(dirs);
    const std::string target = dirs.file(QStringLiteral("x.bin"));
    const auto writeOld = [&] {
        QFile file(QString::fromStdString(target));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("old");
    };
    writeOld();
    struct Case {
        QueueExistingFiles policy;
        bool readOnly;
        QueueItemState state;
        const char *reason;
        const char *targetHolds;
    };
    // The Replace policy appears twice: a read-only target makes the row fail, and the same target
    // made writable is overwritten.
    const Case cases[] = {
        {QueueExistingFiles::Number, false, QueueItemState::Done, "", "old"},
        {QueueExistingFiles::Skip, false, QueueItemState::Skipped, "同じ名前のファイルがあります", "old"},
        {QueueExistingFiles::Replace, true, QueueItemState::Failed, "書き込みが許可されていないファイルです", "old"},
        {QueueExistingFiles::Replace, false, QueueItemState::Done, "", "new"},
    };
    for (const Case &c : cases) {
        ::chmod(target.c_str(), c.readOnly ? 0444 : 0644);
        // Takes the current settings and changes only the policy, so all else stays as it was when
        // the queue was opened.
        QueueSettings settings = queue->settings();
        settings.existingFiles = c.policy;
        queue->setSettings(settings);
        queue->add(test::queueRequests({server.url("/x.bin")}));
        ASSERT_TRUE(test::waitIdle(*queue));
        // New rows go to the end, so the last one belongs to this case.
        const QueueRecord &record = queue->record(queue->rowCount() - 1);
        EXPECT_EQ(record.state, c.state) << static_cast<int>(c.policy);
        EXPECT_EQ(record.reason.toStdString(), c.reason);
        EXPECT_EQ(test::readWhole(target), c.targetHolds);
    }
    // Left by the Number case. The skipped and the refused row added no file, so these two are all
    // there is.
    EXPECT_EQ(test::readWhole(dirs.file(QStringLiteral("x (1).bin"))), "new");
    EXPECT_EQ(dirs.entries(), (QStringList{QStringLiteral("x (1).bin"), QStringLiteral("x.bin")}));

    // Replacing, two links of one name in the queue still never write one file.
    queue->add(test::queueRequests({server.url("/x.bin"), server.url("/other/x.bin")}));
    ASSERT_TRUE(test::waitIdle(*queue));
    // The policy is still Replace from the last case. The first row takes "x.bin" itself, but the
    // second may not write to a name another row in the queue has taken and is given a number. 1
    // is in use on disk, so it gets 2.
    const QueueRecord &first = queue->record(queue->rowCount() - 2);
    const QueueRecord &second = queue->record(queue->rowCount() - 1);
    EXPECT_EQ(first.state, QueueItemState::Done);
    EXPECT_EQ(second.state, QueueItemState::Done);
    EXPECT_EQ(first.fileName, QStringLiteral("x.bin"));
    EXPECT_NE(second.fileName, first.fileName);
    EXPECT_EQ(second.fileName, QStringLiteral("x (2).bin")) << "x (1).bin exists and is left alone";
}

TEST(DownloadQueueTest, SubfoldersNeverLeadThroughASymbolicLink)
{
    QueueTestServer server([&](const QueueRequestSeen &request) { return fileReply(request, "z", {}); });
    test::QueueDirs dirs;
    QDir(dirs.root()).mkdir(QStringLiteral("outside"));
    QFile::link(dirs.root() + QStringLiteral("/outside"), dirs.folder() + QStringLiteral("/127.0.0.1"));
    QueueSettings settings;
    settings.subfolders = QueueSubfolders::HostAndPath;
    auto queue = test::openQueue(dirs, settings);
    queue->add(test::queueRequests({server.url("/d/e/z.gif")}));
    ASSERT_TRUE(test::waitIdle(*queue));
    EXPECT_EQ(queue->record(0).state, QueueItemState::Failed);
    EXPECT_TRUE(queue->record(0).reason.startsWith(QStringLiteral("フォルダを開けません")))
        << queue->record(0).reason.toStdString();
    // Checks that not even the subfolders "d/e" were created through the link.
    EXPECT_TRUE(dirs.entries(dirs.root() + QStringLiteral("/outside")).isEmpty());

    // Removes the link and not the folder it points to. The same address then succeeds, which
    // shows that the link alone was the reason for the failure.
    QFile::remove(dirs.folder() + QStringLiteral("/127.0.0.1"));
    queue->add(test::queueRequests({server.url("/d/e/z.gif")}));
    ASSERT_TRUE(test::waitIdle(*queue));
    EXPECT_EQ(queue->record(1).state, QueueItemState::Done);
    EXPECT_EQ(queue->record(1).folder, dirs.folder() + QStringLiteral("/127.0.0.1/d/e"));
    EXPECT_EQ(test::readWhole(dirs.file(QStringLiteral("127.0.0.1/d/e/z.gif"))), "z");
}

// An address "/r/N" redirects N times before it answers: "/r/10" arrives after ten hops, while
// "/r/11" would need an eleventh and fails.
TEST(DownloadQueueTest, RedirectsStopAfterTenAndOnlyLeadToHttpHttpsOrFtp)
{
    QueueTestServer server([&](const QueueRequestSeen &request) {
        QueueReply reply;
        if (request.path.rfind("/r/", 0) == 0) {
            // Reads the hops left after "/r/": "/r/10" gives 10 and sends the client on to "/r/9".
            // At 0 the file itself is returned.
            const int hops = std::atoi(request.path.c_str() + 3);
            if (hops == 0)
                return fileReply(request, "arrived", {});
            reply.status = 302;
            reply.phrase = "Found";
            reply.headers.emplace_back("Location", "/r/" + std::to_string(hops - 1));
        } else if (request.path == "/to-file") {
            reply.status = 302;
            reply.phrase = "Found";
            reply.headers.emplace_back("Location", "file:///etc/passwd");
        } else if (request.path == "/to-scp") {
            reply.status = 301;
            reply.phrase = "Moved Permanently";
            reply.headers.emplace_back("Location", "scp://127.0.0.1/x");
        } else {
            reply.status = 404;
            reply.phrase = "Not Found";
            reply.body = "no such page";
        }
        return reply;
    });
    // Held by pointer so that it can be closed at a chosen point. It only serves to get a port
    // that was free a moment ago, and by the time the queue connects nobody listens there.
    test::LoopbackListener *closed = new test::LoopbackListener;
    const std::string refused = closed->url("/gone.bin");
    delete closed;
    test::QueueDirs dirs;
    auto queue = test::openQueue(dirs);
    queue->add(test::queueRequests({server.url("/r/10"), server.url("/r/11"), server.url("/to-file"),
                                    server.url("/to-scp"), server.url("/missing.gif"), refused}));
    ASSERT_TRUE(test::waitIdle(*queue));
    EXPECT_EQ(queue->record(0).state, QueueItemState::Done);
    EXPECT_EQ(test::readWhole(dirs.file(queue->record(0).fileName)), "arrived");
    EXPECT_EQ(queue->record(1).reason, QStringLiteral("リダイレクトが多すぎます"));
    EXPECT_EQ(queue->record(2).reason, QStringLiteral("対応していないプロトコルへのリダイレクトです"));
    EXPECT_EQ(queue->record(3).reason, QStringLiteral("対応していないプロトコルへのリダイレクトです"));
    EXPECT_EQ(queue->record(4).reason, QStringLiteral("404 Not Found"));
    EXPECT_EQ(queue->record(4).httpStatus, 404);
    EXPECT_EQ(queue->record(5).reason, QStringLiteral("接続できません"));
    // A refused connection may be a passing fault, so it uses up the first try and all retries.
    EXPECT_EQ(queue->record(5).attempts, 1 + queue->settings().retries) << "refused connections are retried";
    for (int row = 1; row < 6; ++row)
        EXPECT_EQ(queue->record(row).state, QueueItemState::Failed) << row;
    // The one file is named after the address that was added, "/r/10", and not after "/r/0", where
    // the redirects ended.
    EXPECT_EQ(dirs.entries(), QStringList{QStringLiteral("10")}) << "failures leave no file";
    EXPECT_EQ(queue->summary().failed, 5);
}

// The same row is tried twice against an HTTPS server with a self-signed certificate: first with
// the default trust, then with that certificate given as the CA file.
TEST(DownloadQueueTest, AnUnverifiedCertificateFailsAndATrustedOneWorks)
{
    QTemporaryDir certificates;
    const QString cert = certificates.filePath(QStringLiteral("cert.pem"));
    const QString key = certificates.filePath(QStringLiteral("key.pem"));
    // The address goes into subjectAltName as an IP entry, because clients check an IP address
    // against that and not against the common name. The paths are quoted for the shell.
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '"
        + key.toStdString() + "' -out '" + cert.toStdString() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
    test::LoopbackServer https(cert.toStdString(), key.toStdString());
    https.setPage("/secure.bin", "secure", "application/octet-stream");
    https.start();
    test::QueueDirs dirs;
    {
        // This queue must be closed before the next one opens the same store. The failed row is
        // written there and read back below.
        auto queue = test::openQueue(dirs);
        queue->add(test::queueRequests({https.url("/secure.bin")}));
        ASSERT_TRUE(test::waitIdle(*queue));
        EXPECT_EQ(queue->record(0).state, QueueItemState::Failed);
        EXPECT_EQ(queue->record(0).reason, QStringLiteral("証明書を確認できません"));
        // Another try would meet the same certificate, so the queue gives up after the first.
        EXPECT_EQ(queue->record(0).attempts, 1) << "not retried";
        EXPECT_TRUE(dirs.entries().isEmpty());
    }
    DownloadQueueOptions trusting = test::quickQueueOptions(dirs);
    // A self-signed certificate is its own issuer, so naming it as the CA completes the chain.
    trusting.caFile = cert.toStdString();
    auto queue = test::openQueue(dirs, {}, trusting);
    // Nothing is added here: the row comes from the store, and success also shows that a stored
    // failure can be tried again.
    queue->retryFailed();
    ASSERT_TRUE(test::waitIdle(*queue));
    EXPECT_EQ(queue->record(0).state, QueueItemState::Done) << queue->record(0).reason.toStdString();
    EXPECT_EQ(test::readWhole(dirs.file(QStringLiteral("secure.bin"))), "secure");
}

// A login page served in place of a file still counts as done, but is marked. The flag depends on
// name and content type together: ".jpg" and ".zip" are marked when HTML arrives, ".html" is not.
TEST(DownloadQueueTest, HtmlWhereTheNameSaysImageIsSavedAndFlagged)
{
    QueueTestServer server([&](const QueueRequestSeen &request) {
        return fileReply(request, "<html>login</html>", {}, true, "text/html; charset=utf-8");
    });
    test::QueueDirs dirs;
    auto queue = test::openQueue(dirs);
    // Connected before the rows are added, so no early signal can be missed.
    QSignalSpy failures(queue.get(), &DownloadQueue::failuresChanged);
    queue->add(test::queueRequests({server.url("/pic.jpg"), server.url("/page.html"), server.url("/a.zip")}));
    ASSERT_TRUE(test::waitIdle(*queue));
    EXPECT_TRUE(queue->record(0).htmlFlag);
    EXPECT_FALSE(queue->record(1).htmlFlag);
    EXPECT_TRUE(queue->record(2).htmlFlag);
    // All three rows are done, and the two flagged ones are counted again in the last number.
    EXPECT_EQ(queue->summary(), (QueueSummary{3, 0, 0, 0, 2}));
    EXPECT_EQ(queueSummaryText(queue->summary()), QStringLiteral("完了 3・失敗 0・スキップ 0・残り 0・要確認 2"));
    EXPECT_EQ(test::readWhole(dirs.file(QStringLiteral("pic.jpg"))), "<html>login</html>");
    // A flagged row is not a failure and must not be announced as one.
    EXPECT_EQ(failures.count(), 0);
}

/// A large file that trickles in, so a test can act while it runs.
struct TricklingFile {
    // The versions have the same length but different bytes, so only a comparison of content tells
    // them apart, not the file size.
    std::string v1 = patternBody(std::size_t(4) << 20, 11);
    std::string v2 = patternBody(std::size_t(4) << 20, 12);
    // Atomic because the test changes both switches while the server may be answering from another
    // thread.
    std::atomic<bool> changed{false};
    std::atomic<bool> ranges{true};

    // Body and ETag always change together. Pieces of 32 KiB make 128 pieces of 4 MiB, and with 10
    // ms after each the file takes more than a second.
    QueueReply reply(const QueueRequestSeen &request)
    {
        QueueReply reply =
            changed ? fileReply(request, v2, "\"v2\"", ranges) : fileReply(request, v1, "\"v1\"", ranges);
        reply.piece = 32 << 10;
        reply.pauseMs = 10;
        return reply;
    }
};

// What the server does between the two runs: nothing, stop honouring ranges, or swap the file for
// another version.
enum class Restart { Resumes, RangesIgnored, FileChanged };

class QueueRestartTest : public ::testing::TestWithParam<Restart> {};

// The queue is destroyed in the middle of a transfer and opened again on the same store. The row
// must come back by itself and finish, whichever way the server has changed meanwhile.
TEST_P(QueueRestartTest, ARowRunningAtTheEndComesBackAndResumesOrStartsOver)
{
    const Restart variant = GetParam();
    TricklingFile file;
    QueueTestServer server([&](const QueueRequestSeen &request) { return file.reply(request); });
    test::QueueDirs dirs;
    const std::string part = dirs.file(QStringLiteral("big.bin.part"));
    std::int64_t kept = 0;
    {
        auto queue = test::openQueue(dirs);
        queue->add(test::queueRequests({server.url("/big.bin")}));
        // Waits until bytes have been reported, so that there is a part file to resume from.
        ASSERT_TRUE(QTest::qWaitFor([&] { return queue->record(0).received > 0; }, 20'000));
        EXPECT_EQ(queue->record(0).state, QueueItemState::Running);
        // The ETag is kept with its quotes, as it has to be sent back unchanged in If-Range.
        EXPECT_EQ(queue->record(0).validator, QByteArray("\"v1\""));
    }
    struct stat status {};
    // The size is taken from the disk after the queue is gone, since more bytes may have been
    // written than were last reported. The resumed request has to start at exactly this offset.
    ASSERT_EQ(::stat(part.c_str(), &status), 0);
    kept = status.st_size;
    ASSERT_GT(kept, 0);
    EXPECT_EQ(dirs.entries(), QStringList{QStringLiteral("big.bin.part")});
    if (variant == Restart::RangesIgnored)
        file.ranges = false;
    if (variant == Restart::FileChanged)
        file.changed = true;

    auto queue = test::openQueue(dirs);
    ASSERT_EQ(queue->rowCount(), 1);
    // No transfer belongs to the row yet, so it must not come back in the state in which it was
    // stored.
    EXPECT_NE(queue->record(0).state, QueueItemState::Running);
    ASSERT_TRUE(test::waitIdle(*queue));
    EXPECT_EQ(queue->record(0).state, QueueItemState::Done) << queue->record(0).reason.toStdString();
    EXPECT_EQ(queue->record(0).fileName, QStringLiteral("big.bin"));
    // A changed file must be version 2 from its first byte, with nothing kept from the old part.
    const std::string &expected = variant == Restart::FileChanged ? file.v2 : file.v1;
    EXPECT_TRUE(test::readWhole(dirs.file(QStringLiteral("big.bin"))) == expected);
    EXPECT_EQ(dirs.entries(), QStringList{QStringLiteral("big.bin")});

    const std::vector<QueueRequestSeen> all = server.requests();
    // Two requests in every variant. If the server sends the whole file instead of the rest, the
    // queue starts over with that same reply and does not ask again.
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0].header("range"), "");
    // With 65,536 bytes kept the header reads "bytes=65536-": from the first missing byte to the
    // end.
    EXPECT_EQ(all[1].header("range"), "bytes=" + std::to_string(kept) + "-");
    // Holds the old ETag even when the file has changed, as that is the only version the queue
    // knows. The mismatch is what makes the server send the new file whole.
    EXPECT_EQ(all[1].header("if-range"), "\"v1\"");
}

// Google Test accepts only letters, digits and underscores in these names, and no two may be
// equal.
std::string restartName(const ::testing::TestParamInfo<Restart> &variant)
{
    switch (variant.param) {
    case Restart::Resumes:
        return "Resumes";
    case Restart::RangesIgnored:
        return "RangesIgnored";
    case Restart::FileChanged:
        return "FileChanged";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Variants, QueueRestartTest,
                         ::testing::Values(Restart::Resumes, Restart::RangesIgnored, Restart::FileChanged),
                         restartName);

// Unlike the restart test, the queue object lives on: pausing ends the request, keeps the part
// file, and resuming sends a second request for the rest.
TEST(DownloadQueueTest, PauseKeepsThePartAndResumeContinuesIt)
{
    TricklingFile file;
    QueueTestServer server([&](const QueueRequestSeen &request) { return file.reply(request); });
    test::QueueDirs dirs;
    auto queue = test::openQueue(dirs);
    queue->add(test::queueRequests({server.url("/big.bin")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->record(0).received > 0; }, 20'000));
    queue->pauseAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->record(0).state == QueueItemState::Paused; }, 10'000));
    // A paused row is not being worked on, so the queue is idle, yet the row still counts as
    // remaining.
    EXPECT_TRUE(queue->isIdle());
    EXPECT_EQ(queue->summary().remaining, 1);
    EXPECT_EQ(dirs.entries(), QStringList{QStringLiteral("big.bin.part")});
    queue->resumeAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->record(0).state == QueueItemState::Done; }, 30'000));
    EXPECT_TRUE(test::readWhole(dirs.file(QStringLiteral("big.bin"))) == file.v1);
    const std::vector<QueueRequestSeen> all = server.requests();
    ASSERT_EQ(all.size(), 2U);
    EXPECT_FALSE(all[1].header("range").empty());
}

// A pause and a resume given before the transfer thread has told the window
// of the first: the states the window knows are behind, and the resume must
// still reach the transfer.
TEST(DownloadQueueTest, AResumeRightAfterAPauseIsNotLost)
{
    TricklingFile file;
    QueueTestServer server([&](const QueueRequestSeen &request) { return file.reply(request); });
    test::QueueDirs dirs;
    auto queue = test::openQueue(dirs);
    queue->add(test::queueRequests({server.url("/big.bin")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->record(0).received > 0; }, 20'000));
    queue->pauseAll();
    // Called without letting the event loop run in between, so the window's record cannot yet say
    // Paused. A resume that acted on paused records only would pass over this row. How many
    // requests it takes depends on timing and is not checked.
    queue->resumeAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->record(0).state == QueueItemState::Done; }, 30'000))
        << "state " << static_cast<int>(queue->record(0).state);
    EXPECT_TRUE(test::readWhole(dirs.file(QStringLiteral("big.bin"))) == file.v1);
}

// Cancels two rows together. A cancelled row ends as Failed with its own reason, and unlike a
// paused one it loses its part file.
TEST(DownloadQueueTest, CancelStopsAtOnceAndRemovesThePart)
{
    TricklingFile file;
    QueueTestServer server([&](const QueueRequestSeen &request) { return file.reply(request); });
    test::QueueDirs dirs;
    auto queue = test::openQueue(dirs);
    QSignalSpy failures(queue.get(), &DownloadQueue::failuresChanged);
    queue->add(test::queueRequests({server.url("/big.bin"), server.url("/other.bin")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->record(0).received > 0; }, 20'000));
    queue->cancel({queue->record(0).id, queue->record(1).id});
    ASSERT_TRUE(test::waitIdle(*queue, 5000));
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(queue->record(row).state, QueueItemState::Failed);
        EXPECT_EQ(queue->record(row).reason, QStringLiteral("中止しました"));
    }
    EXPECT_TRUE(dirs.entries().isEmpty());
    // Asserted, because reading the last entry of an empty list is not allowed.
    ASSERT_FALSE(failures.isEmpty());
    // The signal carries the number of failed rows in total, so the last one must say 2.
    EXPECT_EQ(failures.last().at(0).toInt(), 2);
}

// The first queue finishes two rows and fails one. Later queues on the same store must show them
// as they were, with address, referer and reason.
TEST(DownloadQueueTest, RowsComeBackFromTheStoreAndClearDoneRemovesThem)
{
    QueueTestServer server([&](const QueueRequestSeen &request) {
        if (request.path == "/missing")
            return QueueReply{404, "Not Found", {}, {}, {}, 1 << 16, 0};
        return fileReply(request, "ok", {});
    });
    test::QueueDirs dirs;
    {
        auto queue = test::openQueue(dirs);
        queue->add(test::queueRequests({server.url("/a"), server.url("/missing"), server.url("/b")}));
        ASSERT_TRUE(test::waitIdle(*queue));
    }
    auto queue = test::openQueue(dirs);
    ASSERT_EQ(queue->rowCount(), 3);
    EXPECT_EQ(queue->record(1).reason, QStringLiteral("404 Not Found"));
    EXPECT_EQ(queue->record(1).url, QByteArray::fromStdString(server.url("/missing")));
    EXPECT_EQ(queue->record(0).referer, QByteArray("http://127.0.0.1/page.html"));
    EXPECT_EQ(queue->summary(), (QueueSummary{2, 1, 0, 0, 0}));
    QSignalSpy removed(queue.get(), &DownloadQueue::rowsRemoved);
    queue->clearDone();
    ASSERT_EQ(queue->rowCount(), 1);
    EXPECT_EQ(queue->record(0).reason, QStringLiteral("404 Not Found"));
    // The finished rows are 0 and 2, with the failed row 1 between them. They form two separate
    // runs and so need two signals.
    EXPECT_EQ(removed.count(), 2) << "one signal per run of rows";
    // Copied as a number, because the record goes away with the queue on the next line.
    const qint64 last = queue->record(0).id;
    // Closes the old queue first. Without this, the assignment below would open the second queue
    // on the store while the first still had it open.
    queue.reset();
    queue = test::openQueue(dirs);
    ASSERT_EQ(queue->rowCount(), 1);
    queue->add(test::queueRequests({server.url("/c")}));
    EXPECT_GT(queue->record(1).id, last) << "ids are never reused";
    ASSERT_TRUE(test::waitIdle(*queue));
}

// Eight transfers report progress at once. The queue must gather their changes into one signal per
// 100 ms and not send one for each piece received.
TEST(DownloadQueueTest, ProgressReachesTheWindowCoalesced)
{
    std::vector<std::string> bodies;
    QueueTestServer server([&](const QueueRequestSeen &request) {
        QueueReply reply = fileReply(request, patternBody(std::size_t(1) << 20, 3), "\"p\"");
        // 1 MiB in pieces of 16 KiB makes 64 pieces. With 10 ms for each, a transfer lasts over
        // half a second and spans several intervals.
        reply.piece = 16 << 10;
        reply.pauseMs = 10;
        return reply;
    });
    test::QueueDirs dirs;
    DownloadQueueOptions options = test::quickQueueOptions(dirs);
    options.updateIntervalMs = 100;
    QueueSettings settings;
    // Both limits are 8 so that all rows run together; otherwise a signal might have little to
    // gather.
    settings.perHostLimit = 8;
    settings.totalLimit = 8;
    auto queue = test::openQueue(dirs, settings, options);
    QSignalSpy changed(queue.get(), &DownloadQueue::rowsChanged);
    // Started before the rows are added, so the measured time covers every signal counted below.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::string> urls;
    for (int i = 0; i < 8; ++i)
        urls.push_back(server.url("/" + std::to_string(i)));
    queue->add(test::queueRequests(urls));
    ASSERT_TRUE(test::waitIdle(*queue));
    const qint64 elapsed = clock.elapsed();
    ASSERT_GT(changed.count(), 0);
    // The 3 leaves room for signals at the start and the end. After 700 ms up to 10 signals are
    // allowed, while the eight files arrive in 512 pieces.
    EXPECT_LE(changed.count(), elapsed / 100 + 3) << "at most one signal per interval";
    qsizetype most = 0;
    // The first argument lists the ids of the changed rows, so the longest list shows how much was
    // gathered into one signal.
    for (const QList<QVariant> &signal : changed)
        most = std::max(most, signal.at(0).value<QList<qint64>>().size());
    EXPECT_GE(most, 2) << "one signal carries many rows";
}

// Checks the wording functions by themselves. A phrase sent by the server is used as it came, an
// empty one is filled in from the standard phrases, and an unknown code stays a bare number.
TEST(QueueReasonsTest, FailuresAreToldInWords)
{
    EXPECT_EQ(httpReason(404, "Not Found"), "404 Not Found");
    EXPECT_EQ(httpReason(404, ""), "404 Not Found") << "HTTP/2 sends no phrase";
    EXPECT_EQ(httpReason(503, "Busy Right Now"), "503 Busy Right Now");
    EXPECT_EQ(httpReason(599, ""), "599");
    EXPECT_EQ(curlReason(CURLE_RECV_ERROR, false, 0), "接続が切断されました");
    EXPECT_EQ(curlReason(CURLE_PARTIAL_FILE, false, 0), "接続が切断されました");
    EXPECT_EQ(curlReason(CURLE_COULDNT_CONNECT, false, 0), "接続できません");
    EXPECT_EQ(curlReason(CURLE_COULDNT_RESOLVE_HOST, false, 0), "ホストが見つかりません");
    EXPECT_EQ(curlReason(CURLE_OPERATION_TIMEDOUT, false, 0), "タイムアウトしました");
    // The third argument is the system's error number. It tells a full disk from other write
    // errors, and a used-up quota is worded in the same way.
    EXPECT_EQ(curlReason(CURLE_WRITE_ERROR, false, ENOSPC), "ディスクがいっぱいです");
    EXPECT_EQ(curlReason(CURLE_WRITE_ERROR, false, EDQUOT), "ディスクがいっぱいです");
    // The second argument says whether the address came from a redirect; the same curl code is
    // then worded differently, so the user knows that the link itself was not at fault.
    EXPECT_EQ(curlReason(CURLE_UNSUPPORTED_PROTOCOL, true, 0), "対応していないプロトコルへのリダイレクトです");
    EXPECT_EQ(curlReason(CURLE_UNSUPPORTED_PROTOCOL, false, 0), "対応していないプロトコルです");
    EXPECT_EQ(curlReason(CURLE_ABORTED_BY_CALLBACK, false, 0), "中止しました");
}

} // namespace
} // namespace linkgrab

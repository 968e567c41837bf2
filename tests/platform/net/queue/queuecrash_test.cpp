// SPDX-License-Identifier: MIT
// The download queue killed in the middle of its transfers, then started again.
#include "tests/platform/net/queue/queueserver.h"
#include "tests/platform/net/queue/queuetestsupport.h"

#include <QCryptographicHash>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace linkgrab {
namespace {

using test::QueueReply;
using test::QueueRequestSeen;

// Runs the queue in a separate driver process, kills that process once all its rows have bytes
// stored, then runs a second driver on the same database and folder. The HTTP server lives in the
// test process, so its bodies and request log outlast the kill. The log is split at the moment
// between the two runs, which lets the last checks tell resumed transfers from fresh ones.
QByteArray hashOf(const std::string &bytes)
{
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256);
}

/// Waits until the driver has written a line "stored N" with N >= `wanted`,
/// or has ended.
bool waitStored(QProcess &driver, int wanted)
{
    // qWaitFor handles events between polls, which QProcess needs to notice new output and the
    // exit. True also comes back when the driver has ended, so the caller must check the state
    // itself.
    return QTest::qWaitFor(
        [&] {
            while (driver.canReadLine()) {
                const QByteArray line = driver.readLine().trimmed();
                if (line.startsWith("stored ") && line.mid(7).toInt() >= wanted)
                    return true;
            }
            return driver.state() == QProcess::NotRunning;
        },
        60'000);
}

TEST(DownloadQueueCrashTest, SigkillDuringSixteenTransfersThenARestartGivesEveryFileWhole)
{
    constexpr int kFiles = 16;
    std::vector<std::string> bodies;
    for (int i = 0; i < kFiles; ++i)
        bodies.push_back(test::patternBody(std::size_t(6) << 20, static_cast<unsigned>(1000 + i)));
    test::QueueTestServer server([&](const QueueRequestSeen &request) {
        // For "/7.bin" atoi reads "7.bin" and stops at the dot, giving 7, the index into bodies.
        const int index = std::atoi(request.path.c_str() + 1);
        QueueReply reply =
            test::fileReply(request, bodies[static_cast<std::size_t>(index)], "\"c" + std::to_string(index) + "\"");
        // 6 MiB in 64 KiB pieces is 96 pieces with 95 pauses of 20 ms, so a body takes at least
        // 1.9 s. That leaves time to kill the driver halfway.
        reply.piece = 64 << 10;
        reply.pauseMs = 20;
        return reply;
    });
    test::QueueDirs dirs;
    const QString list = dirs.root() + QStringLiteral("/urls.txt");
    {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < kFiles; ++i)
            file.write((server.url("/" + std::to_string(i) + ".bin") + "\n").c_str());
    }

    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(LINKGRAB_QUEUE_DRIVER), {dirs.database(), dirs.folder(), list});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitStored(first, kFiles)) << "every row has bytes stored";
    // This must hold before the kill: processId() is 0 for an ended process, and kill(0, ...)
    // would signal the test's own process group.
    ASSERT_EQ(first.state(), QProcess::Running) << "the transfers are still under way";
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10'000));

    // Killed: every file is still a ".part"; none stands under its final name.
    int parts = 0;
    for (const QString &name : dirs.entries()) {
        if (name.endsWith(QLatin1String(".part"))) {
            ++parts;
            continue;
        }
        const int index = name.section(QLatin1Char('.'), 0, 0).toInt();
        EXPECT_TRUE(test::readWhole(dirs.file(name)) == bodies[static_cast<std::size_t>(index)])
            << name.toStdString() << " stands under its final name with partial content";
    }
    EXPECT_EQ(parts, kFiles);
    const std::size_t requestsBefore = server.requests().size();

    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // No list is passed this time, so the rows can only come from what the first run left behind.
    second.start(QStringLiteral(LINKGRAB_QUEUE_DRIVER), {dirs.database(), dirs.folder()});
    ASSERT_TRUE(second.waitForFinished(120'000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();

    QStringList expected;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QString::number(i) + QStringLiteral(".bin");
        expected << name;
        EXPECT_EQ(hashOf(test::readWhole(dirs.file(name))), hashOf(bodies[static_cast<std::size_t>(i)])) << i;
    }
    // Text order differs from the loop's: "10.bin" sorts before "2.bin".
    expected.sort();
    EXPECT_EQ(dirs.entries(), expected);
    const std::vector<QueueRequestSeen> all = server.requests();
    int resumed = 0;
    for (std::size_t i = requestsBefore; i < all.size(); ++i) {
        const std::string range = all[i].header("range");
        // "bytes=65536-" gives 65536, as stoll stops at the dash. "bytes=0-" is a fresh start and
        // is not counted.
        if (range.rfind("bytes=", 0) == 0 && std::stoll(range.substr(6)) > 0) {
            ++resumed;
            // With any other non-empty tag fileReply would send the whole body with 200.
            EXPECT_EQ(all[i].header("if-range"), "\"c" + std::to_string(std::atoi(all[i].path.c_str() + 1)) + "\"");
        }
    }
    EXPECT_EQ(resumed, kFiles) << "every row resumed with Range";
}

} // namespace
} // namespace linkgrab

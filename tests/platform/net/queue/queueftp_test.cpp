// SPDX-License-Identifier: MIT
// The download queue against a real FTP server on 127.0.0.1 (pyftpdlib).
#include "tests/platform/net/queue/queueserver.h"
#include "tests/platform/net/queue/queuetestsupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace linkgrab {
namespace {

// Serves a folder with one file through a Python FTP server run as a child process, then queues
// that file and a missing one. The child tells its port on its first output line, so the test must
// read that line before it can build any URL. Without pyftpdlib the test is skipped, not failed.
TEST(DownloadQueueFtpTest, FtpFilesArriveAndAMissingOneFailsWithItsReason)
{
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-pyftpdlib is not installed: FTP not tested";
    QTemporaryDir root;
    QDir(root.path()).mkdir(QStringLiteral("public"));
    QDir(root.path()).mkdir(QStringLiteral("private"));
    const std::string body = test::patternBody(std::size_t(3) << 20, 77);
    {
        QFile file(root.filePath(QStringLiteral("public/data.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body.data(), static_cast<qint64>(body.size()));
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(LINKGRAB_FTP_SERVER_SCRIPT), root.filePath(QStringLiteral("public")),
                  root.filePath(QStringLiteral("private")), QStringLiteral("user"), QStringLiteral("password")});
    ASSERT_TRUE(server.waitForStarted(30000));
    // Output may arrive in parts, so this waits until a whole line is there. If a wait fails or
    // times out, the loop ends, the text read converts to 0 and the port check below stops the
    // test.
    while (!server.canReadLine() && server.waitForReadyRead(30000)) {}
    const int port = server.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);
    const std::string base = "ftp://127.0.0.1:" + std::to_string(port);

    test::QueueDirs dirs;
    auto queue = test::openQueue(dirs);
    queue->add(test::queueRequests({base + "/data.bin", base + "/missing.bin"}));
    ASSERT_TRUE(test::waitIdle(*queue));
    EXPECT_EQ(queue->record(0).state, QueueItemState::Done) << queue->record(0).reason.toStdString();
    EXPECT_TRUE(test::readWhole(dirs.file(QStringLiteral("data.bin"))) == body);
    EXPECT_EQ(queue->record(1).state, QueueItemState::Failed);
    EXPECT_EQ(queue->record(1).reason, QStringLiteral("ファイルが見つかりません"));
    // One attempt means that a missing file is not tried again.
    EXPECT_EQ(queue->record(1).attempts, 1);
    // The exact list also shows that the failed row left no partial file behind.
    EXPECT_EQ(dirs.entries(), QStringList{QStringLiteral("data.bin")});

    server.closeWriteChannel(); // the server ends when its stdin closes
    if (!server.waitForFinished(10000))
        server.kill();
}

} // namespace
} // namespace linkgrab

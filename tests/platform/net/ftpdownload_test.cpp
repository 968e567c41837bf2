// SPDX-License-Identifier: MIT
// Downloads from a real FTP server on 127.0.0.1 (pyftpdlib, started per test).
#include "platform/net/downloadservice.h"

#include "downloadoutcome.h"

#include "tests/support/files.h"
#include "tests/support/loopbackserver.h"

#include <QProcess>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace linkgrab {
namespace {

namespace fs = std::filesystem;
using test::entries;
using test::readFile;
using test::writeFile;

/// The first Python that has pyftpdlib (Debian's python3-pyftpdlib), or empty.
QString pythonWithPyftpdlib()
{
    // The system Python comes first because that is where the Debian package puts its module; a
    // python3 found through PATH may be another installation without it.
    for (const QString &python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
        // All three checks are needed: the probe ended within 30 seconds, did not crash, and
        // exited with 0. A failed import exits with a non-zero code, and a program that cannot be
        // started never finishes.
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return python;
    }
    return {};
}

const std::string kUser = "linkgrab";
const std::string kPassword = "s3cret";
// Ends in CR LF, so a transfer that converted line ends would fail the byte comparison.
const std::string kPage = "<html><a href=\"ftp-link.html\">x</a></html>\r\n";

/// 5 MiB of every byte value, long enough for the download's writer thread.
std::string largeBody()
{
    // 5 * 4096 runs of the 256 byte values make 5,242,880 bytes.
    return test::everyByteValue(5 * 4096);
}

/// A temporary working directory and an FTP server with a public tree
/// (anonymous) and a private one (kUser, kPassword), both read-only.
class FtpDownloadTest : public ::testing::Test {
protected:
    // The Python check comes before anything is created, so a skipped test has nothing to clean
    // up. Google Test calls TearDown even after a skip or a failed assertion here, so TearDown has
    // to cope with a setup that stopped halfway.
    void SetUp() override
    {
        const QString python = pythonWithPyftpdlib();
        if (python.isEmpty())
            GTEST_SKIP() << "python3-pyftpdlib is not installed (apt-get install python3-pyftpdlib): FTP not tested";

        m_root = test::makeTemporaryDirectory("linkgrab-ftp");
        fs::create_directories(m_root / "public");
        fs::create_directories(m_root / "private");
        fs::create_directories(m_root / "work");
        writeFile(m_root / "public" / "index.html", kPage);
        writeFile(m_root / "public" / "all-bytes.bin", test::everyByteValue(300));
        writeFile(m_root / "public" / "empty.txt", "");
        writeFile(m_root / "public" / "large.bin", largeBody());
        // Exists only in the private tree. The same path therefore works with the login and is a
        // missing file for an anonymous user.
        writeFile(m_root / "private" / "members.txt", "members only\n");

        // Errors of the server go straight to the test's own output, while its standard output
        // stays readable here for the port line.
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(python,
                       {QString::fromUtf8(LINKGRAB_FTP_SERVER_SCRIPT),
                        QString::fromStdString((m_root / "public").string()),
                        QString::fromStdString((m_root / "private").string()), QString::fromStdString(kUser),
                        QString::fromStdString(kPassword)});
        ASSERT_TRUE(m_server.waitForStarted(30000)) << "cannot start " << python.toStdString();
        // The server prints its port once it listens.
        while (!m_server.canReadLine() && m_server.waitForReadyRead(30000)) {}
        // The wait ends on a full line, on a timeout or when the server exits. In the last two
        // cases the text is empty or no number, toInt() gives 0, and the assertion below stops the
        // test.
        m_port = m_server.readLine().trimmed().toInt();
        ASSERT_GT(m_port, 0) << "the FTP server did not report a port";

        // Stored only once the server is up. An empty value tells TearDown that the directory was
        // never changed.
        m_previousDirectory = fs::current_path();
        fs::current_path(m_root / "work");
    }

    // Undoes SetUp in reverse order: the server first, as it serves files from m_root, then the
    // current directory, then the tree itself. Each step is skipped if SetUp did not get that far.
    void TearDown() override
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.closeWriteChannel(); // the server ends when its stdin closes
            // A server that ignores the closed input for ten seconds is killed, and the second
            // wait collects the process so that none outlives the test.
            if (!m_server.waitForFinished(10000)) {
                m_server.kill();
                m_server.waitForFinished(10000);
            }
        }
        if (!m_previousDirectory.empty())
            fs::current_path(m_previousDirectory);
        if (!m_root.empty()) {
            std::error_code ignored;
            fs::remove_all(m_root, ignored);
        }
    }

    std::string url(const std::string &path, const std::string &login = {}) const
    {
        return "ftp://" + (login.empty() ? "" : login + "@") + "127.0.0.1:" + std::to_string(m_port) + path;
    }

    // Makes a new service for each call, so no case can lean on a service that an earlier case has
    // used. The file name is relative and lands in "work".
    static test::Outcome download(const Text &address, const Text &fileName)
    {
        CurlDownloadOptions options;
        options.connectTimeoutSeconds = 10;
        options.lowSpeedSeconds = 10;
        CurlDownloadService service(options);
        return test::outcomeOf(service.download(address, fileName));
    }

    fs::path m_root;
    fs::path m_previousDirectory;
    QProcess m_server;
    int m_port = 0;
};

TEST_F(FtpDownloadTest, FilesArriveByteForByte)
{
    struct Case {
        const char *what;
        std::string address;
        std::string fileName;
        std::string body;
    };
    // The address with the scheme in upper case is put together by hand, because url() writes it
    // in lower case. Each row needs its own file name, as the names are compared with the folder
    // at the end.
    const std::vector<Case> cases = {
        {"a page into the page file, anonymously", url("/index.html"), "NowPage.tmp", kPage},
        {"a binary file with every byte value", url("/all-bytes.bin"), "all-bytes.bin", test::everyByteValue(300)},
        {"an empty file", url("/empty.txt"), "empty.txt", ""},
        {"a file of megabytes", url("/large.bin"), "large.bin", largeBody()},
        {"a file of the user's tree, with the password", url("/members.txt", kUser + ":" + kPassword), "members.txt",
         "members only\n"},
        {"the scheme in upper case", "FTP://127.0.0.1:" + std::to_string(m_port) + "/index.html", "upper.html", kPage},
    };
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(download(c.address, c.fileName), test::kOk);
        EXPECT_EQ(readFile(c.fileName), c.body);
        expected.push_back(c.fileName);
    }
    // The rows are in reading order, while the folder listing is compared as a sorted list.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries("."), expected) << "no temporary file is left behind";
}

TEST_F(FtpDownloadTest, AFetchOverwritesThePreviousPageFile)
{
    writeFile("NowPage.tmp", "previous page");
    EXPECT_EQ(download(url("/index.html"), "NowPage.tmp"), test::kOk);
    EXPECT_EQ(readFile("NowPage.tmp"), kPage);
}

// The download changes protocol halfway: it asks the HTTP server first and gets the bytes from the
// FTP server.
TEST_F(FtpDownloadTest, AnHttpRedirectToFtpIsFollowed)
{
    test::LoopbackServer http;
    const std::string target = url("/index.html");
    http.server().Get("/to-ftp",
                      [&](const httplib::Request &, httplib::Response &response) { response.set_redirect(target); });
    http.start();
    EXPECT_EQ(download(http.url("/to-ftp"), "page.html"), test::kOk);
    EXPECT_EQ(readFile("page.html"), kPage);
}

TEST_F(FtpDownloadTest, FailuresLeaveTheTargetAsItWas)
{
    // The length is given because the text holds a zero byte: 4 + 1 + 5 = 10. Without it the
    // string would end after "kept".
    const std::string kept = std::string("kept\0bytes", 10);
    struct Case {
        const char *what;
        std::string address;
        test::Outcome expected;
    };
    // libcurl tells the last two kinds apart by the step that fails: entering a missing directory
    // is reported as access denied, and asking for a missing file as not found.
    const std::vector<Case> cases = {
        {"wrong password", url("/members.txt", kUser + ":wrong"), test::curlFailure(CURLE_LOGIN_DENIED)},
        {"unknown user", url("/members.txt", "nobody:nothing"), test::curlFailure(CURLE_LOGIN_DENIED)},
        {"missing file", url("/missing.txt"), test::curlFailure(CURLE_REMOTE_FILE_NOT_FOUND)},
        {"the user's file asked for anonymously", url("/members.txt"), test::curlFailure(CURLE_REMOTE_FILE_NOT_FOUND)},
        {"missing directory", url("/no/such/file.txt"), test::curlFailure(CURLE_REMOTE_ACCESS_DENIED)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so damage done by one case cannot show up in the next.
        writeFile("target.bin", kept);
        EXPECT_EQ(download(c.address, "target.bin"), c.expected);
        EXPECT_EQ(readFile("target.bin"), kept);
        // The target must be the only entry, so a failed transfer leaves no temporary file beside
        // it.
        EXPECT_EQ(entries("."), std::vector<std::string>{"target.bin"});
    }
}

} // namespace
} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "platform/net/failurereason.h"

#include "platform/gui/modaltransferloop.h"
#include "platform/net/downloadservice.h"
#include "platform/net/transfercontrol.h"

#include "tests/support/files.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/rawserver.h"

#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace linkgrab {
namespace {

namespace fs = std::filesystem;

/// Downloads into a folder of its own, with short limits, and words the result.
class FailureReasonTest : public testing::Test {
protected:
    // Each test gets a fresh folder and makes it the current directory, because the downloads name
    // their targets relatively ("target.html"). The old directory is read first, as it cannot be
    // recovered once the process has moved.
    FailureReasonTest()
        : m_directory(test::makeTemporaryDirectory())
    {
        m_previous = fs::current_path();
        fs::current_path(m_directory);
    }
    // Moves the process out of the folder before deleting it. The error_code form of remove_all
    // reports a failure instead of throwing, which a destructor must not do.
    ~FailureReasonTest() override
    {
        fs::current_path(m_previous);
        std::error_code ignored;
        fs::remove_all(m_directory, ignored);
    }

    // Five seconds each to connect and to sit idle, so a case that hangs ends as a timeout instead
    // of holding up the run.
    static CurlDownloadOptions quick()
    {
        CurlDownloadOptions options;
        options.connectTimeoutSeconds = 5;
        options.lowSpeedSeconds = 5;
        return options;
    }

    fs::path m_directory;
    fs::path m_previous;
};

// Every row runs a real transfer and passes the result to failureReason, so both the status the
// service sets and the words chosen for it are checked.
TEST_F(FailureReasonTest, RealFailuresAreWordedForTheUser)
{
    test::LoopbackServer server;
    server.setPage("/gone.html", "gone", "text/html", 410);
    server.start();
    // The temporary listener lives only until the end of this statement. What stays is a port
    // number with nobody behind it, and connecting to it is refused at once.
    const int closedPort = test::LoopbackListener().port();

    struct Case {
        const char *what;
        std::string address;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a page that is not there", server.url("/missing.html"), "404 Not Found"},
        {"a page that is gone", server.url("/gone.html"), "410 Gone"},
        {"a refused connection", "http://127.0.0.1:" + std::to_string(closedPort) + "/", "接続できません"},
        // The .invalid domain never resolves, and fails without a name server.
        {"an unknown host", "http://nonexistent.invalid/", "ホストが見つかりません"},
        {"an empty address", "", "アドレスの形が正しくありません"},
        {"another protocol", "dict://127.0.0.1:" + std::to_string(server.port()) + "/", "扱えないプロトコルです"},
    };
    CurlDownloadService service(quick());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DownloadResult result = service.download(c.address, "target.html");
        // Stops at the first unexpected success, since a result without a failure has no reason to
        // compare.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(failureReason(result), c.reason);
    }
}

// The body trickles, so the transfer is still running when the timer cancels it through the shared
// control.
TEST_F(FailureReasonTest, ACancelIsNoFault)
{
    test::LoopbackServer server;
    server.server().Get(
        "/slow", [](const httplib::Request &, httplib::Response &response) { test::setTricklingBody(response); });
    server.start();
    TransferControl control;
    QObject context;
    // Cancelled once bytes have come, so the transfer is surely under way.
    QTimer poll;
    // Runs every 20 ms on this thread. It can only fire while events are handled, so the download
    // must go through ModalTransferLoop and not be called directly.
    QObject::connect(&poll, &QTimer::timeout, &context, [&control] {
        if (control.received() > 0)
            control.cancel();
    });
    poll.start(20);
    DownloadOptions options;
    options.control = &control;
    CurlDownloadService service(quick());
    DownloadResult result;
    // The lambda fills result by reference, so run() must not return before the download has
    // ended. The checks below read it without further waiting.
    ModalTransferLoop(&control).run([&] { result = service.download(server.url("/slow"), "slow.html", options); });
    EXPECT_EQ(result.status, DownloadStatus::Cancelled);
    EXPECT_EQ(failureReason(result), "中止しました");
}

// Builds the results by hand, which reaches wordings that are hard to provoke from a server.
TEST(FailureReasonWords, EveryStatusHasWordsAndOkHasNone)
{
    EXPECT_EQ(failureReason(DownloadResult{}), "");
    DownloadResult http = DownloadResult::failure(DownloadStatus::HttpError, "HTTP status 599");
    // 599 has no standard phrase, so the bare number is worded as "HTTP 599" and the detail text
    // "HTTP status 599" is not used.
    http.httpStatus = 599;
    EXPECT_EQ(failureReason(http), "HTTP 599");
    // A redirect status counts as a failure here and gets words of its own in place of its
    // standard phrase.
    http.httpStatus = 301;
    EXPECT_EQ(failureReason(http), "301 転送先が示されていません");
    DownloadResult certificate = DownloadResult::failure(DownloadStatus::TransferFailed, "SSL certificate problem");
    certificate.curlCode = 60; // CURLE_PEER_FAILED_VERIFICATION
    EXPECT_EQ(failureReason(certificate), "証明書を確認できません");
    // Without a curl code the general wording is used, with the detail text added in brackets.
    const DownloadResult thrown = DownloadResult::failure(DownloadStatus::TransferFailed, "out of memory");
    EXPECT_EQ(failureReason(thrown), "転送に失敗しました (out of memory)");
    // The detail is left empty, so the words must come from the status alone.
    for (const DownloadStatus status : {DownloadStatus::BadFileName, DownloadStatus::FileError,
                                        DownloadStatus::TooLarge, DownloadStatus::BadEncoding}) {
        SCOPED_TRACE(downloadStatusName(status));
        EXPECT_FALSE(failureReason(DownloadResult::failure(status, {})).empty());
    }
    EXPECT_EQ(httpStatusPhrase(404), "Not Found");
    // An unknown code gives an empty phrase, not a made-up one.
    EXPECT_EQ(httpStatusPhrase(299), "");
}

} // namespace
} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "platform/fetch/pagefetch.h"

#include "tests/support/files.h"
#include "tests/support/loopbackserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linkgrab {
namespace {

namespace fs = std::filesystem;
using test::entries;
using test::LoopbackServer;
using test::readFile;
using test::writeFile;

// Fetches pages from a loopback server through PageFetch::fetch and checks the status, the pane
// text, the links and the page file that result. The expected text and links come from running
// paneTextFromFile and findLinks over the same bytes, so a fetch must agree with a plain
// conversion of the whole page. The fixture gives each test a fresh current directory, which is
// why the relative page file name and entries() concern that test alone. Failed and cancelled
// fetches are held to the opposite rule: no text, no links, and the directory as it was before.
constexpr std::size_t kPaneLimit = std::size_t(64) << 20;
const Text kPageFile = "NowPage.tmp";

std::vector<Text> texts(const LinkViews &links)
{
    return {links.begin(), links.end()};
}

/// A page of `lines` lines, each with a few links, quoted in every way the
/// extractor reads, some of them repeated; line breaks CR LF or LF.
std::string linkPage(std::size_t lines, const char *lineBreak)
{
    std::string page;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string n = std::to_string(i % 5000);
        page += "<a href=\"page" + n + ".html\">x</a> <img src='img" + n + ".gif'> <a HREF=bare" + n + ".htm>y</a>";
        page += lineBreak;
    }
    return page;
}

class PageFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current directory belongs to the whole process, so it is saved before the change and
        // put back in TearDown for the tests that follow.
        m_previousDirectory = fs::current_path();
        m_directory = test::makeTemporaryDirectory();
        fs::current_path(m_directory);
    }

    void TearDown() override
    {
        m_server.stop();
        // Leave the directory before it is removed. The error code keeps a failed removal from
        // throwing out of TearDown.
        fs::current_path(m_previousDirectory);
        std::error_code ignored;
        fs::remove_all(m_directory, ignored);
    }

    LoopbackServer m_server;
    CurlDownloadService m_service;

private:
    fs::path m_previousDirectory;
    fs::path m_directory;
};

TEST_F(PageFetchTest, AFetchedPageGivesTheTextAndLinksTheExtractorGivesOnItsBytes)
{
    struct Case {
        const char *what;
        std::string page;
        EncodingChoice choice;
        // For Auto this is what detection must arrive at; the expected text is made with it, not
        // with the choice.
        PageEncoding encoding; ///< the encoding the page is read in
    };
    const std::vector<Case> cases = {
        {"a short page in Shift_JIS, made as it arrives", linkPage(3, "\r\n"), EncodingChoice::ShiftJis,
         PageEncoding::ShiftJis},
        // Several MiB: the body writer's thread, and the text followed in many stretches.
        {"a page of several MiB, made as it arrives", linkPage(60000, "\r\n"), EncodingChoice::ShiftJis,
         PageEncoding::ShiftJis},
        {"LF line breaks, made CR LF", linkPage(2000, "\n"), EncodingChoice::Utf8, PageEncoding::Utf8},
        {"automatic: read once the page is whole", "<meta charset=\"EUC-JP\">" + linkPage(2000, "\r\n"),
         EncodingChoice::Auto, PageEncoding::EucJp},
        {"an empty page", "", EncodingChoice::ShiftJis, PageEncoding::ShiftJis},
    };
    m_server.start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The same path is served anew in each round, while the server keeps running.
        m_server.setPage("/page.html", c.page);
        // A new control for each case, so received() counts this fetch only.
        TransferControl control;
        const FetchedPage page =
            PageFetch::fetch(m_service, m_server.url("/page.html"), kPageFile, {kPaneLimit, c.choice, '\''}, &control);

        ASSERT_TRUE(page.download.ok()) << page.download.error;
        EXPECT_EQ(page.encoding.encoding, c.encoding);
        const std::optional<PaneText> expected = paneTextFromFile(c.page, kPaneLimit, c.encoding);
        ASSERT_TRUE(expected);
        ASSERT_TRUE(page.text);
        EXPECT_EQ(page.text->text, expected->text);
        // The links are sought with the same quote character and encoding as in the fetch, and
        // must match in order as well as in content.
        EXPECT_EQ(texts(page.links), texts(findLinks(expected->text, '\'', {}, c.encoding)));
        // The file keeps the page's own bytes: in the LF case the pane text has CR LF, but the
        // file still has LF.
        EXPECT_EQ(readFile(kPageFile), c.page);
        // The server compresses the larger pages: the counts are those of the bytes on the wire.
        EXPECT_EQ(control.received() > 0, !c.page.empty());
    }
}

TEST_F(PageFetchTest, AFailedFetchGivesNoTextNoLinksAndKeepsTheOldPageFile)
{
    // The error body holds a link on purpose: were it read as a page, page.links would not be
    // empty.
    m_server.setPage("/missing.html", "<a href=\"error.html\">not found</a>", "text/html", 404);
    m_server.setPage("/long.html", linkPage(100, "\r\n"));
    m_server.start();
    struct Case {
        const char *what;
        std::string path;
        std::size_t limit;
        DownloadStatus status;
        long httpStatus;
    };
    // The long page is 7570 bytes (10 lines of 73 and 90 of 76), well over its limit of 1000, so
    // it fails although the server answers 200.
    const std::vector<Case> cases = {
        {"a 404", "/missing.html", kPaneLimit, DownloadStatus::HttpError, 404},
        {"a page longer than the pane holds", "/long.html", 1000, DownloadStatus::TooLarge, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, so each one starts from a known old page.
        writeFile(kPageFile, "the page before");
        const FetchedPage page =
            PageFetch::fetch(m_service, m_server.url(c.path), kPageFile, {c.limit, EncodingChoice::ShiftJis, '\''});

        EXPECT_EQ(page.download.status, c.status) << page.download.error;
        EXPECT_EQ(page.download.httpStatus, c.httpStatus);
        EXPECT_FALSE(page.download.file.isOpen());
        EXPECT_FALSE(page.text);
        EXPECT_TRUE(page.links.empty());
        EXPECT_EQ(readFile(kPageFile), "the page before");
        // The old file must also be the only entry: a partial download left beside it would show
        // here.
        EXPECT_EQ(entries(), std::vector<std::string>{"NowPage.tmp"});
    }
}

TEST_F(PageFetchTest, ACancelGivesAFailureAndKeepsNothing)
{
    // The body's first bytes, then a trickle that would last 20 s; the cancel
    // comes once the first bytes have been sent.
    std::mutex mutex;
    std::condition_variable sent;
    bool firstSent = false;
    m_server.server().Get("/slow.html", [&](const httplib::Request &, httplib::Response &response) {
        // Each request gets its own provider, so pieces starts at 0 in both rounds.
        response.set_chunked_content_provider(
            "text/html", [&, pieces = 0](std::size_t, httplib::DataSink &sink) mutable {
                if (pieces == 0) {
                    const std::string first = linkPage(10, "\r\n");
                    sink.write(first.data(), first.size());
                    // The flag changes under the mutex, so the canceller cannot miss the
                    // notification between testing it and going to sleep.
                    const std::lock_guard lock(mutex);
                    firstSent = true;
                    sent.notify_all();
                } else if (pieces < 400) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the pace of the trickle
                    const std::string piece = "<a href=\"t.html\">";
                    sink.write(piece.data(), piece.size());
                } else {
                    sink.done();
                }
                ++pieces;
                return true;
            });
    });
    m_server.start();
    // The round without a page file has to come first, since nothing removes the file that the
    // second round writes.
    for (const bool pageBefore : {false, true}) {
        SCOPED_TRACE(pageBefore ? "over an old page file" : "with no page file before");
        if (pageBefore)
            writeFile(kPageFile, "the page before");
        // Left true from the first round, it would let the canceller act before any byte of this
        // round was sent.
        firstSent = false;
        TransferControl control;
        // fetch() blocks this thread until it ends, so the cancel has to come from another.
        std::thread canceller([&] {
            std::unique_lock lock(mutex);
            sent.wait(lock, [&] { return firstSent; });
            control.cancel();
        });
        const FetchedPage page = PageFetch::fetch(m_service, m_server.url("/slow.html"), kPageFile,
                                                  {kPaneLimit, EncodingChoice::ShiftJis, '\''}, &control);
        // Joined before control goes out of scope, since the thread holds a reference to it.
        canceller.join();

        EXPECT_EQ(page.download.status, DownloadStatus::Cancelled) << page.download.error;
        EXPECT_FALSE(page.text);
        EXPECT_TRUE(page.links.empty());
        if (pageBefore) {
            EXPECT_EQ(readFile(kPageFile), "the page before");
            EXPECT_EQ(entries(), std::vector<std::string>{"NowPage.tmp"});
        } else {
            EXPECT_TRUE(entries().empty());
        }
    }
}

} // namespace
} // namespace linkgrab

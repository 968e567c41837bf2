// SPDX-License-Identifier: MIT
// The window under faults: errors inside the download service, a page file
// that cannot be read, a page the source pane refuses, and a full disk.
#include "form1fixture.h"
#include "support/files.h"
#include "support/filesizelimit.h"

#include "platform/gui/modaltransferloop.h"
#include "platform/net/downloadservice.h"

#include <QDir>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

/// The real service, or a fault in its place while `fault` is set.
class FaultyDownloadService final : public DownloadService {
public:
    // Looks at the fault on each call, so a test can switch it between two fetches. Whatever the
    // fault throws goes to the caller untouched, and the options do not reach it.
    DownloadResult download(const Text &address, const Text &fileName, const DownloadOptions &options) override
    {
        return fault ? fault(address, fileName) : m_real.download(address, fileName, options);
    }

    std::function<DownloadResult(const Text &, const Text &)> fault;

private:
    CurlDownloadService m_real;
};

// Holds no line break, so the pane's text equals these bytes and can be compared directly.
const std::string kPage = "<img src=\"a.gif\"><a href=\"b.html\">b</a>";

class FaultTest : public Form1Test {
protected:
    FaultTest()
        : FaultTest(std::make_shared<FaultyDownloadService>())
    {
    }

    /// Fetches kPage for real, so there is a page, a history and links to keep.
    void fetchFirstPage()
    {
        server.setPage("/first.html", kPage);
        server.setPage("/a.gif", "GIF89a");
        get(url("/first.html"));
        // A failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_EQ(form->CurrentPage, url("/first.html"));
        ASSERT_EQ(links(), (std::vector<Text>{"a.gif", "b.html"}));
        statusWrites.clear();
    }

    // Shared with the fixture's base, but kept under its concrete type so that tests can reach the
    // fault.
    std::shared_ptr<FaultyDownloadService> downloads;

private:
    // The service must exist before the base class is built, hence the delegation. The base takes
    // its copy first, and only then is the parameter moved into the member.
    explicit FaultTest(std::shared_ptr<FaultyDownloadService> service)
        : Form1Test(service)
        , downloads(std::move(service))
    {
    }
};

TEST_F(FaultTest, AnErrorInsideTheDownloadServiceIsAFailedDownload)
{
    struct Case {
        const char *what;
        std::function<DownloadResult(const Text &, const Text &)> fault;
    };
    const std::vector<Case> cases = {
        {"std::runtime_error",
         [](const Text &, const Text &) -> DownloadResult { throw std::runtime_error("service broke"); }},
        {"std::bad_alloc", [](const Text &, const Text &) -> DownloadResult { throw std::bad_alloc(); }},
        {"not a std::exception", [](const Text &, const Text &) -> DownloadResult { throw 42; }},
        {"thrown on the worker thread",
         [](const Text &, const Text &) -> DownloadResult {
             // The error has to cross from the worker back to this caller. If run() swallowed it,
             // the empty result below would count as a success and the checks would fail.
             ModalTransferLoop().run([] { throw std::runtime_error("worker broke"); });
             return {};
         }},
    };
    fetchFirstPage();
    const std::vector<Text> historyBefore = history();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        downloads->fault = c.fault;
        statusWrites.clear();
        messageBox->informed.clear();

        get(url("/second.html"));
        EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
        EXPECT_EQ(history(), historyBefore);
        EXPECT_EQ(links(), (std::vector<Text>{"a.gif", "b.html"}));
        EXPECT_EQ(form->CurrentPage, url("/first.html"));
        EXPECT_EQ(statusWrites, failedFetchWrites());

        // The server does have a.gif, so only the fault, still set from the fetch, can make this
        // download fail.
        select({"a.gif"});
        form->N1->trigger();
        EXPECT_EQ(messageBox->informed, QStringList{QStringLiteral("ダウンロード失敗")});
        // The failed fetch used /second.html; after the download the address box must show the
        // page the links came from.
        EXPECT_EQ(form->ComboBox1->text(), url("/first.html"));
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(workDir.file("a.gif"))));
    }
    EXPECT_TRUE(messageBox->errors.isEmpty()) << "a failed download shows no error box";
}

TEST_F(FaultTest, APageFileThatCannotBeReadShowsTheErrorBoxAndTheWindowGoesOn)
{
    fetchFirstPage();
    // Reports success, but a directory stands where the page file should be.
    downloads->fault = [](const Text &, const Text &fileName) {
        // A directory cannot be made where a file of that name exists, so the file goes first.
        std::remove(fileName.c_str());
        QDir().mkdir(QString::fromStdString(fileName));
        return DownloadResult{};
    };
    get(url("/second.html"));

    ASSERT_EQ(messageBox->errors.size(), 1);
    EXPECT_TRUE(messageBox->errors.front().contains(QStringLiteral("NowPage.tmp")))
        << messageBox->errors.front().toStdString();
    EXPECT_EQ(history(), (std::vector<Text>{url("/first.html"), url("/second.html")})) << "the append comes first";
    // The history is now one entry ahead of the page: the address is appended before the page file
    // is read, while the current page and the links change only after a successful read.
    EXPECT_EQ(form->CurrentPage, url("/first.html"));
    EXPECT_EQ(form->Memo1->text(), "");
    EXPECT_EQ(links(), (std::vector<Text>{"a.gif", "b.html"}));
    EXPECT_EQ(statusWrites.back(), cp("ダウンロード終了"));

    // The next fetch works as ever once the page file can be written again.
    downloads->fault = nullptr;
    // The directory would still block the page file, even with the real service back.
    QDir().rmdir(QStringLiteral("NowPage.tmp"));
    server.setPage("/third.html", "<a href=\"c.html\">");
    get(url("/third.html"));
    EXPECT_EQ(form->CurrentPage, url("/third.html"));
    EXPECT_EQ(links(), std::vector<Text>{"c.html"});
    // Still the one box from the failed read, so the third fetch added none.
    EXPECT_EQ(messageBox->errors.size(), 1);
}

TEST_F(FaultTest, APageThePaneRefusesShowsTheErrorBox)
{
    constexpr std::size_t kLimit = 64;
    form->Memo1->setMaxTextBytes(kLimit);
    struct Case {
        const char *what;
        std::string page;
        bool downloadStops; ///< the transfer stops at the limit: the page file stays as it was
    };
    // The first page has 20 + 64 = 84 bytes and is over the limit as served. The second has 18 +
    // 44 = 62 bytes and fits, but with each LF turned into CR LF it needs 18 + 88 = 106.
    const std::vector<Case> cases = {
        {"longer than the pane holds", "<a href=\"long.html\">" + std::string(kLimit, 'x'), true},
        {"within it until its line breaks become CR LF", "<a href=\"lf.html\">" + std::string(kLimit - 20, '\n'),
         false},
    };
    // Guards the second case: were its page over the limit as served, it would only repeat the
    // first.
    ASSERT_LE(cases[1].page.size(), kLimit);
    fetchFirstPage();
    std::vector<Text> expectedHistory = history();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        messageBox->errors.clear();
        const std::string path = "/big" + std::to_string(i) + ".html";
        server.setPage(path, cases[i].page);
        get(url(path));
        // A refused page still enters the history, so the expected list grows with each case.
        expectedHistory.push_back(url(path));

        ASSERT_EQ(messageBox->errors.size(), 1);
        EXPECT_TRUE(messageBox->errors.front().contains(QStringLiteral("長すぎて")))
            << messageBox->errors.front().toStdString();
        EXPECT_EQ(history(), expectedHistory);
        EXPECT_EQ(form->CurrentPage, url("/first.html"));
        EXPECT_EQ(form->Memo1->text(), "");
        EXPECT_EQ(links(), (std::vector<Text>{"a.gif", "b.html"}));
        // Expecting kPage relies on the stopping case running first; after the other case the file
        // holds that case's page.
        EXPECT_EQ(fileBytes(workDir.file("NowPage.tmp")), cases[i].downloadStops ? kPage : cases[i].page);
        EXPECT_EQ(workDir.entries(), QStringList{QStringLiteral("NowPage.tmp")}) << "no temporary file is left";
    }
    messageBox->errors.clear();
    get(url("/first.html"));
    EXPECT_TRUE(messageBox->errors.isEmpty());
    EXPECT_EQ(form->Memo1->text(), kPage) << "a page within the limit still shows";
}

/// A 64 KiB tmpfs over the working directory while it lives; needs the right
/// to mount (root, outside a locked-down container).
class SmallDisk {
public:
    explicit SmallDisk(const ScopedWorkDir &workDir)
        : m_workDir(workDir)
        , m_path(workDir.path().toStdString())
    {
        // The mount hides what the directory held before, so it has to come before a test puts
        // files there.
        if (::mount("linkgrab-test", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            // Read at once, since a later library call may overwrite errno.
            m_error = std::strerror(errno);
            return;
        }
        m_mounted = true;
        // Without entering the path again, the process would stay in the directory beneath the
        // mount, and relative names such as NowPage.tmp would miss the small disk.
        QDir::setCurrent(workDir.path()); // into the new file system
    }
    // Steps out of the mount first, then detaches it, which works even while something still holds
    // it open, and finally enters the directory that was underneath. Does nothing if the mount
    // failed.
    ~SmallDisk()
    {
        if (!m_mounted)
            return;
        QDir::setCurrent(m_workDir.outside());
        ::umount2(m_path.c_str(), MNT_DETACH);
        QDir::setCurrent(m_workDir.path());
    }
    // A copy would unmount the same path a second time.
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    std::string error() const { return m_error; }

private:
    // Only a reference, so the working directory must outlive this object; in the test it belongs
    // to the fixture, which is destroyed after the test's locals.
    const ScopedWorkDir &m_workDir;
    std::string m_path;
    bool m_mounted = false;
    std::string m_error;
};

// Shares one scenario between two ways of running out of room: a tiny file system and a limit on
// file size. The caller passes the step that starts the download, and so decides what is in force
// around it.
class FullDiskTest : public FaultTest {
protected:
    /// Downloads big.bin, larger than the room left, over an older big.bin.
    void downloadTooBigFile(const std::function<void()> &whileFull)
    {
        // 256 KiB is more than either the 64 KiB disk or the 4096 byte limit can take.
        server.setPage("/big.bin", std::string(256 * 1024, 'B'), "application/octet-stream");
        server.setPage("/files.html", "<a href=\"big.bin\">big</a>");
        get(url("/files.html"));
        ASSERT_EQ(links(), std::vector<Text>{"big.bin"});
        // Written after the page fetch and before the download, so that the failure has an
        // existing file to spare.
        writeFile(workDir.file("big.bin"), "old big.bin");
        select({"big.bin"});
        // Must start the download itself, as the checks below expect exactly one failure box.
        whileFull();

        EXPECT_EQ(messageBox->informed, QStringList{QStringLiteral("ダウンロード失敗")});
        EXPECT_TRUE(messageBox->errors.isEmpty());
        EXPECT_EQ(fileBytes(workDir.file("big.bin")), "old big.bin");
        EXPECT_EQ(workDir.entries(), (QStringList{QStringLiteral("NowPage.tmp"), QStringLiteral("big.bin")}))
            << "no partial file is left";
        EXPECT_EQ(form->CurrentPage, url("/files.html"));
    }
};

TEST_F(FullDiskTest, ADownloadOntoAFullFileSystemFailsAndLeavesNoPartialFile)
{
    // Mounted before the first fetch, so the page file and the old big.bin land on the small disk
    // too.
    SmallDisk disk(workDir);
    if (!disk.isMounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error()
                     << "); the file size limit test covers the case";
    downloadTooBigFile([this] { form->N1->trigger(); });
}

TEST_F(FullDiskTest, ADownloadPastTheFileSizeLimitFailsAndLeavesNoPartialFile)
{
    downloadTooBigFile([this] {
        // Lives only inside the lambda: the page fetch and the writing of the old file before it,
        // and the checks after it, run without the limit.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.isActive());
        form->N1->trigger();
    });
}

} // namespace

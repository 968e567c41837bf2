// SPDX-License-Identifier: MIT
// What the platform layer adds for page encodings: the Content-Type of a
// download, file names in the page's encoding, and deciding a page file's encoding.
#include "platform/net/downloadservice.h"
#include "platform/os/pageencoding.h"
#include "tests/support/files.h"
#include "tests/support/loopbackserver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

using namespace linkgrab;
using namespace linkgrab::test;
namespace fs = std::filesystem;

namespace {

// Runs each test inside a temporary directory made the current one, so the tests can use bare file
// names. The current directory belongs to the whole process, so it has to be put back after each
// test.
class PageEncodingPlatformTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_previous = fs::current_path();
        m_directory = makeTemporaryDirectory();
        fs::current_path(m_directory);
    }

    void TearDown() override
    {
        m_server.stop();
        // The process leaves the directory before it is removed; otherwise a later
        // fs::current_path() would fail for want of an existing directory.
        fs::current_path(m_previous);
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed clean-up cannot end the test
        // run.
        fs::remove_all(m_directory, ignored);
    }

    LoopbackServer m_server;
    fs::path m_directory;
    fs::path m_previous;
};

TEST_F(PageEncodingPlatformTest, ADownloadTellsTheLastResponsesContentType)
{
    // The redirect is an answer of its own with its own headers; the type expected below is that
    // of /page, where it leads.
    m_server.server().Get(
        "/moved", [](const httplib::Request &, httplib::Response &response) { response.set_redirect("/page", 302); });
    m_server.setPage("/page", "<p>x</p>", "text/html; charset=EUC-JP");
    m_server.setPage("/plain", "x", "text/plain");
    m_server.start();
    CurlDownloadService service;
    EXPECT_EQ(service.download(m_server.url("/moved"), "a.html").contentType, "text/html; charset=EUC-JP");
    EXPECT_EQ(service.download(m_server.url("/plain"), "b.txt").contentType, "text/plain");
    // Nothing is registered under /missing, so the server answers with an error.
    EXPECT_EQ(service.download(m_server.url("/missing"), "c.txt").contentType, "") << "a failure tells none";
}

TEST_F(PageEncodingPlatformTest, FileNamesAreReadInTheirEncodingAndWrittenAsUtf8)
{
    m_server.setPage("/f", "body", "application/octet-stream");
    m_server.start();
    CurlDownloadService service;
    // The same two characters, 予定, in each encoding's bytes. In Shift_JIS the second byte of 予 is
    // 0x5C, an ASCII backslash, so the name has to be decoded before it is judged. The digits give
    // each case a file of its own, and the literals are split before them because a hex escape
    // would take the digit in.
    const struct {
        PageEncoding encoding;
        Text name;
        const char *onDisk;
    } cases[] = {
        {PageEncoding::Utf8, "\xE4\xBA\x88\xE5\xAE\x9A.zip", "予定.zip"},
        {PageEncoding::EucJp,
         "\xCD\xBD\xC4\xEA"
         "2.zip",
         "予定2.zip"},
        {PageEncoding::ShiftJis,
         "\x97\x5C\x92\xE8"
         "3.zip",
         "予定3.zip"},
    };
    for (const auto &c : cases) {
        DownloadOptions options;
        options.fileNameEncoding = c.encoding;
        EXPECT_TRUE(service.download(m_server.url("/f"), c.name, options).ok()) << c.onDisk;
        EXPECT_EQ(readFile(c.onDisk), "body") << c.onDisk;
    }
    // The rules for names that cannot be plain file names stay.
    DownloadOptions utf8;
    utf8.fileNameEncoding = PageEncoding::Utf8;
    // The characters after the dot and the slash decode well, so it is the leading dot and the
    // slash that make these names refused.
    EXPECT_EQ(service.download(m_server.url("/f"), ".\xE4\xBA\x88", utf8).status, DownloadStatus::BadFileName);
    EXPECT_EQ(service.download(m_server.url("/f"), "a/\xE4\xBA\x88", utf8).status, DownloadStatus::BadFileName);
}

// The cases show the order of evidence: a chosen encoding goes before the server's charset, that
// before the detector, and the default comes last.
TEST_F(PageEncodingPlatformTest, APageFilesEncodingIsDecidedFromItsBytes)
{
    std::string sentence;
    // One sentence repeated gives the detector plenty of double-byte text to judge by.
    for (int i = 0; i < 8; ++i)
        sentence += "日本語のページです。リンクを集めて、一覧にします。";
    writeFile("utf8.html", "<p>" + sentence + "</p>");
    writeFile("euc.html", "<p>" + fromUtf8(PageEncoding::EucJp, sentence) + "</p>");
    writeFile("sjis.html", "<p>" + fromUtf8(PageEncoding::ShiftJis, sentence) + "</p>");
    writeFile("ascii.html", "<p>plain</p>");
    EXPECT_EQ(decidePageFileEncoding("utf8.html", EncodingChoice::Auto, ""),
              (EncodingDecision{PageEncoding::Utf8, EncodingReason::Detector}));
    // A Content-Type without a charset settles nothing, so the bytes decide.
    EXPECT_EQ(decidePageFileEncoding("euc.html", EncodingChoice::Auto, "text/html"),
              (EncodingDecision{PageEncoding::EucJp, EncodingReason::Detector}));
    EXPECT_EQ(decidePageFileEncoding("sjis.html", EncodingChoice::Auto, ""),
              (EncodingDecision{PageEncoding::ShiftJis, EncodingReason::Detector}));
    // These ASCII letters have the same bytes in all three encodings, so there is nothing to
    // detect and the default is taken.
    EXPECT_EQ(decidePageFileEncoding("ascii.html", EncodingChoice::Auto, ""),
              (EncodingDecision{PageEncoding::ShiftJis, EncodingReason::Default}));
    // The bytes are EUC-JP, yet the header's charset is taken without being checked against them.
    EXPECT_EQ(decidePageFileEncoding("euc.html", EncodingChoice::Auto, "text/html; charset=utf-8"),
              (EncodingDecision{PageEncoding::Utf8, EncodingReason::HttpHeader}));
    EXPECT_EQ(decidePageFileEncoding("utf8.html", EncodingChoice::EucJp, ""),
              (EncodingDecision{PageEncoding::EucJp, EncodingReason::Chosen}));

    // An open file is read from its start whatever its position.
    const int fd = ::open("euc.html", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // At the end of the file a read from the current position would give no bytes, and the answer
    // would then be the default, not EUC-JP.
    ASSERT_EQ(::lseek(fd, 0, SEEK_END), static_cast<off_t>(fs::file_size("euc.html")));
    EXPECT_EQ(decidePageFileEncoding(fd, "euc.html", EncodingChoice::Auto, "").encoding, PageEncoding::EucJp);
    ::close(fd);
}

// Unlike decidePageFileEncoding(), declaredPageFileEncoding() has no detector or default to fall
// back on: without a usable declaration it gives nullopt.
TEST_F(PageEncodingPlatformTest, WhatAPageFileDeclaresIsFoundWithoutGuessing)
{
    struct Case {
        const char *what;
        std::string bytes;
        std::string contentType;
        std::optional<EncodingDecision> declared;
    };
    const std::string utf8Words = "<p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E</p>";
    // A UTF-8 mark goes before the header, and the header before a meta. The UTF-16 case gives its
    // length, 8, because its zero bytes would otherwise end the string after "<".
    const std::vector<Case> cases = {
        {"a meta", "<meta charset=\"utf-8\">" + utf8Words, "",
         EncodingDecision{PageEncoding::Utf8, EncodingReason::MetaDeclaration}},
        {"the server's charset first", "<meta charset=\"utf-8\">", "text/html; charset=EUC-JP",
         EncodingDecision{PageEncoding::EucJp, EncodingReason::HttpHeader}},
        {"a UTF-8 mark first", "\xEF\xBB\xBF<meta charset=\"EUC-JP\">", "text/html; charset=Shift_JIS",
         EncodingDecision{PageEncoding::Utf8, EncodingReason::Utf8Mark}},
        {"nothing said, only UTF-8 bytes", utf8Words, "text/html", std::nullopt},
        {"a meta past the first 1024 bytes", std::string(1100, ' ') + "<meta charset=\"utf-8\">", "", std::nullopt},
        {"an encoding the program does not read", "<meta charset=\"koi8-r\">", "", std::nullopt},
        {"a page file marked UTF-16", std::string("\xFF\xFE<\0p\0>\0", 8), "", std::nullopt},
        {"an empty file", "", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("NowPage.tmp", c.bytes);
        // Each case is asked by path and then by descriptor, and both must give the same answer.
        EXPECT_EQ(declaredPageFileEncoding("NowPage.tmp", c.contentType), c.declared);
        const int fd = ::open("NowPage.tmp", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, 0, SEEK_END) >= 0, true); // read from the start whatever the position
        EXPECT_EQ(declaredPageFileEncoding(fd, "NowPage.tmp", c.contentType), c.declared);
        ::close(fd);
    }
}

} // namespace

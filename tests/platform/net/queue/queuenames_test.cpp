// SPDX-License-Identifier: MIT
// The download queue's naming rules, case by case.
#include "platform/net/queue/queuenames.h"

#include <gtest/gtest.h>

namespace linkgrab {
namespace {

// Checks the pure naming functions of the queue, with no server and no files. A table of URLs,
// each with an encoding and the expected name, drives one parameterised test, where a null name
// stands for a refusal. Plain tests then cover the length limit, numbering, subfolders, binary
// extensions, and scheme and host.
struct NameCase {
    const char *url;
    PageEncoding encoding;
    const char *name; ///< nullptr: no safe name
};

class QueueLinkNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(QueueLinkNameTest, GivesTheSafeNameOrFails)
{
    const NameCase &c = GetParam();
    const QueueNameResult result = queueLinkName(QByteArray(c.url), c.encoding);
    if (c.name) {
        EXPECT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.name, c.name);
    } else {
        // A refusal must give the message and leave the name empty, so no half-made name can be
        // used by mistake.
        EXPECT_FALSE(result.ok()) << result.name;
        EXPECT_EQ(result.error, "安全なファイル名にできません");
        EXPECT_TRUE(result.name.empty());
    }
}

// The query goes before the last "/" is looked for, so "x?a=/b/c.gif" gives "x" and not "c.gif".
// In "..%2Fx" the decoded slash becomes "_" and the leading dots go, which leaves "_x"; dots
// further in stay, as "_.._etc_passwd" shows. The tests are named by index because test names
// cannot hold URL characters, so a case added in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueueLinkNameTest,
    ::testing::Values(NameCase{"http://h/a/b.gif", PageEncoding::ShiftJis, "b.gif"},
                      NameCase{"http://h/dl.cgi?id=5", PageEncoding::ShiftJis, "dl.cgi"},
                      NameCase{"http://h/c.tar.gz#part", PageEncoding::ShiftJis, "c.tar.gz"},
                      NameCase{"http://h/x?a=/b/c.gif", PageEncoding::ShiftJis, "x"},
                      NameCase{"http://h/dir/", PageEncoding::ShiftJis, "index.html"},
                      NameCase{"http://h", PageEncoding::ShiftJis, "index.html"},
                      NameCase{"http://h?q=1", PageEncoding::ShiftJis, "index.html"},
                      NameCase{"ftp://h/pub/f.zip", PageEncoding::ShiftJis, "f.zip"},
                      NameCase{"http://h/a%20b.txt", PageEncoding::ShiftJis, "a b.txt"},
                      // Hidden names lose their dots; a name of dots alone has nothing left.
                      NameCase{"http://h/.bashrc", PageEncoding::ShiftJis, "bashrc"},
                      NameCase{"http://h/%2Ebashrc", PageEncoding::ShiftJis, "bashrc"},
                      NameCase{"http://h/%2E%2E", PageEncoding::ShiftJis, nullptr},
                      NameCase{"http://h/...", PageEncoding::ShiftJis, nullptr},
                      NameCase{"http://h/%20.%20", PageEncoding::ShiftJis, nullptr},
                      // A "/" that arrives encoded never makes a path.
                      NameCase{"http://h/..%2Fx", PageEncoding::ShiftJis, "_x"},
                      NameCase{"http://h/..%2F..%2Fetc%2Fpasswd", PageEncoding::ShiftJis, "_.._etc_passwd"},
                      NameCase{"http://h/a%5Cb", PageEncoding::ShiftJis, "a_b"},
                      // Control characters, C0, DEL and C1 (as UTF-8), become "_".
                      NameCase{"http://h/a%0Ab%00c%7Fd", PageEncoding::ShiftJis, "a_b_c_d"},
                      NameCase{"http://h/a%C2%85b", PageEncoding::Utf8, "a_b"},
                      // Names in the page's encoding come out as UTF-8.
                      NameCase{"http://h/%82%A0.txt", PageEncoding::ShiftJis, "\xE3\x81\x82.txt"},
                      NameCase{"http://h/%E3%81%82.txt", PageEncoding::Utf8, "\xE3\x81\x82.txt"},
                      NameCase{"http://h/%A4%A2.txt", PageEncoding::EucJp, "\xE3\x81\x82.txt"},
                      // Bytes that are no character of the encoding show as U+FFFD.
                      NameCase{"http://h/%FF.txt", PageEncoding::Utf8, "\xEF\xBF\xBD.txt"},
                      NameCase{"http://h/%E3%81.txt", PageEncoding::Utf8, "\xEF\xBF\xBD\xEF\xBF\xBD.txt"}),
    [](const ::testing::TestParamInfo<NameCase> &caseInfo) { return "case" + std::to_string(caseInfo.index); });

TEST(QueueNamesTest, ALongNameIsCutAtACharacterKeepingItsExtension)
{
    // The name is 304 bytes before the cut. The stem alone is shortened, to the limit less the 4
    // bytes of ".jpg", so the result fills the limit exactly.
    const QueueNameResult ascii =
        queueLinkName(QByteArray("http://h/") + QByteArray(300, 'a') + ".jpg", PageEncoding::ShiftJis);
    ASSERT_TRUE(ascii.ok());
    EXPECT_EQ(ascii.name.size(), kQueueNameBytes);
    EXPECT_EQ(ascii.name, std::string(kQueueNameBytes - 4, 'a') + ".jpg");

    // Each "%E3%81%82" decodes to one character of 3 bytes, so the limit may fall inside a
    // character.
    QByteArray wide("http://h/");
    for (int i = 0; i < 100; ++i)
        wide += "%E3%81%82"; // 300 bytes of UTF-8
    const QueueNameResult cut = queueLinkName(wide + ".png", PageEncoding::Utf8);
    ASSERT_TRUE(cut.ok());
    // The cut may have to step back to a character's start, so the name can end a little under the
    // limit.
    EXPECT_LE(cut.name.size(), kQueueNameBytes);
    EXPECT_EQ(cut.name.substr(cut.name.size() - 4), ".png");
    EXPECT_EQ((cut.name.size() - 4) % 3, 0U) << "no character cut in two";
    // Decoding turns broken UTF-8 into U+FFFD, so a half character would not survive the round
    // trip unchanged.
    EXPECT_TRUE(QString::fromUtf8(cut.name.c_str()).toUtf8().toStdString() == cut.name);
}

TEST(QueueNamesTest, NumberedNamesGoBeforeTheExtension)
{
    EXPECT_EQ(numberedFileName("a.txt", 1), "a (1).txt");
    // ".tar.gz" counts as one extension, so the number goes before both parts.
    EXPECT_EQ(numberedFileName("a.tar.gz", 2), "a (2).tar.gz");
    EXPECT_EQ(numberedFileName("README", 3), "README (3)");
    EXPECT_EQ(numberedFileName("index.html", 10), "index (10).html");
    // The input already fills the limit, so the 5 bytes of " (12)" must be taken from the stem and
    // not added to the length.
    const std::string longest = numberedFileName(std::string(kQueueNameBytes - 4, 'b') + ".jpg", 12);
    EXPECT_EQ(longest.size(), kQueueNameBytes);
    EXPECT_EQ(longest.substr(longest.size() - 10), "b (12).jpg");
}

TEST(QueueNamesTest, SubfoldersComeFromTheHostAndPath)
{
    // One URL holds user info, capitals in the host, a port, an empty segment, an encoded space
    // and a "/" in the query. Of these only the lowered host, "a" and "b c" may show up as
    // folders; the last part, "d.gif", is the file and makes no folder.
    const QByteArray url("http://User:pw@Example.COM:8080/a//b%20c/d.gif?x=/y");
    EXPECT_TRUE(queueSubfolders(url, QueueSubfolders::None, PageEncoding::ShiftJis).segments.empty());
    EXPECT_EQ(queueSubfolders(url, QueueSubfolders::Host, PageEncoding::ShiftJis).segments,
              std::vector<std::string>{"example.com"});
    EXPECT_EQ(queueSubfolders(url, QueueSubfolders::HostAndPath, PageEncoding::ShiftJis).segments,
              (std::vector<std::string>{"example.com", "a", "b c"}));
    // The colons inside the brackets belong to the address; only ":81" after them is the port.
    EXPECT_EQ(queueSubfolders("http://[::1]:81/x", QueueSubfolders::Host, PageEncoding::ShiftJis).segments,
              std::vector<std::string>{"[::1]"});

    // One segment without a safe name fails the whole result, and the host, good by itself, is not
    // handed back either.
    const QueueFolderResult up =
        queueSubfolders("http://h/%2E%2E/x.gif", QueueSubfolders::HostAndPath, PageEncoding::ShiftJis);
    EXPECT_FALSE(up.ok());
    EXPECT_TRUE(up.segments.empty());
    // Encoded slashes do not split the path: "a%2F..%2F..%2Fb" stays one folder name, so its ".."
    // cannot climb.
    const QueueFolderResult slash =
        queueSubfolders("http://h/a%2F..%2F..%2Fb/x.gif", QueueSubfolders::HostAndPath, PageEncoding::ShiftJis);
    ASSERT_TRUE(slash.ok());
    EXPECT_EQ(slash.segments, (std::vector<std::string>{"h", "a_.._.._b"}));
}

TEST(QueueNamesTest, BinaryDocumentNamesAreKnownByExtension)
{
    EXPECT_TRUE(namesBinaryDocument("x.JPG"));
    EXPECT_TRUE(namesBinaryDocument("a.tar.gz"));
    EXPECT_TRUE(namesBinaryDocument("doc.pdf"));
    EXPECT_TRUE(namesBinaryDocument("song.mp3"));
    EXPECT_FALSE(namesBinaryDocument("index.html"));
    // The extension of a script tells nothing about what it sends, so it does not count as binary.
    EXPECT_FALSE(namesBinaryDocument("dl.cgi"));
    EXPECT_FALSE(namesBinaryDocument("README"));
}

TEST(QueueNamesTest, SchemeAndHost)
{
    EXPECT_EQ(urlScheme("HTTPS://h/x"), "https");
    EXPECT_EQ(urlScheme("mailto:a@b"), "mailto");
    // Without a scheme the result is empty, not an error.
    EXPECT_EQ(urlScheme("/relative"), "");
    EXPECT_EQ(urlHost("http://a@B.example:99/x"), "b.example");
    EXPECT_EQ(urlHost("http://h"), "h");
}

} // namespace
} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The address box sends what it holds: an address of any length whole, and a
// typed character the code page lacks percent-encoded, never as "?".
#include "form1fixture.h"
#include "support/rawserver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <algorithm>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

/// A bare HTTP server on 127.0.0.1 that takes request lines of any length (the
/// loopback server's library refuses those over 8 KiB) and records each request
/// target exactly as it came. It answers every request with `body(target)`.
class RawRecordingServer {
public:
    std::string url(const std::string &path) const { return m_server.url(path); }

    std::vector<std::string> targets() const
    {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }

    std::function<std::string(const std::string &target)> body = [](const std::string &target) {
        return "page at " + target.substr(0, 20);
    };

private:
    void serve(int client)
    {
        const std::string request = readRequestHead(client);
        const std::size_t firstSpace = request.find(' ');
        const std::size_t secondSpace = request.find(' ', firstSpace + 1);
        const std::string target = firstSpace == std::string::npos || secondSpace == std::string::npos
            ? std::string()
            : request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        {
            std::lock_guard lock(m_mutex);
            m_targets.push_back(target);
        }
        const std::string content = body(target);
        sendAll(client,
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(content.size())
                    + "\r\nConnection: close\r\n\r\n" + content);
        ::close(client);
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    RawLoopbackServer m_server{[this](int client) { serve(client); }}; // last: stops first
};

class AddressBoxTest : public Form1Test {
protected:
    AddressBoxTest()
    {
        form->resize(700, 2000);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    QLineEdit *edit() const { return form->ComboBox1->lineEdit(); }

    /// Types `typed` into the empty address box, a key event per character.
    void type(const QString &typed)
    {
        edit()->clear();
        edit()->setFocus();
        for (qsizetype i = 0; i < typed.size(); ++i) {
            const qsizetype length = typed[i].isHighSurrogate() && i + 1 < typed.size() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, edit(), Qt::Key_unknown, typed.mid(i, length), Qt::NoModifier);
            i += length - 1;
        }
        ASSERT_EQ(edit()->text(), typed);
    }

    RawRecordingServer raw;
};

// Links longer than the line edit's own limit of 32,767 characters, opened from
// the list, reached again by Back, reach the server whole.
TEST_F(AddressBoxTest, ALongLinkReachesTheServerWhole)
{
    const std::string relative = "l" + std::string(40010, 'x') + ".html";
    ASSERT_EQ(relative.size(), 40016u);
    const std::string absolute = raw.url("/abs/") + std::string(40016 - raw.url("/abs/").size(), 'y');
    ASSERT_EQ(absolute.size(), 40016u);
    struct Case {
        const char *what;
        std::string link;
        std::string target; ///< as the server must see it
    };
    const std::vector<Case> cases = {
        {"relative", relative, "/dir/" + relative},
        {"absolute", absolute, absolute.substr(raw.url("").size())},
    };
    raw.body = [&](const std::string &target) -> std::string {
        if (target == "/dir/page.html")
            return "<a href=\"" + relative + "\"><a href=\"" + absolute + "\">";
        return "<p>" + std::to_string(target.size());
    };
    const Text page = raw.url("/dir/page.html");
    get(page);
    ASSERT_EQ(links().size(), 2u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        get(page);
        doubleClick(c.link);
        ASSERT_FALSE(raw.targets().empty());
        EXPECT_EQ(raw.targets().back(), c.target);
        const Text address = raw.url(c.target);
        EXPECT_EQ(form->CurrentPage, address);
        EXPECT_EQ(history().back(), address);
        EXPECT_EQ(form->ComboBox1->text(), address);
        EXPECT_EQ(form->Memo1->text(), "<p>" + std::to_string(c.target.size()));

        // Back to the page, then Back to the long entry: fetched whole from the history.
        form->Button3->click();
        EXPECT_EQ(raw.targets().back(), "/dir/page.html");
        get(page);
        form->BackSteps = 0;
        form->Button3->click();
        EXPECT_EQ(raw.targets().back(), c.target);
    }
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

// A pasted address is held whole. Up to what libcurl can put into one HTTP
// request (1 MiB, request line and headers together) it is sent whole; beyond
// that the fetch fails as any failed fetch does, and no request goes out cut.
TEST_F(AddressBoxTest, APastedAddressIsHeldAndSentWholeOrNotAtAll)
{
    struct Case {
        std::size_t pathBytes;
        bool sent;
    };
    const std::vector<Case> cases = {{512 * 1024, true}, {1024 * 1024, false}, {2 * 1024 * 1024, false}};
    raw.body = [](const std::string &target) { return "<p>" + std::to_string(target.size()); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pathBytes);
        const std::string path = "/" + std::string(c.pathBytes - 1, 'p');
        const Text address = raw.url(path);
        QGuiApplication::clipboard()->setText(QString::fromStdString(address));
        edit()->clear();
        edit()->setFocus();
        QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(edit()->text().size(), static_cast<qsizetype>(address.size()));
        const std::vector<Text> before = history();
        const std::size_t requests = raw.targets().size();

        form->Button2->click();

        EXPECT_EQ(form->ComboBox1->text(), address) << "the box holds the whole address";
        if (c.sent) {
            ASSERT_EQ(raw.targets().size(), requests + 1);
            EXPECT_EQ(raw.targets().back(), path);
            EXPECT_EQ(history().back(), address);
            EXPECT_EQ(form->CurrentPage, address);
            EXPECT_EQ(form->Memo1->text(), "<p>" + std::to_string(path.size()));
        } else {
            const std::vector<std::string> targets = raw.targets();
            EXPECT_TRUE(std::all_of(targets.begin() + static_cast<std::ptrdiff_t>(requests), targets.end(),
                                    [](const std::string &target) { return target.empty(); }))
                << "no request line reached the server, cut or whole";
            EXPECT_EQ(history(), before);
            EXPECT_EQ(form->Memo1->text(), cp("取得できませんでした"));
        }
    }
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

// What a typed address sends: the code page's characters as its bytes (the
// download percent-encodes those of 0x80 and above), every other character as
// its UTF-8 bytes percent-encoded; never "?" in its place.
TEST_F(AddressBoxTest, TypedCharactersTheCodePageLacksAreSentAsPercentEncodedUtf8)
{
    struct Case {
        QString typed; ///< after the server's address and "/"
        std::string target;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("p13.htmlé"), "/p13.html%C3%A9"},
        {QStringLiteral("€/ü.html"), "/%E2%82%AC/%C3%BC.html"},
        {QStringLiteral("😀.html"), "/%F0%9F%98%80.html"},         // outside the BMP
        {QStringLiteral("日本.html"), "/%93%FA%96{.html"},        // the code page's own
        {QStringLiteral("日é本.html"), "/%93%FA%C3%A9%96{.html"}, // both in one run
        {QStringLiteral("ｱ～.html"), "/%B1%81`.html"},            // single- and double-byte
        {QStringLiteral("q.cgi?a=é&b=?"), "/q.cgi?a=%C3%A9&b=?"}, // a typed "?" stays
        {QStringLiteral("a%C3%A9.html"), "/a%C3%A9.html"},        // typed encoding stays as typed
    };
    raw.body = [](const std::string &target) { return "<p>" + target; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        type(QString::fromStdString(raw.url("/")) + c.typed);
        form->Button2->click();
        ASSERT_FALSE(raw.targets().empty());
        EXPECT_EQ(raw.targets().back(), c.target);
        EXPECT_EQ(form->Memo1->text(), "<p>" + c.target);
    }
    // The address that went into the history is the one sent.
    type(QString::fromStdString(raw.url("/")) + QStringLiteral("p13.htmlé"));
    form->Button2->click();
    EXPECT_EQ(history().back(), raw.url("/p13.html%C3%A9"));
    EXPECT_EQ(form->CurrentPage, raw.url("/p13.html%C3%A9"));
    EXPECT_TRUE(messageBox->errors.isEmpty());
}

TEST(AddressFromTypedTest, ALoneSurrogateCountsAsTheReplacementCharacter)
{
    const QChar lone[] = {QChar(u'a'), QChar(char16_t(0xD800)), QChar(u'b'), QChar(char16_t(0xDC00))};
    EXPECT_EQ(addressFromTyped(QStringView(lone, 4)), "a%EF%BF%BDb%EF%BF%BD");
    EXPECT_EQ(addressFromTyped(u""), "");
    EXPECT_EQ(addressFromTyped(u"http://h/a b?c#d"), "http://h/a b?c#d");
}

} // namespace

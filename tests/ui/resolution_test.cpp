// SPDX-License-Identifier: MIT
// The resolution of a link against the page it was found in, as the window
// does it in its address box: the table of cases, each opened by a double
// click and downloaded by the download command, with the real download
// service, over 127.0.0.1.
#include "form1fixture.h"

#include "platform/net/downloadservice.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

const Text kNihon = "\x93\xfa\x96\x7b"; // 日本

/// The real service, recording the address of every download it is asked for.
class RecordingCurl final : public DownloadService {
public:
    DownloadResult download(const Text &address, const Text &fileName, const DownloadOptions &options) override
    {
        addresses.push_back(address);
        return m_real.download(address, fileName, options);
    }

    std::vector<Text> addresses;

private:
    CurlDownloadService m_real;
};

/// A port of 127.0.0.1 held by a socket that is bound but never listens: a
/// connection to it is refused at once (one that listened would be taken into
/// its backlog and then wait for an answer that never comes).
class RefusingPort {
public:
    RefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class ResolutionTest : public Form1Test {
protected:
    ResolutionTest()
        : ResolutionTest(std::make_shared<RecordingCurl>())
    {
    }

    explicit ResolutionTest(std::shared_ptr<RecordingCurl> service)
        : Form1Test(service)
        , recording(std::move(service))
    {
        EXPECT_NE(m_closed.port(), 0);
        form->resize(700, 600);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    /// `text` with "{h}" as the loopback server's host and port, "{c}" as a
    /// port of 127.0.0.1 that refuses connections.
    Text on(Text text) const
    {
        for (const auto &[mark, host] :
             {std::pair{std::string("{h}"), m_host}, std::pair{std::string("{c}"), m_refusing}})
            for (std::size_t at; (at = text.find(mark)) != Text::npos;)
                text.replace(at, mark.size(), host);
        return text;
    }

    std::shared_ptr<RecordingCurl> recording;

private:
    RefusingPort m_closed;
    std::string m_host = url("").substr(std::string("http://").size());
    std::string m_refusing = "127.0.0.1:" + std::to_string(m_closed.port());
};

struct ResolveCase {
    Text link;
    Text page;
    Text address;
};

TEST_F(ResolutionTest, OpenAndDownloadSeeTheLinkFromThePage)
{
    const Text page = "http://{h}/dir/sub/page.html";
    // clang-format off
    const std::vector<ResolveCase> cases = {
        {"pic.gif", page, "http://{h}/dir/sub/pic.gif"},
        {"img/pic.gif", page, "http://{h}/dir/sub/img/pic.gif"},
        {"./pic.gif", page, "http://{h}/dir/sub/pic.gif"},
        {"../pic.gif", page, "http://{h}/dir/pic.gif"},
        {"../../pic.gif", page, "http://{h}/dir/../pic.gif"},
        {".pic", page, "http://{h}/dir/subpic"},
        {".", page, "http://{h}/dir/sub"},
        {"", page, "http://{h}/dir/sub/"},
        {"HTTP://{h}/X.HTML", page, "HTTP://{h}/X.HTML"},
        {"https://{c}/x", page, "https://{c}/x"},
        // Edges.
        {"hTtP://{h}/x", page, "hTtP://{h}/x"},
        {"fTp://{c}/y", page, "fTp://{c}/y"},
        {"http:/x", page, "http://{h}/dir/sub/http:/x"},
        {"pic.gif", "", "/pic.gif"},
        {"../pic.gif", "", "/pic.gif"},
        {"pic.gif", "{h}/dir/page.html", "{h}/dir/page.html/pic.gif"},
        {"..", page, "http://{h}/dir"},
        {"......", page, "http://{h}"},
        {"/pic.gif", page, "http://{h}/dir/sub//pic.gif"},
        {"a/.", page, "http://{h}/dir/sub/a/."},
        {"./" + kNihon, "http://{h}/" + kNihon + "/x.html", "http://{h}/" + kNihon + "/" + kNihon},
        {"x", "http://{h}/a\x81/b.html", "http://{h}/x"},
    };
    // clang-format on
    for (const ResolveCase &c : cases) {
        const Text link = on(c.link);
        const Text address = on(c.address);
        SCOPED_TRACE("'" + link + "' from '" + on(c.page) + "'");

        // Opened: the address box builds the address, and it is fetched.
        form->CurrentPage = on(c.page);
        form->ListBox1->setItems(std::vector<Text>{link});
        recording->addresses.clear();
        doubleClick(link);
        EXPECT_EQ(form->ComboBox1->text(), address);
        EXPECT_EQ(recording->addresses, std::vector<Text>{address});

        // Downloaded: the same address; the box shows the page again.
        form->CurrentPage = on(c.page);
        form->ListBox1->setItems(std::vector<Text>{link});
        select({link});
        recording->addresses.clear();
        form->N1->trigger();
        EXPECT_EQ(recording->addresses, std::vector<Text>{address});
        EXPECT_EQ(form->ComboBox1->text(), on(c.page));
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// The link collector in the real web engine, against pages of two loopback
// servers (two origins): scripted content, frames of both origins, srcset,
// picture/source, CSS of every kind, lazy images, and hostile pages.
#include "platform/browser/renderedlinks.h"
#include "platform/browser/webengine/webenginebrowsercontrol.h"
#include "platform/browser/webengine/webenginelinkcollector.h"
#include "support/loopbackserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace linkgrab;
using namespace linkgrab::test;

namespace {

// Runs the link collector of a WebEngineBrowserControl against served pages and checks the
// addresses, tags, texts and limits it reports. A test first puts its routes on the servers and
// then calls collect(), which starts them, begins the collection and waits for finished(); an
// empty result means that the signal did not come in time. The gallery tests compare against one
// table of expected links, two tests cover the choice between the shown page and one of the
// collector's own, and the rest use a dead server and pages made to exhaust the collector. This
// wait must stay longer than the limits the tests set, or it would end them first.
constexpr int kWaitMs = 60000;

QUrl urlOf(const std::string &address)
{
    return QUrl(QString::fromStdString(address));
}

class CollectorTest : public testing::Test {
protected:
    /// One collection of `address`; nothing when finished() never came.
    std::optional<RenderedLinks> collect(const std::string &address, RenderedLinksOptions options = {})
    {
        startServers();
        RenderedLinkCollector *collector = control.linkCollector();
        // The spy has to exist before collect(), as it records only signals sent after it was
        // made. wait() runs the event loop, which the page needs to make progress.
        QSignalSpy done(collector, &RenderedLinkCollector::finished);
        collector->collect(urlOf(address), options);
        if (!done.wait(kWaitMs))
            return std::nullopt;
        // The spy keeps the signal's argument as a QVariant. If its type did not match, value()
        // would give a default RenderedLinks and no error, so a result that is oddly empty may
        // point here.
        return done.takeFirst().at(0).value<RenderedLinks>();
    }

    /// Routes go on the servers before this.
    void startServers()
    {
        // Tests build addresses with url() before this runs, so a server's address must be settled
        // before start(). The shown-page test comes here twice, once by itself and once through
        // collect().
        other.start();
        server.start();
    }

    // Gives the place of the first link with this address, and with this tag unless tag is empty,
    // or -1 when there is none. Tests compare these places to check the order of links, so an
    // address that occurs twice counts where it comes first.
    static int indexOf(const RenderedLinks &links, const std::string &address, const QString &tag = {})
    {
        const QString wanted = QString::fromStdString(address);
        for (std::size_t i = 0; i < links.links.size(); ++i)
            if (links.links[i].address == wanted && (tag.isEmpty() || links.links[i].tag == tag))
                return static_cast<int>(i);
        return -1;
    }

    // Members are destroyed in reverse order, so the control and its pages go before the servers
    // they load from. Each test gets a new fixture and so starts without routes.
    LoopbackServer server;
    LoopbackServer other; ///< a second origin: another port
    WebEngineBrowserControl control;
};

/// The gallery page: its links are built by a script from JSON, it has a
/// frame of its own origin and one of another, a picture, srcset, CSS of a
/// style sheet, a <style> block, a style attribute and an inline style set
/// by script, a video with a poster, a form, and a lazy image far down that
/// a script loads only when it is scrolled into view.
void serveGallery(LoopbackServer &server, const LoopbackServer &other)
{
    // The raw string is interrupted where an address of the other server goes in, as its port is
    // not known when the text is written. Of the two JSON items one path starts with "/" and the
    // other does not; both lead to /photo/ because the page lies at the root.
    server.setPage("/gallery.html",
                   R"~(<!DOCTYPE html><html><head>
<link rel="stylesheet" href="/css/site.css">
<style>.hero { background-image: url("/img/hero.jpg"); }</style>
</head><body>
<a href="/first.html">First</a>
<div class="hero">hero</div>
<div id="gallery"></div>
<script type="application/json" id="items">[{"href": "/photo/1.html", "title": "One"}, {"href": "photo/2.html", "title": "Two"}]</script>
<picture><source srcset="/img/pic.webp 1x, /img/pic-2x.webp 2x" type="image/webp"><img src="/img/pic.jpg" alt="Picture"></picture>
<img src="/img/s.jpg" srcset="/img/s-1.jpg 1x, /img/s-2.jpg 2x" alt="Sized">
<div style="background: url('/img/inline.png')">inline</div>
<div id="painted">painted</div>
<video poster="/img/poster.jpg"><source src="/media/clip.mp4" type="video/mp4"></video>
<form action="/search"><input name="q"></form>
<svg width="10" height="10"><a href="/svg-link.html"><text y="9">S</text></a></svg>
<link rel="stylesheet" href=")~"
                       + other.url("/remote.css") + R"~(">
<div class="remote">remote</div>
<gallery-card></gallery-card>
<iframe src="/same.html"></iframe>
<iframe src=")~" + other.url("/cross.html")
                       + R"~("></iframe>
<div style="height: 4000px">tall</div>
<img class="lazy" data-src="/img/lazy.jpg" alt="Lazy">
<script>
const items = JSON.parse(document.getElementById('items').textContent);
for (const item of items) {
  const a = document.createElement('a');
  a.href = item.href;
  a.textContent = item.title;
  document.getElementById('gallery').appendChild(a);
}
document.getElementById('painted').style.backgroundImage = 'url(/img/painted.png)';
const adopted = new CSSStyleSheet();
adopted.replaceSync('.never { background: url(/img/adopted.png) }');
document.adoptedStyleSheets = [adopted];
customElements.define('gallery-card', class extends HTMLElement {
  connectedCallback() {
    this.attachShadow({mode: 'open'}).innerHTML = '<a href="/in-shadow.html">Shadow</a>';
  }
});
const observer = new IntersectionObserver(entries => entries.forEach(entry => {
  if (entry.isIntersecting) { entry.target.src = entry.target.dataset.src; observer.unobserve(entry.target); }
}));
document.querySelectorAll('img.lazy').forEach(image => observer.observe(image));
</script>
</body></html>)~");
    // The address in the sheet is relative to the sheet and not to the page: from /css/site.css,
    // ../bg/body.png leads to /bg/body.png.
    server.setPage("/css/site.css", "body { background-image: url(../bg/body.png); }", "text/css");
    // Another origin's sheet: its rules cannot be read, its backgrounds are computed.
    const_cast<LoopbackServer &>(other).setPage("/remote.css", ".remote { background-image: url(/img/remote.png); }",
                                                "text/css");
    server.setPage("/same.html", R"~(<a href="/inner.html">Inner</a><img src="/img/same.png" alt="Same">)~");
    // The one image of the gallery that has a route, and its body is no picture. The others are
    // expected in the result all the same, so a link is reported for its address and not because
    // its target loaded.
    server.setPage("/img/pic.jpg", "x", "image/jpeg");
    const_cast<LoopbackServer &>(other).setPage("/cross.html", R"~(<a href="/cross-link.html">Cross</a>)~");
}

// Holds only a path and which server it belongs to, so the table can be constant while the ports
// differ from run to run.
struct Expected {
    const char *path;
    bool otherOrigin;
    const char *tag;
};

// clang-format off
const Expected kGallery[] = {
    {"/first.html", false, "a"},
    {"/photo/1.html", false, "a"},
    {"/photo/2.html", false, "a"},
    {"/css/site.css", false, "link"},
    {"/img/hero.jpg", false, "css"},
    {"/bg/body.png", false, "css"},
    {"/img/pic.webp", false, "source"},
    {"/img/pic-2x.webp", false, "source"},
    {"/img/pic.jpg", false, "img"},
    {"/img/s.jpg", false, "img"},
    {"/img/s-1.jpg", false, "img"},
    {"/img/s-2.jpg", false, "img"},
    {"/img/inline.png", false, "css"},
    {"/img/painted.png", false, "css"},
    {"/img/poster.jpg", false, "video"},
    {"/media/clip.mp4", false, "source"},
    {"/search", false, "form"},
    {"/svg-link.html", false, "a"},
    {"/img/remote.png", true, "css"},
    {"/img/adopted.png", false, "css"},
    {"/in-shadow.html", false, "a"},
    {"/same.html", false, "frame"},
    {"/inner.html", false, "a"},
    {"/img/same.png", false, "img"},
    {"/cross.html", true, "frame"},
    {"/cross-link.html", true, "a"},
};
// clang-format on

TEST_F(CollectorTest, GalleryGivesEveryLinkWithItsTag)
{
    // The routes have to be set before collect(), which starts the servers.
    serveGallery(server, other);
    const std::optional<RenderedLinks> links = collect(server.url("/gallery.html"));
    ASSERT_TRUE(links);
    // Asks only that each link is there with its tag; further links in the result do not fail the
    // test.
    for (const Expected &expected : kGallery) {
        const std::string address = (expected.otherOrigin ? other : server).url(expected.path);
        EXPECT_GE(indexOf(*links, address, QString::fromLatin1(expected.tag)), 0) << address << " " << expected.tag;
    }
    // Not scrolled to: the lazy image has no address yet.
    EXPECT_LT(indexOf(*links, server.url("/img/lazy.jpg")), 0);
    EXPECT_TRUE(links->limits.isEmpty()) << links->limits.join(QLatin1Char(' ')).toStdString();
    // In the order of the elements, a frame's links right after its element.
    EXPECT_LT(indexOf(*links, server.url("/first.html")), indexOf(*links, server.url("/photo/1.html")));
    // Exactly one place further on: links of frames gathered at the end of the list would fail
    // here.
    EXPECT_EQ(indexOf(*links, server.url("/inner.html")), indexOf(*links, server.url("/same.html")) + 1);
    EXPECT_EQ(indexOf(*links, other.url("/cross-link.html")), indexOf(*links, other.url("/cross.html")) + 1);
    // The text or alt goes with each link.
    const int one = indexOf(*links, server.url("/photo/1.html"));
    // An ASSERT, because -1 cast to size_t would index far outside the list.
    ASSERT_GE(one, 0);
    EXPECT_EQ(links->links[static_cast<std::size_t>(one)].text, QStringLiteral("One"));
    const int picture = indexOf(*links, server.url("/img/pic.jpg"));
    ASSERT_GE(picture, 0);
    EXPECT_EQ(links->links[static_cast<std::size_t>(picture)].text, QStringLiteral("Picture"));
}

// The counterpart of the check above that the lazy image is missing. Scrolling brings it into
// view, the page's observer copies data-src to src, and only then is there an address to collect.
TEST_F(CollectorTest, ScrollingToTheEndLoadsLazyImages)
{
    serveGallery(server, other);
    RenderedLinksOptions options;
    options.scrollToEnd = true;
    const std::optional<RenderedLinks> links = collect(server.url("/gallery.html"), options);
    ASSERT_TRUE(links);
    EXPECT_GE(indexOf(*links, server.url("/img/lazy.jpg"), QStringLiteral("img")), 0);
    EXPECT_GE(indexOf(*links, other.url("/cross-link.html")), 0);
}

TEST_F(CollectorTest, CollectsFromTheShownPageWhenItShowsTheAddress)
{
    server.setPage("/shown.html", R"~(<a href="/a.html">A</a>)~");
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(control.widget());
    window.resize(800, 600);
    window.show();
    startServers();
    // Despite its name this counts beforeNavigate signals, not finished loads.
    QSignalSpy loaded(&control, &BrowserControl::beforeNavigate);
    control.navigate(server.url("/shown.html"));
    // The view is made on demand: it must exist once navigate() was called, while the next test
    // expects none after a mere collection.
    ASSERT_NE(control.view(), nullptr);
    QSignalSpy finishedLoad(control.view(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(finishedLoad.wait(kWaitMs));
    // A link that only the shown page has: added there, by the page's own world.
    QSignalSpy added(control.view()->page(), &QWebEnginePage::titleChanged);
    // The script sets the title after it has appended the link, so when titleChanged arrives the
    // link is already in the page.
    control.view()->page()->runJavaScript(
        "const a = document.createElement('a'); a.href = '/only-here.html'; document.body.appendChild(a);"
        "document.title = 'added';");
    ASSERT_TRUE(added.wait(kWaitMs));
    // Taken after the page's own navigation, so that any later increase comes from collecting.
    const qsizetype before = loaded.count();

    const std::optional<RenderedLinks> links = collect(server.url("/shown.html"));
    ASSERT_TRUE(links);
    EXPECT_GE(indexOf(*links, server.url("/a.html")), 0);
    // The served source does not hold this link, so a collector that loaded the address afresh
    // would miss it.
    EXPECT_GE(indexOf(*links, server.url("/only-here.html")), 0);
    EXPECT_EQ(loaded.count(), before) << "collecting navigates nothing";
}

// The address is not shown anywhere, so the collector has to load it by itself. Neither that load
// nor that of the frame inside may reach those who listen to the browser's navigation.
TEST_F(CollectorTest, APageOfItsOwnReportsNoNavigation)
{
    server.setPage("/own.html", R"~(<a href="/b.html">B</a><iframe src="/frame.html"></iframe>)~");
    server.setPage("/frame.html", "<a href=\"/c.html\">C</a>");
    QSignalSpy navigations(&control, &BrowserControl::beforeNavigate);
    const std::optional<RenderedLinks> links = collect(server.url("/own.html"));
    ASSERT_TRUE(links);
    EXPECT_GE(indexOf(*links, server.url("/b.html")), 0);
    EXPECT_GE(indexOf(*links, server.url("/c.html")), 0);
    EXPECT_EQ(navigations.count(), 0);
    EXPECT_EQ(control.view(), nullptr) << "the browser window's view is not made for it";
}

TEST_F(CollectorTest, AnUnreachablePageEndsWithLoadNamed)
{
    const std::string address = server.url("/gone.html");
    server.stop();
    RenderedLinksOptions options;
    options.loadLimitMs = 5000;
    const std::optional<RenderedLinks> links = collect(address, options);
    // A failed load still has to end in finished(), with a result that names the limit; an empty
    // optional would mean that the collector hung.
    ASSERT_TRUE(links);
    EXPECT_TRUE(links->limits.contains(QStringLiteral("load")));
}

// --- Hostile pages: each collection ends within its limit and says which it met ---

struct Hostile {
    // Serves as the page's name, without "/" and ".html", and as the name of the test, so it may
    // hold only letters, digits and underscores and must differ from row to row.
    const char *what;
    // The entry that limits must contain, or null for a page that has to give its link in spite of
    // what it does.
    const char *limit;
};

class HostileTest : public CollectorTest, public testing::WithParamInterface<Hostile> {};

TEST_P(HostileTest, EndsWithinItsLimitAndSaysSo)
{
    const Hostile &hostile = GetParam();
    // Frames nested 50 deep, each of the other origin's, and a flood of
    // messages that look like the collector's.
    for (LoopbackServer *origin : {&server, &other}) {
        origin->server().Get(
            R"(/deep/(\d+)\.html)", [this](const httplib::Request &request, httplib::Response &response) {
                const int depth = std::stoi(request.matches[1]);
                // An odd depth points to server and an even one to other. /frames.html on server
                // opens depth 1 on other, that opens depth 2 on server, and so on, so each step
                // changes the origin. Depth 50 has no frame and ends the chain.
                const LoopbackServer &next = depth % 2 ? server : other;
                response.set_content("<a href=\"/level" + std::to_string(depth) + ".html\">x</a>"
                                         + (depth < 50 ? "<iframe src=\""
                                                    + next.url("/deep/" + std::to_string(depth + 1) + ".html")
                                                    + "\"></iframe>"
                                                       : std::string()),
                                     "text/html");
            });
    }
    server.setPage("/frames.html", "<iframe src=\"" + other.url("/deep/1.html") + "\"></iframe>");
    server.setPage("/flood.html", R"~(<a href="/x.html">x</a><script>
setInterval(() => { for (let i = 0; i < 2000; ++i) window.postMessage({linkgrab: 'guess', answer: 'x'}, '*'); }, 0);
</script>)~");
    server.setPage("/endless.html", R"~(<a href="/x.html">x</a><script>for (;;) {}</script>)~");
    // The link comes first, followed by 120000 elements, twice the maxElements set below, so the
    // count runs out long before the page does.
    std::string many = "<a href=\"/x.html\">x</a>";
    for (int i = 0; i < 120000; ++i)
        many += "<i></i>";
    server.setPage("/many.html", many);

    RenderedLinksOptions options;
    options.timeLimitMs = 4000;
    options.loadLimitMs = 8000;
    options.maxElements = 60000;
    const std::string page = std::string("/") + hostile.what + ".html";
    // The endless script keeps the page's thread busy for good, so waiting the full load limit
    // would only lengthen the test. The limit it must name is still "time".
    if (std::string(hostile.what) == "endless")
        options.loadLimitMs = 1500; // its script never lets the load finish
    QElapsedTimer timer;
    timer.start();
    const std::optional<RenderedLinks> links = collect(server.url(page), options);
    ASSERT_TRUE(links) << hostile.what;
    // The two limits add up, with 5000 ms to spare for the engine: 8000 + 4000 + 5000 = 17000 ms,
    // or 10500 ms for the endless page.
    EXPECT_LT(timer.elapsed(), options.loadLimitMs + options.timeLimitMs + 5000) << hostile.what;
    // The flooding page breaks no limit. Its real link has to come through, which shows that the
    // forged messages were not taken for an answer.
    if (hostile.limit)
        EXPECT_TRUE(links->limits.contains(QString::fromLatin1(hostile.limit)))
            << hostile.what << ": " << links->limits.join(QLatin1Char(' ')).toStdString();
    else
        EXPECT_GE(indexOf(*links, server.url("/x.html")), 0) << hostile.what;
}

// The last argument names each instance after its page, so a failure reads "frames" or "many"
// instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Pages, HostileTest,
                         testing::Values(Hostile{"frames", "depth"}, Hostile{"flood", nullptr},
                                         Hostile{"endless", "time"}, Hostile{"many", "elements"}),
                         [](const testing::TestParamInfo<Hostile> &param) { return std::string(param.param.what); });

} // namespace

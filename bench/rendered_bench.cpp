// SPDX-License-Identifier: MIT
// The rendered page's links of a page of 100,000 links, offscreen, in the real
// web engine: the engine's own load of the page, then from the command to the
// filled link list, collected from the browser window's page (shown) and from
// a page of the collector's own (which loads the page itself).
//   rendered_bench [LINKS]   prints "load MS shown MS (in page MS) own MS (in page MS) links N"
#include "core/links/linkitems.h"
#include "core/links/pageaddresses.h"
#include "platform/browser/renderedlinks.h"
#include "platform/browser/webengine/webenginebrowsercontrol.h"
#include "platform/widgets/linklist.h"
#include "ui/linklistmodes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace linkgrab;

namespace {

/// One collection of `url` and the list filled from it: its milliseconds, the
/// page's own, and the items.
struct Filled {
    qint64 milliseconds;
    int inPage;
    int items;
};

std::optional<Filled> collectAndFill(BrowserControl &control, const QUrl &url, LinkList &list)
{
    RenderedLinkCollector *collector = control.linkCollector();
    QSignalSpy done(collector, &RenderedLinkCollector::finished);
    QElapsedTimer timer;
    timer.start();
    collector->collect(url, {});
    if (!done.wait(120000))
        return std::nullopt;
    const auto links = done.takeFirst().at(0).value<RenderedLinks>();

    PageAddresses addresses(url.toEncoded().toStdString(), PageEncoding::ShiftJis, std::nullopt,
                            PageEncoding::ShiftJis);
    RenderedListItems shown = renderedListItems(links, list.items(), addresses, false);
    list.setMarkedItems(std::move(shown.items), std::move(shown.marks));
    return Filled{timer.elapsed(), links.milliseconds, list.itemCount()};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;

    QByteArray page = "<!DOCTYPE html><html><body>\n";
    for (int i = 0; i < count; ++i)
        page += QStringLiteral("<a href=\"/d%1/p%2.html\">link %2</a>\n").arg(i % 100).arg(i).toUtf8();
    page += "</body></html>\n";
    // The page from a server on 127.0.0.1 of this process: every request gets it.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &page] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(page.size()) + "\r\n\r\n" + page);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/links.html").arg(server.serverPort()));

    WebEngineBrowserControl control;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(control.widget());
    window.resize(1024, 768);
    window.show();
    LinkList list;

    // The engine's load, in the browser window.
    QElapsedTimer timer;
    timer.start();
    control.navigate(url.toEncoded().toStdString());
    QSignalSpy loaded(control.view(), &QWebEngineView::loadFinished);
    if (!loaded.wait(120000))
        return 1;
    const qint64 load = timer.elapsed();

    const std::optional<Filled> shown = collectAndFill(control, url, list);
    window.hide();
    list.setItems(LinkItems());
    const std::optional<Filled> own = collectAndFill(control, url, list);
    if (!shown || !own)
        return 1;
    std::printf("load %lld shown %lld (in page %d) own %lld (in page %d) links %d\n", static_cast<long long>(load),
                static_cast<long long>(shown->milliseconds), shown->inPage, static_cast<long long>(own->milliseconds),
                own->inPage, shown->items);
    return 0;
}

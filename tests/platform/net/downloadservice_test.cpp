// SPDX-License-Identifier: MIT
#include "platform/net/downloadservice.h"

#include "platform/gui/modaltransferloop.h"
#include "platform/os/files.h"

#include "downloadoutcome.h"

#include "tests/support/files.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/rawserver.h"
#include "tests/support/smallfilesystem.h"

#include <QObject>
#include <QTimer>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <iostream>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace linkgrab {
namespace {

namespace fs = std::filesystem;
using test::curlFailure;
using test::entries;
using test::failure;
using test::FileSizeLimit;
using test::httpError;
using test::kOk;
using test::LoopbackServer;
using test::makeTemporaryDirectory;
using test::Outcome;
using test::outcomeOf;
using test::readFile;
using test::SmallFileSystem;
using test::writeFile;

// Gives `size` bytes that look random but are the same on each run, so a route can build the body
// again and a test can compare against its own copy. Unsigned arithmetic wraps modulo 2^32, and
// the top byte of the state is used because the low bits of such a generator repeat after few
// steps. The first step leaves a state whose top byte is 0xD3, so that is the first byte.
std::string binaryBody(std::size_t size)
{
    std::string body(size, '\0');
    std::uint32_t state = 12345;
    for (char &c : body) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return body;
}

/// `plain` compressed with zlib: windowBits 15 + 16 gives gzip, 15 a zlib
/// stream, -15 raw deflate.
std::string compressed(const std::string &plain, int windowBits, int level = Z_DEFAULT_COMPRESSION)
{
    // The whole input is compressed in one call: the output is first made as large as
    // deflateBound() says it can get, so deflate() with Z_FINISH must end with Z_STREAM_END. Other
    // results of deflate() are thrown as errors rather than handed on as a short stream, which a
    // test could mistake for a deliberately cut one.
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, plain.size()), '\0');
    // zlib declares its input pointer without const but only reads through it, so the cast does
    // not endanger `plain`.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    // Cuts off the unused tail of the deflateBound() estimate. The zlib state is released before
    // `rc` is looked at, so the throw below does not leak it.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

std::string gzipped(const std::string &plain)
{
    // 15 + 16 is the 31 that some tests pass to compressed() directly: the largest window, with
    // the gzip wrapper.
    return compressed(plain, 15 + 16, Z_BEST_COMPRESSION);
}

/// Serves `encoded`, gzip bytes that must outlive the server's use, at
/// `path` as a body of known length: the server sends them as they are.
void serveGzipped(LoopbackServer &server, const std::string &path, const std::string &encoded)
{
    // The inner lambda is called after this handler has returned, as the server comes to send the
    // body. Both lambdas therefore capture the caller's string by reference, not a local of the
    // handler.
    server.server().Get(path, [&encoded](const httplib::Request &, httplib::Response &response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content_provider(encoded.size(), "text/html",
                                      [&encoded](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                                          // The server asks for the range [offset, offset +
                                          // length) of the announced size, so the pointer stays
                                          // within `encoded`.
                                          sink.write(encoded.data() + offset, length);
                                          return true;
                                      });
    });
}

/// A port on 127.0.0.1 that nothing listens on.
int closedPort()
{
    // The listener is a temporary: its port is read, and the listener is destroyed as the return
    // statement ends. That yields a port number the system had just given out, instead of a fixed
    // one that some other program might be using.
    return test::LoopbackListener().port();
}

/// A bare HTTP server on 127.0.0.1 for answers httplib will not give: each
/// connection gets the request read, `response` written as it is, and then a
/// reset (RST) instead of an orderly close, or with `reset` false an orderly close.
class ResettingServer {
public:
    explicit ResettingServer(std::string response, bool reset = true)
        : m_response(std::move(response))
        , m_reset(reset)
    {
    }

    std::string url() const { return m_server.url("/reset"); }

private:
    void serve(int client)
    {
        // The request has to be taken off the socket first. Linux answers close() with a reset
        // when received bytes are still unread, which would spoil the orderly close asked for with
        // `reset` false.
        test::readRequestHead(client);
        test::sendAll(client, m_response);
        // An orderly end: shutdown() sends the end of the stream after the bytes already queued,
        // so a client without a Content-Length sees a body that simply ends here.
        if (!m_reset) {
            ::shutdown(client, SHUT_WR);
            ::close(client);
            return;
        }
        // The reset once the client has every byte sent (its system has
        // acknowledged them, so they wait for the client in front of the
        // reset), looked at every millisecond, for 10 s at most.
        int unacknowledged = 0;
        // SIOCOUTQ gives the number of bytes in the send queue that the peer has not acknowledged.
        // The loop ends at 0, when the ioctl fails, or after 10000 rounds of 1 ms.
        for (int i = 0; i < 10000 && ::ioctl(client, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Lingering switched on with a time of 0 makes close() drop whatever is still queued and
        // send a reset. That is why the queue is emptied first: otherwise the client might lose
        // part of the response as well.
        const linger reset{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(client);
    }

    // Read by serve() on behalf of `m_server`, so it and `m_reset` must stay declared above that
    // member: members are built in the order of their declaration, and both are then ready before
    // a connection can come in.
    std::string m_response;
    bool m_reset;
    test::RawLoopbackServer m_server{[this](int client) { serve(client); }}; // last: stops first
};

/// Each test works in a fresh temporary directory as the working directory.
class DownloadServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old working directory is noted before the change, for TearDown() to return to. Tests
        // and service can then use bare file names such as "page.txt". The working directory
        // belongs to the whole process, so two of these tests cannot run at once in one process.
        m_previousDirectory = fs::current_path();
        m_directory = makeTemporaryDirectory();
        fs::current_path(m_directory);
    }

    void TearDown() override
    {
        // The server stops before the files go, and the process leaves the directory before it is
        // deleted.
        m_server.stop();
        fs::current_path(m_previousDirectory);
        std::error_code ignored;
        // A test that ends early may leave the directory without write permission, as
        // AReadOnlyDirectoryIsAFileError does while it runs, and then its entries could not be
        // removed. The error code keeps a failed cleanup from throwing.
        fs::permissions(m_directory, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_directory, ignored);
    }

    /// Short limits keep the tests that wait for a dead server quick.
    static CurlDownloadOptions quickOptions()
    {
        // A transfer slower than 1 byte per second for 1 second counts as dead. The trickling
        // routes send something every 50 ms and so stay well above this, while a silent server
        // ends as CURLE_OPERATION_TIMEDOUT. The tests of the redirect bound rely on the value 5.
        CurlDownloadOptions options;
        options.connectTimeoutSeconds = 2;
        options.lowSpeedBytes = 1;
        options.lowSpeedSeconds = 1;
        options.maxRedirects = 5;
        return options;
    }

    static Outcome download(const Text &address, const Text &fileName, CurlDownloadOptions options = quickOptions())
    {
        // Each call gets a service of its own, so nothing carries over from one download to the
        // next. Tests that need DownloadOptions, or the DownloadResult itself with its descriptor
        // and error text, call the service directly instead.
        CurlDownloadService service(std::move(options));
        return outcomeOf(service.download(address, fileName));
    }

    // Declared before the paths but started by the tests themselves, once their routes are in
    // place.
    LoopbackServer m_server;
    fs::path m_directory;
    fs::path m_previousDirectory;
};

// The length is given because of the zero byte in the middle: 10 + 1 + 5 + 2 = 18 bytes. Built
// from the literal alone, the string would end after "old target". The zero byte and the CR LF
// make a target that was cut or converted as text differ from the original.
const std::string kOldBytes = std::string("old target\0bytes\r\n", 18);

TEST_F(DownloadServiceTest, FileHoldsExactlyTheServedBytes)
{
    // The bodies cover what a text-minded writer would damage: all byte values, no bytes at all, a
    // page the server may compress, and a body of 3 MiB and 17 bytes, which does not end on a
    // round block size.
    const std::string allBytes = test::everyByteValue(4);
    std::string html = "<html><body>";
    for (int i = 0; i < 2000; ++i)
        html += "<a href=\"page" + std::to_string(i) + ".html\">link</a>\n";
    html += "</body></html>";
    struct Case {
        std::string path;
        std::string body;
        std::string contentType;
    };
    // text/html goes out compressed when the client accepts it; the file must
    // still hold the page itself.
    const std::vector<Case> cases = {
        {"/all-bytes.bin", allBytes, "application/octet-stream"},
        {"/empty.bin", "", "application/octet-stream"},
        {"/page.html", html, "text/html"},
        {"/large.bin", binaryBody(3 * 1024 * 1024 + 17), "application/octet-stream"},
    };
    for (const Case &c : cases)
        m_server.setPage(c.path, c.body, c.contentType);
    m_server.start();

    std::vector<std::string> expectedEntries;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        const std::string name = "file" + std::to_string(i);
        EXPECT_EQ(download(m_server.url(cases[i].path), name), kOk);
        EXPECT_EQ(readFile(name), cases[i].body);
        expectedEntries.push_back(name);
    }
    // The list must match exactly, so a temporary file left behind fails the test too. The names
    // "file0" to "file3" are already in sorted order.
    EXPECT_EQ(entries(), expectedEntries);
}

TEST_F(DownloadServiceTest, SuccessReplacesAnExistingFile)
{
    m_server.setPage("/new.txt", "new", "text/plain");
    m_server.start();
    writeFile("page.txt", kOldBytes);
    // The old file, seen through a descriptor: it loses its name, and
    // keeps its bytes for whoever still reads it.
    const FileHandle old(::open("page.txt", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(old.isOpen());

    EXPECT_EQ(download(m_server.url("/new.txt"), "page.txt"), kOk);
    EXPECT_EQ(readFile("page.txt"), "new");
    EXPECT_EQ(entries(), std::vector<std::string>{"page.txt"});
    struct stat status {};
    ASSERT_EQ(::fstat(old.get(), &status), 0);
    // No name leads to the old file any more, which shows that a new file was put in its place.
    // Had the service truncated and rewritten the old one, the count would still be 1 and the
    // descriptor would read "new".
    EXPECT_EQ(status.st_nlink, 0u);
    EXPECT_EQ(readWholeFile(old.get(), "page.txt"), kOldBytes);
}

TEST_F(DownloadServiceTest, HttpErrorStatusIsAFailureThatWritesNothing)
{
    // One route serves all the codes: the digits in the path become the status, so "/status/404"
    // answers 404. The body is there to be wrongly saved, should the service write before it looks
    // at the status.
    m_server.server().Get(R"(/status/(\d+))", [](const httplib::Request &request, httplib::Response &response) {
        response.status = std::stoi(request.matches[1]);
        response.set_content("<html>error page</html>", "text/html");
    });
    m_server.start();

    for (const int status : {400, 401, 403, 404, 410, 500, 503}) {
        SCOPED_TRACE(status);
        const std::string address = m_server.url("/status/" + std::to_string(status));
        EXPECT_EQ(download(address, "fresh.html"), httpError(status));
        EXPECT_FALSE(fs::exists("fresh.html"));

        // The same status again, now with a target in place: an error must neither create a file
        // nor touch an existing one. "kept.html" stays for the next round, which is why only
        // "fresh.html" is checked for absence above.
        writeFile("kept.html", kOldBytes);
        EXPECT_EQ(download(address, "kept.html"), httpError(status));
        EXPECT_EQ(readFile("kept.html"), kOldBytes);
        EXPECT_EQ(entries(), std::vector<std::string>{"kept.html"});
    }
}

TEST_F(DownloadServiceTest, FailedTransfersLeaveTheTargetAsItWas)
{
    const fs::path secret = m_directory / "secret.txt";
    writeFile(secret, "local file");
    m_server.server().Get("/truncated", [](const httplib::Request &, httplib::Response &response) {
        // Announces 1000 bytes, sends 400 and closes the connection.
        response.set_content_provider(1000, "application/octet-stream",
                                      [](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                          // The first call comes with offset 0 and sends 400
                                          // bytes; the second comes with offset 400, and returning
                                          // false makes the server drop the connection 600 bytes
                                          // short.
                                          if (offset > 0)
                                              return false;
                                          const std::string part(400, 'x');
                                          sink.write(part.data(), part.size());
                                          return true;
                                      });
    });
    m_server.server().Get("/truncated-chunked", [](const httplib::Request &, httplib::Response &response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [](std::size_t offset, httplib::DataSink &sink) {
                                                  // Same trick without an announced size: the closing
                                                  // zero-length chunk is never sent, and its absence
                                                  // is what tells the client that the body is
                                                  // incomplete.
                                                  if (offset > 0)
                                                      return false;
                                                  const std::string part(400, 'y');
                                                  sink.write(part.data(), part.size());
                                                  return true;
                                              });
    });
    m_server.server().Get(
        "/loop", [](const httplib::Request &, httplib::Response &response) { response.set_redirect("/loop"); });
    // An allowed address leading to a forbidden one: the limit on protocols has to hold for
    // redirects too, not just for the address passed in.
    m_server.server().Get("/to-file", [&](const httplib::Request &, httplib::Response &response) {
        response.set_redirect("file://" + secret.string());
    });
    // Served, so an address cut short at its zero byte would be a success.
    m_server.setPage("/whole", "whole page", "text/plain");
    m_server.server().Get("/to-missing", [](const httplib::Request &, httplib::Response &response) {
        response.set_redirect("/missing");
    });
    m_server.server().Get("/moved-nowhere", [](const httplib::Request &, httplib::Response &response) {
        response.status = 301; // and no Location
        response.set_content("<html>moved</html>", "text/html");
    });
    // The port is asked for when the request comes in, by which time the server is running. It is
    // a port that really answers, so a refusal must come from the protocol and not from a failed
    // connection.
    m_server.server().Get("/to-dict", [&](const httplib::Request &, httplib::Response &response) {
        response.set_redirect("dict://127.0.0.1:" + std::to_string(m_server.port()) + "/d:word");
    });
    m_server.server().Get("/to-gopher", [&](const httplib::Request &, httplib::Response &response) {
        response.set_redirect("gopher://127.0.0.1:" + std::to_string(m_server.port()) + "/1");
    });
    m_server.start();
    // Announces 1000 bytes, sends 300 of them, then resets the connection.
    ResettingServer resetting("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                              "Content-Length: 1000\r\nConnection: close\r\n\r\n"
                              + std::string(300, 'r'));
    // The system completes connections to a listening socket even if nobody accepts them. The
    // client therefore connects and sends its request, then waits for an answer that does not
    // come, until the limits in quickOptions() end it.
    test::LoopbackListener silent;
    const std::string silentAddress = silent.url("/");

    struct Case {
        const char *what;
        std::string address;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {"connection refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/",
         curlFailure(CURLE_COULDNT_CONNECT)},
        {"empty address", "", curlFailure(CURLE_URL_MALFORMAT)},
        {"malformed address", "http://[127.0.0.1/x", curlFailure(CURLE_URL_MALFORMAT)},
        {"line break in the address", m_server.url("/x\r\nX-Injected: 1"), curlFailure(CURLE_URL_MALFORMAT)},
        {"zero byte in the address", m_server.url("/whole") + std::string("\0/elsewhere", 11),
         curlFailure(CURLE_URL_MALFORMAT)},
        {"file address", "file://" + secret.string(), curlFailure(CURLE_UNSUPPORTED_PROTOCOL)},
        {"other protocol", "dict://127.0.0.1:" + std::to_string(m_server.port()) + "/",
         curlFailure(CURLE_UNSUPPORTED_PROTOCOL)},
        {"body shorter than announced", m_server.url("/truncated"), curlFailure(CURLE_PARTIAL_FILE)},
        {"chunked body cut off", m_server.url("/truncated-chunked"), curlFailure(CURLE_PARTIAL_FILE)},
        {"redirect loop", m_server.url("/loop"), curlFailure(CURLE_TOO_MANY_REDIRECTS)},
        {"redirect to a local file", m_server.url("/to-file"), curlFailure(CURLE_UNSUPPORTED_PROTOCOL)},
        {"redirect to a missing page", m_server.url("/to-missing"), httpError(404)},
        {"redirect without a Location", m_server.url("/moved-nowhere"), httpError(301)},
        {"redirect to dict://", m_server.url("/to-dict"), curlFailure(CURLE_UNSUPPORTED_PROTOCOL)},
        {"redirect to gopher://", m_server.url("/to-gopher"), curlFailure(CURLE_UNSUPPORTED_PROTOCOL)},
        {"connection reset mid-body", resetting.url(), curlFailure(CURLE_RECV_ERROR)},
        {"server that never answers", silentAddress, curlFailure(CURLE_OPERATION_TIMEDOUT)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so damage done by one failure cannot be blamed on the next.
        writeFile("target.bin", kOldBytes);
        EXPECT_EQ(download(c.address, "target.bin"), c.expected);
        EXPECT_EQ(readFile("target.bin"), kOldBytes);
        // Besides the untouched target, this checks that no temporary file of the failed transfer
        // remains.
        EXPECT_EQ(entries(), (std::vector<std::string>{"secret.txt", "target.bin"}));
    }
    EXPECT_EQ(readFile(secret), "local file");
}

// A browser saves what a 204 carries: nothing. The download succeeds and the
// target becomes an empty file, like any empty body.
TEST_F(DownloadServiceTest, NoContentGivesAnEmptyFile)
{
    // A 204 has no body, so the body handling may never be called with any bytes. The file must be
    // made all the same, both under a new name and over an old one.
    m_server.server().Get("/no-content",
                          [](const httplib::Request &, httplib::Response &response) { response.status = 204; });
    m_server.start();
    writeFile("target.bin", kOldBytes);

    EXPECT_EQ(download(m_server.url("/no-content"), "fresh.bin"), kOk);
    EXPECT_EQ(download(m_server.url("/no-content"), "target.bin"), kOk);
    EXPECT_EQ(readFile("fresh.bin"), "");
    EXPECT_EQ(readFile("target.bin"), "");
    EXPECT_EQ(entries(), (std::vector<std::string>{"fresh.bin", "target.bin"}));
}

TEST_F(DownloadServiceTest, RedirectsAreFollowedUpToTheBound)
{
    m_server.server().Get(R"(/hop/(\d+))", [](const httplib::Request &request, httplib::Response &response) {
        // The number counts the redirects still to come: "/hop/5" goes through 4, 3, 2 and 1 to 0,
        // which is five redirects, while "/hop/6" needs a sixth. Odd numbers answer 302 and even
        // ones 301, so both codes are followed within one chain.
        const int left = std::stoi(request.matches[1]);
        if (left == 0)
            response.set_content("arrived", "text/plain");
        else
            response.set_redirect("/hop/" + std::to_string(left - 1), left % 2 ? 302 : 301);
    });
    m_server.start();

    // quickOptions() allows 5 redirects.
    EXPECT_EQ(download(m_server.url("/hop/5"), "five.txt"), kOk);
    EXPECT_EQ(readFile("five.txt"), "arrived");
    EXPECT_EQ(download(m_server.url("/hop/6"), "six.txt"), curlFailure(CURLE_TOO_MANY_REDIRECTS));
    EXPECT_EQ(entries(), std::vector<std::string>{"five.txt"});
}

TEST_F(DownloadServiceTest, GzipEncodedBodyIsSavedDecoded)
{
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "<p>line " + std::to_string(i) + "</p>\n";
    const std::string encoded = gzipped(text);
    // Guards the test itself: were both strings equal, saving the body undecoded would pass as
    // well.
    ASSERT_NE(encoded, text);
    serveGzipped(m_server, "/gzip", encoded);
    m_server.start();

    EXPECT_EQ(download(m_server.url("/gzip"), "page.html"), kOk);
    EXPECT_EQ(readFile("page.html"), text);
}

// Whoever watches the body sees exactly the file's bytes, in order, decoded,
// with or without a sync before the file is put in place, and so does the
// descriptor kept of it.
TEST_F(DownloadServiceTest, TheWatcherOfTheBodyGetsTheFileBytesInOrder)
{
    const std::string plain = binaryBody(3 << 20);
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "<p>line " + std::to_string(i) + "</p>\r\n";
    const std::string encoded = gzipped(text);
    m_server.setPage("/plain", plain, "application/octet-stream");
    serveGzipped(m_server, "/gzip", encoded);
    m_server.start();
    struct Case {
        const char *path;
        // A reference, to avoid copying megabytes for each case. It refers to `plain` or `text`,
        // which both outlive the loop.
        const std::string &body;
        bool sync;
        bool keepFileOpen;
    };
    ASSERT_GT(text.size(), 1u << 20) << "both bodies are long enough for the writer thread";
    for (const Case &c :
         {Case{"/plain", plain, true, false}, Case{"/plain", plain, false, true}, Case{"/gzip", text, false, true}}) {
        SCOPED_TRACE(std::string(c.path) + (c.sync ? " synced" : " unsynced"));
        CurlDownloadService service(quickOptions());
        DownloadOptions options;
        options.syncBeforeReplace = c.sync;
        options.keepFileOpen = c.keepFileOpen;
        std::string watched;
        int pieces = 0;
        // Collects the pieces in the order they are handed over. A piece that is lost, repeated,
        // swapped or still compressed makes `watched` differ from the body.
        options.bodyWritten = [&](std::string_view bytes) {
            watched += bytes;
            ++pieces;
        };
        const DownloadResult result = service.download(m_server.url(c.path), "page.html", options);
        EXPECT_EQ(outcomeOf(result), kOk);
        EXPECT_EQ(readFile("page.html"), c.body);
        // EXPECT_TRUE over == rather than EXPECT_EQ, so that a failure does not print megabytes of
        // binary data.
        EXPECT_TRUE(watched == c.body);
        // More than one piece shows that the body is passed on as it comes, not handed over as a
        // whole at the end.
        EXPECT_GT(pieces, 1);
        // The descriptor is open exactly when it was asked for. This is an ASSERT because the
        // check below reads through it.
        ASSERT_EQ(result.file.isOpen(), c.keepFileOpen);
        if (c.keepFileOpen) {
            EXPECT_TRUE(readWholeFile(result.file.get(), "page.html") == c.body);
        }
    }
}

/// A whole HTTP/1.1 response with the given Content-Encoding; without
/// `withLength` the body ends where the connection closes.
std::string encodedResponse(const std::string &encoding, const std::string &body, bool withLength)
{
    // Without a length, a client takes the close of the connection as the end of the body, so a
    // body cut short looks whole to HTTP. Only the compressed stream itself can then tell that
    // something is missing, which is what the next test is about.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: " + encoding + "\r\n"
        + (withLength ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : std::string())
        + "Connection: close\r\n\r\n" + body;
}

TEST_F(DownloadServiceTest, ACompressedBodyCountsOnlyWhenItReachesItsEnd)
{
    std::string text;
    // Multiplying by 7919 modulo 100003 scatters the page numbers (0, 7919, 15838 and so on), so
    // the text does not compress down to almost nothing and the gzip body stays above the size
    // asserted below. The largest product, 19999 * 7919 = 158372081, fits an int.
    for (int i = 0; i < 20000; ++i)
        text += "<a href=\"page" + std::to_string(i * 7919 % 100003) + ".html\">" + std::to_string(i) + "</a>\n";
    const std::string gzip = compressed(text, 15 + 16);
    const std::string zlib = compressed(text, 15);
    // Servers send both forms under the name "deflate", with the zlib wrapper and without it, so
    // the service has to accept either.
    const std::string raw = compressed(text, -15);
    ASSERT_GT(gzip.size(), 20000u) << "large enough to arrive in several pieces";
    struct Case {
        const char *what;
        std::string encoding;
        std::string body;
        bool withLength;
        Outcome expected;
        std::string expectedText; ///< the file's bytes on success
    };
    // The cut bodies with a Content-Length announce their own shortened size, so HTTP finds
    // nothing wrong with them. Without its last 8 bytes a gzip member still holds all its data but
    // not the checksum and length that confirm it, and that counts as a failure too. Two members
    // in a row are valid gzip and decode to one text, here "first second".
    const std::vector<Case> cases = {
        {"gzip, whole, ended by the close", "gzip", gzip, false, kOk, text},
        {"x-gzip, whole", "x-gzip", gzip, true, kOk, text},
        {"deflate, whole", "deflate", zlib, true, kOk, text},
        {"deflate without the zlib wrapper", "deflate", raw, true, kOk, text},
        {"two gzip members", "gzip", compressed("first ", 31) + compressed("second", 31), true, kOk, "first second"},
        {"identity", "identity", "as it is", true, kOk, "as it is"},
        {"gzip cut short, connection closed", "gzip", gzip.substr(0, gzip.size() / 3), false,
         failure(DownloadStatus::BadEncoding), ""},
        {"gzip cut short, Content-Length of the cut body", "gzip", gzip.substr(0, gzip.size() / 3), true,
         failure(DownloadStatus::BadEncoding), ""},
        {"gzip without its 8-byte trailer", "gzip", gzip.substr(0, gzip.size() - 8), true,
         failure(DownloadStatus::BadEncoding), ""},
        {"deflate cut short", "deflate", zlib.substr(0, zlib.size() / 2), true, failure(DownloadStatus::BadEncoding),
         ""},
        {"not gzip at all", "gzip", "<html>plain</html>", true, failure(DownloadStatus::BadEncoding), ""},
        {"an encoding that was not asked for", "br", "\x1b\x03\x00\xf8", true, failure(DownloadStatus::BadEncoding),
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A server per case, with the orderly close: a reset could show up as a receive error and
        // hide what the decoder makes of the body.
        ResettingServer server(encodedResponse(c.encoding, c.body, c.withLength), false);
        writeFile("page.html", kOldBytes);
        EXPECT_EQ(download(server.url(), "page.html"), c.expected);
        // On a failure the old bytes must still be there, even though part of the text could
        // already have been decoded.
        EXPECT_EQ(readFile("page.html"), c.expected == kOk ? c.expectedText : kOldBytes);
        EXPECT_EQ(entries(), std::vector<std::string>{"page.html"});
    }
}

/// Routes whose bodies trickle in: "/slow" 2 bytes every 50 ms for 20 s, in
/// chunks of unknown total size; "/slow-sized" 800 bytes with a Content-Length,
/// 40 bytes every 50 ms.
void addSlowRoutes(httplib::Server &server)
{
    server.Get("/slow",
               [](const httplib::Request &, httplib::Response &response) { test::setTricklingBody(response); });
    server.Get("/slow-sized", [](const httplib::Request &, httplib::Response &response) {
        // The piece has 26 + 14 = 40 characters, so 800 bytes take 20 pieces, or about one second.
        // That is long enough for a test to look at the directory in the middle of the transfer.
        test::setTricklingBody(response, 800, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN");
    });
}

/// A route whose body comes 3 MiB at once, then "ab" every 50 ms for 20 s.
void addLargeSlowRoute(httplib::Server &server)
{
    server.Get("/slow-large", [](const httplib::Request &, httplib::Response &response) {
        // Worked out when the request comes in and captured by value, because the provider goes on
        // running after this handler has returned.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        response.set_chunked_content_provider("text/html", [deadline](std::size_t offset, httplib::DataSink &sink) {
            // Offset 0 means that nothing has been sent yet, so the large part goes out once.
            // Later calls carry the offset of what was sent and fall through to the trickle.
            if (offset == 0) {
                const std::string first = binaryBody(3 << 20);
                return sink.write(first.data(), first.size());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Ends the body properly after 20 s, so that a cancel that does not work makes its
            // test fail late instead of hanging it. If the client has gone, the result of the
            // write below ends the route earlier.
            if (std::chrono::steady_clock::now() > deadline) {
                sink.done();
                return true;
            }
            return sink.write("ab", 2);
        });
    });
}

TEST_F(DownloadServiceTest, ACancelStopsTheTransferAtOnceAndKeepsTheTarget)
{
    addSlowRoutes(m_server.server());
    addLargeSlowRoute(m_server.server());
    m_server.start();
    test::LoopbackListener silent;
    struct Case {
        const char *what;
        std::string address;
        std::uint64_t total; ///< the size the progress reports; 0: unknown
        bool bytesArrive;
    };
    const std::vector<Case> cases = {
        {"a body of unknown size trickling in", m_server.url("/slow"), 0, true},
        {"a body of known size trickling in", m_server.url("/slow-sized"), 800, true},
        {"a server that never answers", silent.url("/"), 0, false},
        {"a large body, its first megabytes in the file, trickling in", m_server.url("/slow-large"), 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("target.bin", kOldBytes);
        // Shared by the two sides: the download reports its progress here, the timer below reads
        // it and cancels through it.
        TransferControl control;
        std::uint64_t receivedAtCancel = 0;
        std::uint64_t totalAtCancel = 0;
        // Set in the timer just before the cancel, so the latency measured below covers only the
        // way from the cancel to the return of run().
        std::chrono::steady_clock::time_point cancelledAt;
        // The cancel once the transfer is under way: its first bytes in (the
        // size with them, where known), or, from the server that never
        // answers, its connection waiting to be accepted. Looked at every
        // 5 ms; after 10 s it comes all the same, for the checks to fail.
        QObject context;
        QTimer look;
        look.setInterval(5);
        const auto lookedFrom = std::chrono::steady_clock::now();
        QObject::connect(&look, &QTimer::timeout, &context, [&] {
            // poll() with a timeout of 0 does not wait. It returns 1 as soon as a connection is in
            // the queue of `silent`, which is the only sign of life a transfer without any bytes
            // gives.
            pollfd pending{silent.fd(), POLLIN, 0};
            const bool underWay =
                c.bytesArrive ? control.received() > 0 && control.total() == c.total : ::poll(&pending, 1, 0) == 1;
            if (!underWay && std::chrono::steady_clock::now() - lookedFrom < std::chrono::seconds(10))
                return;
            // Stopped first, so that the cancel is given once and the values noted next are not
            // overwritten by a later tick.
            look.stop();
            receivedAtCancel = control.received();
            totalAtCancel = control.total();
            cancelledAt = std::chrono::steady_clock::now();
            control.cancel();
        });
        // The timer does not fire yet: its ticks are delivered by the event loop that runs inside
        // ModalTransferLoop::run() below.
        look.start();
        // The default limits: no timeout of libcurl's can end these transfers first.
        CurlDownloadService service;
        DownloadOptions options;
        options.control = &control;
        // The cancel comes from a timer of this thread, which waits in the loop.
        DownloadResult result;
        ModalTransferLoop(&control).run([&] { result = service.download(c.address, "target.bin", options); });
        const auto latency = std::chrono::steady_clock::now() - cancelledAt;

        EXPECT_EQ(outcomeOf(result), failure(DownloadStatus::Cancelled));
        // A generous bound: without the cancel the transfer would go on for 20 s or more.
        EXPECT_LT(latency, std::chrono::seconds(5));
        std::cout << "  cancel to return: " << std::chrono::duration<double, std::milli>(latency).count() << " ms ("
                  << c.what << ")\n";
        // For "/slow-sized" this must be the announced 800, for the others 0. If the 10 s ran out
        // before the transfer was under way, this check or the next one is there to show it.
        EXPECT_EQ(totalAtCancel, c.total);
        EXPECT_EQ(receivedAtCancel > 0, c.bytesArrive) << receivedAtCancel;
        EXPECT_EQ(readFile("target.bin"), kOldBytes);
        EXPECT_EQ(entries(), std::vector<std::string>{"target.bin"});
    }
}

TEST_F(DownloadServiceTest, TheSizeLimitStopsTheBodyAsItIsDecoded)
{
    // Window bits 31 are 15 + 16, so this is a gzip stream. A limit applied to the bytes received
    // would let about 16 KiB through unnoticed for long; applied to the decoded bytes it acts at
    // once.
    const std::string bomb = compressed(std::string(16 * 1024 * 1024, '\0'), 31); // 16 MiB of zeros, about 16 KiB
    m_server.server().Get("/bomb", [&](const httplib::Request &, httplib::Response &response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content(bomb, "text/html");
    });
    m_server.setPage("/plain", std::string(300, 'p'), "application/octet-stream");
    m_server.setPage("/marked", "\xFF\xFE" + std::string(298, 'u'), "application/octet-stream");
    m_server.start();
    // Bodies marked FF FE may be four times as long.
    const auto limit = [](std::uint64_t size, std::string_view head) {
        // Plain bodies may have 100 bytes and marked ones 400. "/plain" has 300 and is refused,
        // "/marked" has 2 + 298 = 300 and passes. substr(0, 2) also works on a head shorter than
        // two bytes, which then simply does not match.
        return size > (head.substr(0, 2) == "\xFF\xFE" ? 400u : 100u);
    };
    struct Case {
        const char *what;
        std::string path;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {"a small gzip body that decodes to 16 MiB", "/bomb", failure(DownloadStatus::TooLarge)},
        {"a plain body over the limit", "/plain", failure(DownloadStatus::TooLarge)},
        {"a body whose first bytes allow more", "/marked", kOk},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("target.bin", kOldBytes);
        CurlDownloadService service(quickOptions());
        DownloadOptions options;
        options.tooLarge = limit;
        std::uint64_t largestAsked = 0;
        options.tooLarge = [&](std::uint64_t size, std::string_view head) {
            // Remembers the largest size the service asked about, which shows how far it went on
            // decoding before it stopped.
            largestAsked = std::max(largestAsked, size);
            return limit(size, head);
        };
        EXPECT_EQ(outcomeOf(service.download(m_server.url(c.path), "target.bin", options)), c.expected);
        if (c.expected == kOk) {
            EXPECT_EQ(readFile("target.bin").size(), 300u);
        } else {
            EXPECT_EQ(readFile("target.bin"), kOldBytes);
            // 400 + 65536 = 65936 bytes at most, against the 16 MiB that the whole bomb would
            // give: the refusal must come while the body is being decoded and not after it.
            EXPECT_LE(largestAsked, 400u + 64u * 1024u) << "stopped at the first piece past the limit";
        }
        EXPECT_EQ(entries(), std::vector<std::string>{"target.bin"});
    }
}

TEST_F(DownloadServiceTest, TheKeptDescriptorHoldsWhatWasDownloadedWhateverTakesTheNameLater)
{
    m_server.setPage("/mine.html", "my page", "text/html");
    m_server.start();
    CurlDownloadService service(quickOptions());
    DownloadOptions options;
    options.keepFileOpen = true;
    DownloadResult result = service.download(m_server.url("/mine.html"), "NowPage.tmp", options);
    ASSERT_EQ(outcomeOf(result), kOk);
    ASSERT_TRUE(result.file.isOpen());
    // Another instance puts its page in place, as the service does: by rename.
    writeFile("other.tmp", "another instance's page");
    // The rename takes the name away from the downloaded file, whose data lives on as long as
    // `result.file` is open. Reading by name and reading by descriptor now give different pages,
    // and a caller who wants its own download has to use the descriptor.
    fs::rename("other.tmp", "NowPage.tmp");

    EXPECT_EQ(readWholeFile(result.file.get(), "NowPage.tmp"), "my page");
    EXPECT_EQ(readFile("NowPage.tmp"), "another instance's page");
    // Without keepFileOpen no descriptor is handed out, even though the download succeeds.
    EXPECT_FALSE(service.download(m_server.url("/mine.html"), "plain.html").file.isOpen());
}

/// Holds an exclusive flock on a file through a descriptor of its own, as
/// another running instance writing it does.
class HeldLock {
public:
    // A flock belongs to the opened file, not to the process. A lock taken through this separate
    // open() therefore conflicts with one tried elsewhere in the same process, and the test needs
    // no second program.
    explicit HeldLock(const std::string &path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        // LOCK_NB makes a lock that is already taken show up as isLocked() == false instead of
        // blocking the test.
        m_locked = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock()
    {
        // Closing the descriptor also gives up the lock, so the lock lasts exactly as long as the
        // object.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;
    bool isLocked() const { return m_locked; }

private:
    int m_fd;
    bool m_locked = false;
};

TEST_F(DownloadServiceTest, StaleTemporaryFilesGoAndLockedOnesStay)
{
    // The service's own form is ".linkgrab-" and eight more characters. "Stale123" and "zzzzzzzz"
    // fit and are free, so these two go. "short" has five characters, "NineChars" nine, and
    // "linkgrab-Abcdefgh" lacks the dot.
    const fs::path outsideDirectory = makeTemporaryDirectory();
    writeFile(outsideDirectory / "target", "outside");
    writeFile(".linkgrab-Stale123", "left by a killed program");
    writeFile(".linkgrab-zzzzzzzz", "");
    writeFile(".linkgrab-Writing1", "another instance is writing");
    writeFile(".linkgrab-short", "not one of ours");
    writeFile(".linkgrab-NineChars", "not one of ours");
    writeFile("linkgrab-Abcdefgh", "not hidden: not one of ours");
    // A directory and a symbolic link whose names do have the right form: the name alone must not
    // be enough, as only regular files are to be removed.
    fs::create_directory(".linkgrab-DirEntry");
    fs::create_symlink(outsideDirectory / "target", ".linkgrab-SymLink1");
    // Has to live past the removal below, since its lock is what marks the file as still being
    // written.
    HeldLock writer(".linkgrab-Writing1");
    ASSERT_TRUE(writer.isLocked());

    EXPECT_EQ(removeStaleTemporaryFiles("."), 2);
    EXPECT_EQ(entries(),
              (std::vector<std::string>{".linkgrab-DirEntry", ".linkgrab-NineChars", ".linkgrab-SymLink1",
                                        ".linkgrab-Writing1", ".linkgrab-short", "linkgrab-Abcdefgh"}));
    EXPECT_EQ(readFile(outsideDirectory / "target"), "outside");
    fs::remove_all(outsideDirectory);
}

TEST_F(DownloadServiceTest, TheTemporaryFileOfARunningDownloadIsNotStale)
{
    addSlowRoutes(m_server.server());
    m_server.start();
    std::vector<std::string> whileRunning;
    // Starts at -1, which is no possible count, so a timer that never fired cannot pass for a
    // removal that found nothing.
    int removedWhileRunning = -1;
    QObject context;
    // "/slow-sized" takes about a second, so 300 ms falls in the middle of it. The timer runs in
    // the event loop of ModalTransferLoop while the download is still going on.
    QTimer::singleShot(300, &context, [&] {
        removedWhileRunning = removeStaleTemporaryFiles(".");
        whileRunning = entries();
    });
    CurlDownloadService service(quickOptions());
    DownloadResult result;
    ModalTransferLoop().run([&] { result = service.download(m_server.url("/slow-sized"), "slow.html"); });

    EXPECT_EQ(outcomeOf(result), kOk);
    EXPECT_EQ(removedWhileRunning, 0);
    // The one entry is the temporary file: "slow.html" must not show up before the body is
    // complete. An ASSERT, because the next line uses the first element.
    ASSERT_EQ(whileRunning.size(), 1u);
    // rfind() with position 0 can match only at the start of the string, so a result of 0 means
    // that the name begins with the prefix.
    EXPECT_EQ(whileRunning[0].rfind(".linkgrab-", 0), 0u) << whileRunning[0];
    EXPECT_EQ(readFile("slow.html").size(), 800u);
    EXPECT_EQ(entries(), std::vector<std::string>{"slow.html"});
}

TEST_F(DownloadServiceTest, ChunkedBodyIsSavedWhole)
{
    // Zero bytes at both ends of a chunk, and one chunk far longer than the others. The length 6
    // keeps the literal from ending at its first zero byte.
    const std::vector<std::string> chunks = {"first ", std::string("\0zero\0", 6), binaryBody(70000), " last"};
    m_server.server().Get("/chunked", [&](const httplib::Request &, httplib::Response &response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [&, next = std::size_t{0}](std::size_t, httplib::DataSink &sink) mutable {
                                                  if (next == chunks.size()) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  const std::string &chunk = chunks[next++];
                                                  sink.write(chunk.data(), chunk.size());
                                                  return true;
                                              });
    });
    m_server.start();

    std::string whole;
    for (const std::string &chunk : chunks)
        whole += chunk;
    EXPECT_EQ(download(m_server.url("/chunked"), "chunked.bin"), kOk);
    EXPECT_EQ(readFile("chunked.bin"), whole);
}

TEST_F(DownloadServiceTest, SpacesAndHighBytesReachTheServerPercentEncoded)
{
    m_server.server().Get("/echo/.*", [](const httplib::Request &request, httplib::Response &response) {
        // Sends back the target as it stood in the request line, still percent-encoded. The
        // server's decoded path would hide the difference this test looks for.
        response.set_content(request.target, "text/plain");
    });
    m_server.start();

    struct Case {
        std::string path;
        std::string target;
    };
    // "\x83\x65" is one code-page-932 character whose second byte is the ASCII "e".
    const std::vector<Case> cases = {
        {"/echo/a b.html", "/echo/a%20b.html"},
        {"/echo/\x83\x65\x83\x58\x83\x67.html", "/echo/%83e%83X%83g.html"},
        {"/echo/x?q=a b&r=\xE0\xA0", "/echo/x?q=a%20b&r=%E0%A0"},
        {"/echo/already%20encoded%41", "/echo/already%20encoded%41"},
        {"/echo/~keep!$&'()*+,;=:@-._", "/echo/~keep!$&'()*+,;=:@-._"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].target);
        const std::string name = "echo" + std::to_string(i);
        EXPECT_EQ(download(m_server.url(cases[i].path), name), kOk);
        EXPECT_EQ(readFile(name), cases[i].target);
    }
}

TEST_F(DownloadServiceTest, BadFileNamesFailAndWriteNothing)
{
    m_server.setPage("/x", "body", "text/plain");
    m_server.start();
    // What counts is the length after the conversion: 100 characters of 2 bytes are 200 bytes as
    // given, but 3 bytes each in UTF-8 make 300, more than the 255 a Linux file name may have.
    std::string longJapanese; // 200 bytes of code page 932, 300 bytes of UTF-8
    for (int i = 0; i < 100; ++i)
        longJapanese += "\x82\xA0";

    // Names that are empty, start with a dot, hold a slash or a zero byte, or are too long. 256
    // letters are one more than fits; FileNamesLandAsTheirUtf8Names checks that 255 still work.
    const std::vector<std::string> names = {
        "",
        ".",
        "..",
        "...",
        ".bashrc",
        ".hidden",
        ".linkgrab-abcdefgh", // the temporary files' own form
        "a/b",
        "../escaped",
        "/tmp/absolute",
        "dir/",
        std::string("zero\0byte", 9),
        std::string(256, 'n'),
        longJapanese,
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(download(m_server.url("/x"), name), failure(DownloadStatus::BadFileName));
        EXPECT_TRUE(entries().empty());
    }
    EXPECT_FALSE(fs::exists(m_directory.parent_path() / "escaped"));
    // The name is refused before anything is asked of the server, so a bad name costs no transfer.
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(DownloadServiceTest, FileNamesLandAsTheirUtf8Names)
{
    m_server.setPage("/x", "body", "text/plain");
    m_server.start();
    struct Case {
        std::string cp932;
        std::string utf8;
    };
    // Names come in as code page 932 and are stored as UTF-8, character by character. The bytes 95
    // 5C are one character although 5C alone is a backslash, so a search for single bytes would
    // split it. A real backslash is an ordinary character in a Linux name and stays.
    const std::vector<Case> cases = {
        {"plain.txt", "plain.txt"},
        {"a.b.", "a.b."},
        {"with space.txt", "with space.txt"},
        {"back\\slash", "back\\slash"},
        {"\x83\x65\x83\x58\x83\x67.txt", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt"}, // テスト.txt
        {"\x95\x5C.txt", "\xE8\xA1\xA8.txt"},                                         // 表.txt: second byte is "\"
        {std::string(255, 'n'), std::string(255, 'n')},
    };
    std::vector<std::string> expectedEntries;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(download(m_server.url("/x"), c.cp932), kOk);
        EXPECT_EQ(readFile(c.utf8), "body");
        expectedEntries.push_back(c.utf8);
    }
    std::sort(expectedEntries.begin(), expectedEntries.end());
    EXPECT_EQ(entries(), expectedEntries);
}

TEST_F(DownloadServiceTest, ASymlinkTargetIsReplacedNotFollowed)
{
    m_server.setPage("/x", "body", "text/plain");
    m_server.start();
    const fs::path outsideDirectory = makeTemporaryDirectory();
    const fs::path outside = outsideDirectory / "outside.txt";
    writeFile(outside, "outside");
    fs::create_symlink(outside, "link.txt");

    EXPECT_EQ(download(m_server.url("/x"), "link.txt"), kOk);
    // The new file takes the place of the link itself. Writing through the link would have changed
    // the file outside the directory, which the last check rules out.
    EXPECT_FALSE(fs::is_symlink("link.txt"));
    EXPECT_EQ(readFile("link.txt"), "body");
    EXPECT_EQ(readFile(outside), "outside");
    fs::remove_all(outsideDirectory);
}

// The permission bits decide, also as root, for whom the kernel would let
// any file be replaced: a file nobody may write stays as it was.
TEST_F(DownloadServiceTest, AFileWithoutWritePermissionIsNeverReplaced)
{
    m_server.setPage("/x", "new", "text/plain");
    m_server.start();
    // The expected result of the last case depends on who runs the test, so it is asked here once.
    const bool root = geteuid() == 0;
    struct Case {
        fs::perms mode;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, false}, // 0444
        {fs::perms::owner_read, false},                                                  // 0400
        {fs::perms::none, false},                                                        // 0000
        {fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read, false},  // 0540
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read, true}, // 0644
        {fs::perms::owner_write, true},                                                  // 0200
        // Only others may write: not the owner, but root may.
        {fs::perms::owner_read | fs::perms::others_read | fs::perms::others_write, root}, // 0446
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        writeFile("target.txt", kOldBytes);
        // Set after the content, because a file without write permission could not be filled
        // afterwards.
        fs::permissions("target.txt", c.mode);

        EXPECT_EQ(download(m_server.url("/x"), "target.txt"), c.replaced ? kOk : failure(DownloadStatus::FileError));
        if (!c.replaced) {
            // The mode is compared first, then widened: a file with mode 0000 could not be read
            // for the next check by an ordinary user.
            EXPECT_EQ(fs::status("target.txt").permissions(), c.mode);
            fs::permissions("target.txt", fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(readFile("target.txt"), kOldBytes);
        } else {
            EXPECT_EQ(readFile("target.txt"), "new");
        }
        EXPECT_EQ(entries(), std::vector<std::string>{"target.txt"}) << "no temporary file left";
        fs::permissions("target.txt", fs::perms::owner_read | fs::perms::owner_write);
        fs::remove("target.txt");
    }

    // Through a symbolic link, the file it leads to decides; link and file stay.
    writeFile("readonly.txt", "kept");
    // The link itself carries no useful permission bits, so those of the file behind it count. In
    // ASymlinkTargetIsReplacedNotFollowed that file is writable and the link gets replaced; here
    // it is read-only and the download is refused.
    fs::permissions("readonly.txt", fs::perms::owner_read);
    fs::create_symlink("readonly.txt", "link.txt");
    EXPECT_EQ(download(m_server.url("/x"), "link.txt"), failure(DownloadStatus::FileError));
    EXPECT_TRUE(fs::is_symlink("link.txt"));
    EXPECT_EQ(readFile("readonly.txt"), "kept");
    EXPECT_EQ(entries(), (std::vector<std::string>{"link.txt", "readonly.txt"}));
}

TEST_F(DownloadServiceTest, ATargetThatIsADirectoryIsAFileError)
{
    m_server.setPage("/x", "body", "text/plain");
    m_server.start();
    fs::create_directory("taken");
    // With something in it, the directory also shows that a failed replacement did not empty it.
    writeFile("taken/inside", "inside");

    EXPECT_EQ(download(m_server.url("/x"), "taken"), failure(DownloadStatus::FileError));
    EXPECT_TRUE(fs::is_directory("taken"));
    EXPECT_EQ(readFile("taken/inside"), "inside");
    EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
}

TEST_F(DownloadServiceTest, AFailingWriteIsAFileErrorAndKeepsTheTarget)
{
    m_server.setPage("/big", binaryBody(256 * 1024), "application/octet-stream");
    m_server.start();
    writeFile("big.bin", kOldBytes);
    // Declared outside the block so that the limit is lifted before the checks. It applies to
    // files this process writes, which could include the test's own output.
    Outcome result;
    {
        // Writes past 4 KiB fail with EFBIG, as writes to a full disk fail with ENOSPC.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.isActive());
        result = download(m_server.url("/big"), "big.bin");
    }
    EXPECT_EQ(result, failure(DownloadStatus::FileError));
    EXPECT_EQ(readFile("big.bin"), kOldBytes);
    EXPECT_EQ(entries(), std::vector<std::string>{"big.bin"});
}

// Where in the body the first write fails, the download fails soon after as
// a file error, the old file kept; the last bytes are written, and checked,
// only once the transfer has ended.
TEST_F(DownloadServiceTest, AWriteThatFailsAnywhereInTheBodyStopsTheDownloadSoonAfter)
{
    // 16 MiB and 1000 bytes, so the end of the body does not fall on a round block size and a
    // short rest remains to be written last.
    const std::string body = binaryBody((16 << 20) + 1000);
    m_server.setPage("/big", body, "application/octet-stream");
    m_server.start();
    struct Case {
        const char *what;
        rlim_t limit; ///< the largest file this process may write
        Outcome expected;
    };
    // Limits in bytes: with body.size() - 1 everything but the final byte can be written, so a
    // failure in the very last write must still be noticed. With body.size() the same path
    // succeeds, which shows that the limit and not the test setup causes the failures.
    const std::vector<Case> cases = {
        {"the first byte", 0, failure(DownloadStatus::FileError)},
        {"within the first 100 KiB", 100 << 10, failure(DownloadStatus::FileError)},
        {"past the first megabyte", (1 << 20) + 4097, failure(DownloadStatus::FileError)},
        {"in the middle", 8 << 20, failure(DownloadStatus::FileError)},
        {"the last byte", body.size() - 1, failure(DownloadStatus::FileError)},
        {"none: the body just fits", body.size(), kOk},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("big.bin", kOldBytes);
        CurlDownloadService service(quickOptions());
        DownloadOptions options;
        options.keepFileOpen = true;
        // Counts what the watcher was given, a measure of how far the transfer went on after the
        // failed write. For the limit 0 the bound below allows 4 MiB of the 16; for the last byte
        // it is the whole body.
        std::size_t handed = 0;
        options.bodyWritten = [&](std::string_view bytes) { handed += bytes.size(); };
        DownloadResult result;
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.isActive());
            result = service.download(m_server.url("/big"), "big.bin", options);
        }
        EXPECT_EQ(outcomeOf(result), c.expected);
        if (c.expected == kOk) {
            EXPECT_TRUE(readFile("big.bin") == body);
            EXPECT_TRUE(readWholeFile(result.file.get(), "big.bin") == body);
        } else {
            // The reason must be that of the write that failed, not of some later step such as the
            // cleanup.
            EXPECT_EQ(result.error, std::strerror(EFBIG));
            EXPECT_EQ(readFile("big.bin"), kOldBytes);
            EXPECT_FALSE(result.file.isOpen());
            // What the writer holds and one piece of libcurl's past the failed write.
            EXPECT_LE(handed, std::min<std::size_t>(body.size(), c.limit + (4 << 20)));
        }
        EXPECT_EQ(entries(), std::vector<std::string>{"big.bin"});
    }
}

TEST_F(DownloadServiceTest, AFullFileSystemIsAFileErrorAndTheRoomComesBack)
{
    // 8 MiB cannot fit the 1 MiB file system made below. 700 KiB can, but not beside the remains
    // of a failed download that had filled it.
    const std::string large = binaryBody(8 << 20);
    const std::string fits = binaryBody(700 << 10);
    m_server.setPage("/large", large, "application/octet-stream");
    m_server.setPage("/fits", fits, "application/octet-stream");
    m_server.start();
    fs::create_directory("small");
    SmallFileSystem disk((m_directory / "small").string(), 1 << 20);
    if (!disk.isMounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error() << ")";
    // Entered only after the mount: a process already in the directory would stay in the one
    // underneath, outside the small file system.
    fs::current_path("small");
    writeFile("target.bin", kOldBytes);

    CurlDownloadService service(quickOptions());
    std::size_t handed = 0;
    DownloadOptions options;
    options.bodyWritten = [&](std::string_view bytes) { handed += bytes.size(); };
    const DownloadResult full = service.download(m_server.url("/large"), "target.bin", options);
    EXPECT_EQ(outcomeOf(full), failure(DownloadStatus::FileError));
    EXPECT_EQ(full.error, std::strerror(ENOSPC));
    // The body has 8 MiB, so staying below 6 means that the transfer was broken off and not read
    // to its end.
    EXPECT_LT(handed, std::size_t(6) << 20) << "stopped soon after the disk was full";
    EXPECT_EQ(readFile("target.bin"), kOldBytes);
    EXPECT_EQ(entries(), std::vector<std::string>{"target.bin"});

    // The failed download's blocks were freed: a body of most of the room fits.
    EXPECT_EQ(outcomeOf(service.download(m_server.url("/fits"), "fits.bin")), kOk);
    EXPECT_TRUE(readFile("fits.bin") == fits);
    EXPECT_EQ(entries(), (std::vector<std::string>{"fits.bin", "target.bin"}));
    // Leaves the small file system before `disk` is destroyed, as one that is still a working
    // directory counts as busy and cannot be unmounted normally.
    fs::current_path(m_directory);
}

TEST_F(DownloadServiceTest, AReadOnlyDirectoryIsAFileError)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, where directory permissions do not bind";
    m_server.setPage("/x", "body", "text/plain");
    m_server.start();
    // Reading and entering stay allowed, creating files does not, so the service cannot make its
    // temporary file here.
    fs::permissions(m_directory, fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_EQ(download(m_server.url("/x"), "x.txt"), failure(DownloadStatus::FileError));
    fs::permissions(m_directory, fs::perms::owner_all);
    EXPECT_TRUE(entries().empty());
}

TEST_F(DownloadServiceTest, OffTheApplicationThreadTheDownloadRunsInline)
{
    m_server.setPage("/x", "body", "text/plain");
    m_server.start();
    // Starts as a failure, so the test passes only if the thread really stored a success. join()
    // makes that write visible before it is read.
    Outcome result = failure(DownloadStatus::FileError);
    std::thread other([&] { result = download(m_server.url("/x"), "x.txt"); });
    other.join();
    EXPECT_EQ(result, kOk);
    EXPECT_EQ(readFile("x.txt"), "body");
}

/// An HTTPS server with a throwaway self-signed certificate for 127.0.0.1.
class HttpsDownloadTest : public DownloadServiceTest {
protected:
    // Runs once for all tests of this class, as the certificate can be shared. It is kept apart
    // from the per-test directory, which SetUp() makes anew and TearDown() deletes.
    static void SetUpTestSuite()
    {
        s_certificateDirectory = makeTemporaryDirectory();
        // The address is also given as subjectAltName, which is where a client looks for the IP
        // address it connected to. The key is left without a password (-nodes), so the server can
        // load it unattended.
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                                    " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
                                    " -keyout '"
            + (s_certificateDirectory / "key.pem").string()
            + "'"
              " -out '"
            + (s_certificateDirectory / "cert.pem").string()
            + "'"
              " >/dev/null 2>&1";
        // Only noted here; each test asserts it, so a machine without a working openssl gives a
        // clear message there.
        s_certificateMade = std::system(command.c_str()) == 0;
    }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(s_certificateDirectory, ignored);
    }

    static std::string certificateFile() { return (s_certificateDirectory / "cert.pem").string(); }
    static std::string keyFile() { return (s_certificateDirectory / "key.pem").string(); }

    static inline fs::path s_certificateDirectory;
    static inline bool s_certificateMade = false;
};

TEST_F(HttpsDownloadTest, SelfSignedCertificateIsRefusedUnlessTrusted)
{
    ASSERT_TRUE(s_certificateMade) << "openssl could not make a certificate";
    LoopbackServer https(certificateFile(), keyFile());
    https.setPage("/secure.html", "secure page", "text/plain");
    https.start();
    writeFile("secure.html", kOldBytes);

    // The system's authorities do not know the certificate.
    EXPECT_EQ(download(https.url("/secure.html"), "secure.html"), curlFailure(CURLE_PEER_FAILED_VERIFICATION));
    EXPECT_EQ(readFile("secure.html"), kOldBytes);
    EXPECT_EQ(entries(), std::vector<std::string>{"secure.html"});

    // The same server and address, with the certificate trusted.
    CurlDownloadOptions trusting = quickOptions();
    // A self-signed certificate is its own authority, so naming it as the CA file is enough to
    // accept it. The verification itself stays on, and the address must still match 127.0.0.1.
    trusting.caFile = certificateFile();
    EXPECT_EQ(download(https.url("/secure.html"), "secure.html", trusting), kOk);
    EXPECT_EQ(readFile("secure.html"), "secure page");
    EXPECT_EQ(entries(), std::vector<std::string>{"secure.html"});
}

TEST_F(HttpsDownloadTest, RedirectFromHttpToHttpsIsFollowed)
{
    ASSERT_TRUE(s_certificateMade) << "openssl could not make a certificate";
    LoopbackServer https(certificateFile(), keyFile());
    https.setPage("/secure.html", "secure page", "text/plain");
    https.start();
    m_server.server().Get("/upgrade", [&](const httplib::Request &, httplib::Response &response) {
        // The address is built when the request comes in. Scheme and port both change with this
        // redirect, and the certificate is checked for the second server, hence the trusting
        // options below.
        response.set_redirect(https.url("/secure.html"));
    });
    m_server.start();

    CurlDownloadOptions trusting = quickOptions();
    trusting.caFile = certificateFile();
    EXPECT_EQ(download(m_server.url("/upgrade"), "secure.html", trusting), kOk);
    EXPECT_EQ(readFile("secure.html"), "secure page");
}

} // namespace
} // namespace linkgrab

// SPDX-License-Identifier: MIT
// A real HTTP server on 127.0.0.1, inside the test process.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace linkgrab::test {

/// Listens on 127.0.0.1 at a free port. Pages set with setPage() are served
/// at any time; custom routes go on server() before start(), and take
/// precedence over the pages.
class LoopbackServer {
public:
    LoopbackServer();
    /// An HTTPS server with the given PEM certificate and private key files.
    LoopbackServer(const std::string &certificateFile, const std::string &privateKeyFile);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    httplib::Server &server() { return *m_server; }
    /// Starts serving; the pages and routes set so far are answered from now on.
    void start();
    void stop();

    /// Serves `body` at `path` with the given content type and status.
    void setPage(const std::string &path, std::string body, std::string contentType = "text/html", int status = 200);

    int port() const { return m_port; }
    /// "http://127.0.0.1:PORT" (or "https://...") followed by `path`.
    std::string url(const std::string &path = "") const;
    /// How many requests have reached the server.
    int requestCount() const;

private:
    void setUp();

    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme = "http";
    int m_port = 0;
    bool m_routed = false;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    struct Page {
        std::string body;
        std::string contentType;
        int status;
    };
    std::map<std::string, Page> m_pages;
    int m_requests = 0;
};

/// Makes `response` a text/html body that trickles in: "ab" every 50 ms, in
/// chunks of unknown total size, ending by itself after 20 s.
void setTricklingBody(httplib::Response &response);

/// Makes `response` a text/html body of `size` bytes, announced by its
/// Content-Length, that trickles in: `piece` every 50 ms. What has not come
/// after 20 s never comes: the answer then breaks off short.
void setTricklingBody(httplib::Response &response, std::size_t size, std::string piece);

} // namespace linkgrab::test

// SPDX-License-Identifier: MIT
// A real HTTP server on 127.0.0.1, inside the test process.
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace linkgrab::test {

/// Listens on 127.0.0.1 at a free port. Pages set with setPage() are served
/// at any time; custom routes go on server() before start().
class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    httplib::Server &server() { return m_server; }
    /// Starts serving; the pages and routes set so far are answered from now on.
    void start();
    void stop();

    /// Serves `body` at `path` with status 200 and the given content type.
    void setPage(const std::string &path, std::string body, std::string contentType = "text/html");

    int port() const { return m_port; }
    /// "http://127.0.0.1:PORT" followed by `path`.
    std::string url(const std::string &path = "") const;
    /// How many requests have reached the server.
    int requestCount() const;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, std::pair<std::string, std::string>> m_pages;
    int m_requests = 0;
};

} // namespace linkgrab::test

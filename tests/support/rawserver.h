// SPDX-License-Identifier: MIT
// Bare sockets on 127.0.0.1, for what the loopback server's library will not
// do: requests it refuses, answers it will not give, a server that never answers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace linkgrab::test {

/// A socket listening on a free port of 127.0.0.1 that accepts nothing itself:
/// connections complete in the kernel's backlog and then hear nothing. Closed
/// with the object, after which its port refuses connections.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    int fd() const { return m_fd; }
    int port() const { return m_port; }
    /// "http://127.0.0.1:PORT" followed by `path`.
    std::string url(const std::string &path = "") const;

private:
    int m_fd = -1;
    int m_port = 0;
};

/// A bare HTTP server on 127.0.0.1: a thread accepts one connection after the
/// other and hands each to `serve`, which answers it and closes the socket. A
/// client that stops sending is given up after 10 s. The destructor stops
/// accepting and waits for the connection being served.
class RawLoopbackServer {
public:
    explicit RawLoopbackServer(std::function<void(int client)> serve);
    ~RawLoopbackServer();
    RawLoopbackServer(const RawLoopbackServer &) = delete;
    RawLoopbackServer &operator=(const RawLoopbackServer &) = delete;

    int port() const { return m_listener.port(); }
    std::string url(const std::string &path = "") const { return m_listener.url(path); }

private:
    LoopbackListener m_listener;
    std::function<void(int)> m_serve;
    std::thread m_thread;
};

/// What `client` sends up to the end of a request's head ("\r\n\r\n"), or up to
/// the point where it stops sending or `limit` bytes have come.
std::string readRequestHead(int client, std::size_t limit = std::size_t{64} << 20);

/// Sends `bytes` whole, unless the connection fails first.
void sendAll(int client, std::string_view bytes);

} // namespace linkgrab::test

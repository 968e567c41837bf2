// SPDX-License-Identifier: MIT
#include "rawserver.h"

#include <stdexcept>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace linkgrab::test {

// Opens a TCP socket on a port the kernel picks and, for RawLoopbackServer, runs a thread that
// passes accepted connections one by one to a callback. The callback works on the bare socket, for
// which readRequestHead() and sendAll() do the looping over partial reads and writes.
LoopbackListener::LoopbackListener()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address is bound with port 0; getsockname() puts the port the kernel chose in its place,
    // for m_port to read.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_fd, 8) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // A constructor that throws gets no destructor call, so the socket is closed here.
        if (m_fd >= 0)
            ::close(m_fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener()
{
    ::close(m_fd);
}

std::string LoopbackListener::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

RawLoopbackServer::RawLoopbackServer(std::function<void(int client)> serve)
    : m_serve(std::move(serve))
{
    m_thread = std::thread([this] {
        for (;;) {
            const int client = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            const timeval timeout{10, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            m_serve(client);
        }
    });
}

RawLoopbackServer::~RawLoopbackServer()
{
    ::shutdown(m_listener.fd(), SHUT_RDWR); // wakes accept()
    // The thread uses m_listener and m_serve, so it has to end before they are destroyed.
    m_thread.join();
}

std::string readRequestHead(int client, std::size_t limit)
{
    std::string request;
    std::vector<char> buffer(1 << 16);
    // The limit is tested between reads, so the result can pass it: with a limit of 10, a first
    // read of 100 bytes is returned whole.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < limit) {
        const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        request.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return request;
}

void sendAll(int client, std::string_view bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL makes a closed peer an error return; SIGPIPE would end the test process.
        const ssize_t put = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0)
            return;
        sent += static_cast<std::size_t>(put);
    }
}

} // namespace linkgrab::test

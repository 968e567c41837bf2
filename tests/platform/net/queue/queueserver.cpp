// SPDX-License-Identifier: MIT
// The download queue tests' HTTP server.
#include "tests/platform/net/queue/queueserver.h"

#include <algorithm>
#include <cctype>
#include <random>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace linkgrab::test {

namespace {

// Answers HTTP requests with whatever the test's handler returns. One thread accepts connections
// and starts a thread for each, which reads a request, logs it, calls the handler and sends the
// reply, until the connection ends. m_mutex guards the log, the counters, the open sockets and the
// stop flag, and is not held while the handler runs, so a handler called from several connections
// must guard its own state. The destructor wakes the blocked threads before it joins them.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

std::string trim(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t\r");
    // For a lone "\r", first is 0 and last is npos, so the length wraps round to 0 and the result
    // is empty.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool sendBytes(int client, const char *data, std::size_t size)
{
    for (std::size_t sent = 0; sent < size;) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone into an error return, where SIGPIPE would end the test process.
        const ssize_t put = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

QueueReply fileReply(const QueueRequestSeen &request, const std::string &content, const std::string &etag, bool ranges,
                     const std::string &contentType)
{
    QueueReply reply;
    reply.headers.emplace_back("Content-Type", contentType);
    if (!etag.empty())
        reply.headers.emplace_back("ETag", etag);
    if (ranges)
        reply.headers.emplace_back("Accept-Ranges", "bytes");
    const std::string range = request.header("range");
    const std::string ifRange = request.header("if-range");
    // Only open-ended ranges count: "bytes=0-99" does not end in a dash and gets the whole body
    // with 200. The prefix test comes first because back() needs a string that is not empty.
    if (ranges && range.rfind("bytes=", 0) == 0 && range.back() == '-' && (ifRange.empty() || ifRange == etag)) {
        const std::size_t start = std::stoull(range.substr(6));
        // A start equal to the size is already past the last byte, so a client holding the whole
        // file gets 416.
        if (start >= content.size()) {
            reply.status = 416;
            reply.phrase = "Range Not Satisfiable";
            reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(content.size()));
            return reply;
        }
        reply.status = 206;
        reply.phrase = "Partial Content";
        // With 10 bytes of content and a start of 4 this is "bytes 4-9/10", and the body is the
        // last 6 bytes.
        reply.headers.emplace_back("Content-Range",
                                   "bytes " + std::to_string(start) + "-" + std::to_string(content.size() - 1) + "/"
                                       + std::to_string(content.size()));
        reply.body = content.substr(start);
        return reply;
    }
    reply.body = content;
    return reply;
}

QueueTestServer::QueueTestServer(Handler handler)
    : m_handler(std::move(handler))
{
    // The thread is started here and not in the initializer list, since it uses the mutex and the
    // vectors, which are declared after m_acceptor and would not be built yet.
    m_acceptor = std::thread([this] {
        for (;;) {
            const int client = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            const std::lock_guard lock(m_mutex);
            // A connection accepted while the destructor runs would miss its shutdown loop, and
            // its thread could then block the join for good.
            if (m_stopping) {
                ::close(client);
                return;
            }
            ++m_connections;
            m_clients.push_back(client);
            m_threads.emplace_back([this, client] { serve(client); });
        }
    });
}

QueueTestServer::~QueueTestServer()
{
    {
        // The lock covers only this block: the connection threads need it to finish, so holding it
        // through the joins would deadlock. The sockets are shut down, not closed, because each is
        // closed by its own thread.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const int client : m_clients)
            ::shutdown(client, SHUT_RDWR);
    }
    ::shutdown(m_listener.fd(), SHUT_RDWR);
    // The acceptor goes first, since it alone adds to m_threads; after this join the vector can be
    // walked without the lock.
    m_acceptor.join();
    for (std::thread &thread : m_threads)
        thread.join();
}

std::vector<QueueRequestSeen> QueueTestServer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

int QueueTestServer::connections() const
{
    const std::lock_guard lock(m_mutex);
    return m_connections;
}

int QueueTestServer::mostAtOnce() const
{
    const std::lock_guard lock(m_mutex);
    return m_mostAnswering;
}

void QueueTestServer::serve(int client)
{
    // The buffer outlives a single request, so bytes received beyond one header block start the
    // next. Request bodies are not read, so only requests without one fit.
    std::string buffer;
    char chunk[1 << 14];
    for (;;) {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
            if (got <= 0) {
                closeClient(client);
                return;
            }
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        const std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        QueueRequestSeen request;
        request.time = std::chrono::system_clock::now();
        std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const std::size_t space = first.find(' ');
        const std::size_t second = first.find(' ', space + 1);
        request.method = first.substr(0, space);
        // For "GET /7.bin HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters
        // from 4 on.
        request.path = first.substr(space + 1, second - space - 1);
        // lineEnd stands on the line break before the next header. The head was cut before the
        // blank line, so the last header has no break after it and ends the loop. A repeated name
        // keeps its last value.
        while (lineEnd != std::string::npos) {
            const std::size_t next = head.find("\r\n", lineEnd + 2);
            const std::string line =
                head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos)
                request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
            lineEnd = next;
        }
        {
            const std::lock_guard lock(m_mutex);
            // Logged before the answer, so a request whose reply is cut still shows up.
            m_requests.push_back(request);
            m_mostAnswering = std::max(m_mostAnswering, ++m_answering);
        }
        const QueueReply reply = m_handler(request);
        const bool answered = sendReply(client, reply);
        {
            const std::lock_guard lock(m_mutex);
            --m_answering;
        }
        if (!answered)
            break;
    }
    closeClient(client);
}

bool QueueTestServer::sendReply(int client, const QueueReply &reply)
{
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.phrase + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    // The full size is announced even when cutAt sends less, which is how the client can tell that
    // the body is short.
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
    if (!sendBytes(client, out.data(), out.size()))
        return false;
    const std::size_t limit = std::min(reply.cutAt.value_or(reply.body.size()), reply.body.size());
    bool fine = true;
    for (std::size_t sent = 0; fine && sent < limit;) {
        const std::size_t piece = std::min(reply.piece, limit - sent);
        fine = sendBytes(client, reply.body.data() + sent, piece);
        sent += piece;
        // The pause is taken in steps, so a stopping server need not wait it out.
        for (int waited = 0; fine && sent < limit && waited < reply.pauseMs; waited += 10) {
            // A pause of 25 ms is slept as 10, 10 and 5. The lock is taken after each sleep, so
            // other connections are not held up.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, reply.pauseMs - waited)));
            const std::lock_guard lock(m_mutex);
            fine = !m_stopping;
        }
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                fine = false;
        }
    }
    if (!fine || reply.cutAt) {
        // A reset, not a clean close: the client sees the connection cut.
        const linger hard{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        // The reset happens when serve, told false, closes the socket: lingering for zero seconds
        // makes close drop the connection.
        return false;
    }
    return true;
}

void QueueTestServer::closeClient(int client)
{
    const std::lock_guard lock(m_mutex);
    // Removal and close share one lock. Otherwise the destructor could shut down a number that the
    // system had already given to another socket.
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
    ::close(client);
}

std::string patternBody(std::size_t size, unsigned seed)
{
    std::string body(size, '\0');
    std::mt19937 random(seed);
    // Each random value fills 4 bytes, lowest first. With a size of 6 the second value gives only
    // 2. The standard fixes the output of mt19937, so a seed gives the same body everywhere.
    for (std::size_t i = 0; i < size; i += 4) {
        const auto value = static_cast<std::uint32_t>(random());
        for (std::size_t j = 0; j < 4 && i + j < size; ++j)
            body[i + j] = static_cast<char>(value >> (8 * j));
    }
    return body;
}

} // namespace linkgrab::test

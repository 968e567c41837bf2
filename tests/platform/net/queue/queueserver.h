// SPDX-License-Identifier: MIT
// A threaded HTTP/1.1 server on 127.0.0.1 for the download queue's tests: every
// answer is the test's to shape (ranges honoured or not, bodies cut, statuses
// with Retry-After, bodies that trickle), and every request is logged with its time.
#pragma once

#include "tests/support/rawserver.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace linkgrab::test {

struct QueueRequestSeen {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; ///< names in lower case
    std::chrono::system_clock::time_point time;

    std::string header(const std::string &name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

struct QueueReply {
    int status = 200;
    std::string phrase = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// Send this many bytes of the body and then reset the connection.
    std::optional<std::size_t> cutAt;
    /// Send the body in pieces of this size with this pause between them.
    std::size_t piece = 1 << 16;
    int pauseMs = 0;
};

/// The answer for a file of `content` under `etag`: a Range "bytes=N-" is
/// honoured with 206 when `ranges` is true and any If-Range matches the ETag;
/// otherwise the whole body comes with 200.
QueueReply fileReply(const QueueRequestSeen &request, const std::string &content, const std::string &etag,
                     bool ranges = true, const std::string &contentType = "application/octet-stream");

class QueueTestServer {
public:
    using Handler = std::function<QueueReply(const QueueRequestSeen &)>;
    explicit QueueTestServer(Handler handler);
    /// Stops accepting, resets the connections open and waits for their threads.
    ~QueueTestServer();
    QueueTestServer(const QueueTestServer &) = delete;
    QueueTestServer &operator=(const QueueTestServer &) = delete;

    std::string url(const std::string &path) const { return m_listener.url(path); }
    int port() const { return m_listener.port(); }
    /// Every request so far, in the order they came.
    std::vector<QueueRequestSeen> requests() const;
    /// How many connections were accepted.
    int connections() const;
    /// The most requests that were being answered at once.
    int mostAtOnce() const;

private:
    void serve(int client);
    void closeClient(int client);
    /// False when the connection is to end (cut, failed or stopping).
    bool sendReply(int client, const QueueReply &reply);

    LoopbackListener m_listener;
    Handler m_handler;
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    std::vector<int> m_clients;
    std::vector<QueueRequestSeen> m_requests;
    int m_connections = 0;
    int m_answering = 0;
    int m_mostAnswering = 0;
    bool m_stopping = false;
};

/// `size` bytes of a pattern that differs with `seed`.
std::string patternBody(std::size_t size, unsigned seed);

} // namespace linkgrab::test

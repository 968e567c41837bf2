// SPDX-License-Identifier: MIT
#include "loopbackserver.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace linkgrab::test {

// Runs an httplib server on a thread of its own and answers GET requests from a table of pages.
// Both constructors bind the port, so url() and port() hold before start() launches the thread,
// and stop() or the destructor ends it. The page table and the request count are shared between
// the test's thread and httplib's, and m_mutex guards both.
LoopbackServer::LoopbackServer()
    : m_server(std::make_unique<httplib::Server>())
{
    setUp();
}

LoopbackServer::LoopbackServer(const std::string &certificateFile, const std::string &privateKeyFile)
    : m_server(std::make_unique<httplib::SSLServer>(certificateFile.c_str(), privateKeyFile.c_str()))
    , m_scheme("https")
{
    // Tested before setUp(), so a bad certificate or key gets its own message and not the one
    // about the port.
    if (!m_server->is_valid())
        throw std::runtime_error("cannot load the certificate or key of the HTTPS server");
    setUp();
}

void LoopbackServer::setUp()
{
    // A keep-alive wait of 0 closes a new connection whose request has not arrived
    // at the first look, which a loaded machine makes happen; one second is enough
    // and still lets stop() return soon.
    m_server->set_keep_alive_timeout(1);
    m_server->set_logger([this](const httplib::Request &, const httplib::Response &) {
        std::lock_guard lock(m_mutex);
        ++m_requests;
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

void LoopbackServer::start()
{
    if (m_thread.joinable())
        return;
    // The pages' catch-all route goes last: httplib takes the first route that matches.
    if (!m_routed) {
        // Set once, so that another start() does not add the route a second time.
        m_routed = true;
        m_server->Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard lock(m_mutex);
            // httplib keeps the query out of request.path, so /p?x=1 finds the page set for /p.
            const auto page = m_pages.find(request.path);
            if (page == m_pages.end()) {
                response.status = 404;
                response.set_content("not found", "text/plain");
                return;
            }
            response.status = page->second.status;
            response.set_content(page->second.body, page->second.contentType.c_str());
        });
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // httplib's stop() does nothing to a server that is not running yet; without this wait, a
    // stop() straight after start() could leave the join waiting for good.
    while (!m_server->is_running())
        std::this_thread::yield();
}

void LoopbackServer::stop()
{
    if (!m_thread.joinable())
        return;
    m_server->stop();
    m_thread.join();
}

void LoopbackServer::setPage(const std::string &path, std::string body, std::string contentType, int status)
{
    std::lock_guard lock(m_mutex);
    m_pages[path] = {std::move(body), std::move(contentType), status};
}

std::string LoopbackServer::url(const std::string &path) const
{
    return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

int LoopbackServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void setTricklingBody(httplib::Response &response)
{
    // Captured by value below, because httplib calls the provider after the route's handler has
    // returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    response.set_chunked_content_provider("text/html", [deadline](std::size_t, httplib::DataSink &sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (std::chrono::steady_clock::now() > deadline) {
            sink.done();
            return true;
        }
        return sink.write("ab", 2);
    });
}

void setTricklingBody(httplib::Response &response, std::size_t size, std::string piece)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    response.set_content_provider(
        size, "text/html",
        [deadline, piece = std::move(piece)](std::size_t, std::size_t length, httplib::DataSink &sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // `length` is what is still owed, so the last piece is cut to fit: a size of 10 with a
            // piece of 4 goes out as 4, 4 and 2 bytes. False, after the deadline or a failed
            // write, ends the answer.
            return std::chrono::steady_clock::now() < deadline
                && sink.write(piece.data(), std::min(piece.size(), length));
        });
}

} // namespace linkgrab::test

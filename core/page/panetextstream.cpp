// SPDX-License-Identifier: MIT
#include "core/page/panetextstream.h"

#include "core/page/pagetext.h"
#include "core/page/panetextbuilder.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace linkgrab {

namespace {

// A stream reserves room for a text of at most twice this size; a longer one grows.
constexpr std::size_t kLargestStreamReserve = std::size_t(1) << 30;
// A stream's reader is handed the text each time this much more of it is made.
constexpr std::size_t kFollowStep = std::size_t(256) << 10;

} // namespace

/// The reader's side of following: a thread that waits for notices and then
/// hands the reader the text made so far, while holding `reading`, which the
/// writer takes before the text moves or goes.
struct PaneTextStream::Following {
    explicit Following(std::function<void(TextView)> textReader)
        : reader(std::move(textReader))
    {
    }

    void run()
    {
        std::uint32_t seen = 0;
        std::size_t handed = 0;
        for (;;) {
            notices.wait(seen, std::memory_order_acquire);
            seen = notices.load(std::memory_order_acquire);
            const std::lock_guard<std::mutex> held(reading);
            if (ended)
                return;
            const std::size_t made = size.load(std::memory_order_acquire);
            if (made > handed) {
                reader(TextView(data.load(std::memory_order_relaxed), made));
                handed = made;
            }
        }
    }

    void notice()
    {
        notices.fetch_add(1, std::memory_order_release);
        notices.notify_one();
    }

    void end()
    {
        {
            const std::lock_guard<std::mutex> held(reading);
            ended = true;
        }
        notice();
    }

    std::function<void(TextView)> reader;
    std::mutex reading;
    bool ended = false; // under `reading`
    std::atomic<const char *> data{nullptr};
    std::atomic<std::size_t> size{0};
    std::atomic<std::uint32_t> notices{0};
    std::size_t noticedAt = 0; // the writer's: the size at the last notice
    std::thread thread;
};

PaneTextStream::PaneTextStream(std::size_t limit, PageEncoding encoding)
    : m_limit(limit)
    , m_encoding(encoding)
{
}

PaneTextStream::~PaneTextStream()
{
    stopFollowing();
}

void PaneTextStream::follow(std::function<void(TextView)> reader)
{
    if (m_following || m_gaveUp)
        return;
    auto following = std::make_unique<Following>(std::move(reader));
    try {
        following->thread = std::thread([state = following.get()] { state->run(); });
    } catch (const std::system_error &) {
        return; // no thread to be had: nothing is followed
    }
    m_following = std::move(following);
    m_followed = true;
}

void PaneTextStream::stopFollowing()
{
    if (!m_following)
        return;
    m_following->end();
    m_following->thread.join();
    m_following.reset();
    m_followed = false;
}

void PaneTextStream::publish()
{
    const TextView made = m_builder->textSoFar();
    Following &following = *m_following;
    following.data.store(made.data(), std::memory_order_relaxed);
    following.size.store(made.size(), std::memory_order_release);
    if (made.size() - following.noticedAt >= kFollowStep) {
        following.noticedAt = made.size();
        following.notice();
    }
}

void PaneTextStream::endFollowing()
{
    if (m_followed) {
        m_following->end();
        m_followed = false;
    }
}

void PaneTextStream::append(TextView bytes) noexcept
{
    if (m_gaveUp || bytes.empty())
        return;
    try {
        if (!m_builder) {
            // A file that may begin with FF FE is left to the reader, which
            // tells UTF-16LE. The size is not known yet: the text's room is
            // reserved for the longest one wanted (up to a bound), and
            // untouched room costs nothing.
            if (static_cast<unsigned char>(bytes.front()) == 0xFF) {
                m_gaveUp = true;
                return;
            }
            m_builder =
                std::make_unique<PaneTextBuilder>(std::min(m_limit / 2, kLargestStreamReserve), m_limit, m_encoding);
        }
        if (m_followed && !m_builder->hasRoomFor(bytes.size()))
            endFollowing(); // before the text may move
        m_received += bytes.size();
        if (!m_builder->append(bytes))
            m_gaveUp = true;
        else if (m_followed)
            publish();
    } catch (...) {
        m_gaveUp = true;
    }
    if (m_gaveUp) {
        endFollowing();
        m_builder.reset();
    }
}

std::optional<PaneText> PaneTextStream::take(std::size_t fileSize)
{
    stopFollowing();
    if (m_gaveUp || !m_builder || m_received != fileSize)
        return std::nullopt;
    PaneText pane = m_builder->finish();
    m_builder.reset();
    m_taken = true;
    return pane;
}

} // namespace linkgrab

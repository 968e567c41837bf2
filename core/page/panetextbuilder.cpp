// SPDX-License-Identifier: MIT
#include "core/page/panetextbuilder.h"

#include "core/support/scratch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace linkgrab {

namespace {

// The file is taken this many bytes at a time; what they become (at most
// twice as many) is written to a staging buffer near the core first.
constexpr std::size_t kPiece = std::size_t(64) << 10;
// A block store may write this far past the end of what was converted.
constexpr std::size_t kSlack = 32;
// A stream reserves room for a text of at most twice this size; a longer one grows.
constexpr std::size_t kLargestStreamReserve = std::size_t(1) << 30;
// A stream's reader is handed the text each time this much more of it is made.
constexpr std::size_t kFollowStep = std::size_t(256) << 10;

} // namespace

Text pageTextFromFile(std::string fileBytes, PageEncoding encoding)
{
    if (isMarkedPageFile(fileBytes, fileBytes.size()))
        return fromUtf16le(encoding, std::string_view(fileBytes).substr(2));
    std::replace(fileBytes.begin(), fileBytes.end(), '\0', ' ');
    return fileBytes;
}

bool isMarkedPageFile(TextView head, std::size_t fileSize)
{
    return fileSize > 2 && head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF
        && static_cast<unsigned char>(head[1]) == 0xFE;
}

Text paneText(TextView text, PageEncoding encoding)
{
    text = text.substr(0, text.find('\0'));
    Text result;
    result.reserve(text.size() + text.size() / 64);
    adviseHugePages(result.data(), result.capacity());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Copy up to the next line break byte in one go, stepping over double-byte characters.
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            end += charLength(encoding, text, end);
        end = std::min(end, text.size());
        result.append(text.substr(pos, end - pos));
        if (end == text.size())
            break;
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            pos = end + 2;
        else
            pos = end + 1;
        result.append("\r\n");
    }
    return result;
}

PaneTextBuilder::PaneTextBuilder(std::size_t fileSize, std::size_t limit, PageEncoding encoding)
    : m_limit(limit)
    , m_staging(new char[2 * kPiece + kSlack])
    , m_encoding(encoding)
{
    // Twice the file is the most its line breaks can make of it. What is
    // reserved and never written is never given memory.
    m_pane.text.reserve(fileSize > m_limit / 2 ? m_limit : 2 * fileSize);
    adviseHugePages(m_pane.text.data(), m_pane.text.capacity());
    // A file of N bytes has at most N + 1 lines. The room is only reserved:
    // what the line index does not fill is never given memory.
    m_pane.lines.startBuilding(fileSize <= (std::size_t(256) << 20) ? fileSize + 1 : fileSize / 8, encoding);
}

PaneTextBuilder::~PaneTextBuilder() = default;

bool PaneTextBuilder::startsCharacter(const char *out) const
{
    // Outside code page 932 no byte of a longer character is a CR or LF.
    if (m_encoding != PageEncoding::ShiftJis)
        return true;
    // A non-lead byte ends a character, so only the run of lead bytes just
    // before `out` counts: they pair up, and an odd run takes the byte at `out`.
    const char *const staging = m_staging.get();
    std::size_t run = 0;
    const char *at = out;
    while (at > staging && isLeadByte(static_cast<unsigned char>(at[-1]))) {
        ++run;
        --at;
    }
    if (at == staging) {
        const Text &text = m_pane.text;
        for (std::size_t i = text.size(); i > 0 && isLeadByte(static_cast<unsigned char>(text[i - 1])); --i)
            ++run;
    }
    return run % 2 == 0;
}

char *PaneTextBuilder::convert(const char *from, const char *end, char *out)
{
    const char *const staging = m_staging.get();
    const std::size_t base = m_pane.text.size();
    const char *in = from;
    if (m_afterCr && in < end) {
        m_afterCr = false;
        if (*in == '\n')
            ++in; // the LF of a CR LF the last piece ended in
    }
    while (in < end) {
#if defined(__SSE2__)
        // Blocks without a zero byte, CR or LF go as they are.
        const __m128i zero = _mm_setzero_si128();
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        while (end - in >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(block, zero),
                                                 _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), block);
            if (mask == 0) {
                in += 16;
                out += 16;
                continue;
            }
            if (mask == 0xFFFF && startsCharacter(out)) {
                // Sixteen lone LFs, or eight CR LF pairs: empty lines.
                const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
                const std::size_t at = base + static_cast<std::size_t>(out - staging);
                if (lfs == 0xFFFF) {
                    const __m128i crlf = _mm_set1_epi16(0x0A0D);
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), crlf);
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), crlf);
                    m_pane.lines.addLineStarts(at, 0xAAAAAAAAu);
                    in += 16;
                    out += 32;
                    continue;
                }
                if (lfs == 0xAAAA && _mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)) == 0x5555) {
                    m_pane.lines.addLineStarts(at, 0xAAAAu);
                    in += 16;
                    out += 16;
                    continue;
                }
            }
            if (mask != 0xFFFF) {
                // Short lines already ending in CR LF, within the block: each CR
                // has its LF right after it, each LF its CR right before it, and
                // no zero byte. In code page 932 only a block of ASCII from the
                // start of a character is sure to hold no second byte.
                const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
                const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
                if ((crs | lfs) == mask && lfs == ((crs << 1) & 0xFFFF) && (crs & 0x8000) == 0
                    && (m_encoding != PageEncoding::ShiftJis
                        || (_mm_movemask_epi8(block) == 0 && startsCharacter(out)))) {
                    const std::size_t at = base + static_cast<std::size_t>(out - staging);
                    m_pane.lines.addLineStarts(at, lfs);
                    in += 16;
                    out += 16;
                    continue;
                }
            }
            const int plain = __builtin_ctz(mask);
            in += plain;
            out += plain;
            break;
        }
        if (in == end)
            break;
#endif
        const char byte = *in;
        if (byte == '\0') {
            *out++ = ' ';
            ++in;
            continue;
        }
        if ((byte != '\r' && byte != '\n') || !startsCharacter(out)) {
            *out++ = byte; // a plain byte, or the second byte of a double-byte character
            ++in;
            continue;
        }
        *out++ = '\r';
        *out++ = '\n';
        ++in;
        if (byte == '\r') {
            if (in == end)
                m_afterCr = true;
            else if (*in == '\n')
                ++in;
        }
        m_pane.lines.addLineStart(base + static_cast<std::size_t>(out - staging));
    }
    return out;
}

bool PaneTextBuilder::append(TextView bytes)
{
    if (m_tooLong)
        return false;
    const char *in = bytes.data();
    const char *const end = in + bytes.size();
    while (in < end) {
        const char *const pieceEnd = in + std::min<std::size_t>(kPiece, static_cast<std::size_t>(end - in));
        const char *const out = convert(in, pieceEnd, m_staging.get());
        const auto made = static_cast<std::size_t>(out - m_staging.get());
        if (made > m_limit - m_pane.text.size()) {
            m_tooLong = true;
            return false;
        }
        m_pane.text.append(m_staging.get(), made);
        in = pieceEnd;
    }
    return true;
}

PaneText PaneTextBuilder::finish()
{
    return std::move(m_pane);
}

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

bool isPaneText(TextView bytes)
{
    // Only the zero bytes, CR and LF change; a CR or LF that is the second
    // byte of a double-byte character stays, one that starts a character
    // stays only as CR LF.
    const char *const begin = bytes.data();
    const char *const end = begin + bytes.size();
    const char *in = begin;
    while (in < end) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        unsigned mask = 0;
        for (; end - in >= 16; in += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                _mm_cmpeq_epi8(block, zero), _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)))));
            if (mask != 0)
                break;
        }
        if (mask != 0)
            in += __builtin_ctz(mask);
#endif
        while (in < end && *in != '\0' && *in != '\r' && *in != '\n')
            ++in;
        if (in == end)
            return true;
        if (*in == '\0')
            return false;
        std::size_t leads = 0;
        for (const char *at = in; at > begin && isLeadByte(static_cast<unsigned char>(at[-1])); --at)
            ++leads;
        if (leads % 2 == 1) {
            ++in; // the second byte of a character
            continue;
        }
        if (*in == '\n' || end - in < 2 || in[1] != '\n')
            return false;
        in += 2;
    }
    return true;
}

std::optional<PaneText> paneTextFromFile(std::string fileBytes, std::size_t limit, PageEncoding encoding)
{
    if (isMarkedPageFile(fileBytes, fileBytes.size())) {
        const Text page = pageTextFromFile(std::move(fileBytes), encoding);
        if (page.size() > limit)
            return std::nullopt;
        PaneText pane{paneText(page, encoding), {}};
        if (pane.text.size() > limit)
            return std::nullopt;
        pane.lines.reset(pane.text, encoding);
        return pane;
    }
    if (fileBytes.size() > limit)
        return std::nullopt;
    PaneTextBuilder builder(fileBytes.size(), limit, encoding);
    if (!builder.append(fileBytes))
        return std::nullopt;
    return builder.finish();
}

} // namespace linkgrab

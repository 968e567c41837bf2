// SPDX-License-Identifier: MIT
#include "bodydecoder.h"

#include <cstring>
#include <strings.h>

namespace linkgrab::net {

namespace {

// In zlib's windowBits, 15 is the largest window and the added 32 makes inflate tell a gzip header
// from a zlib one by itself.
constexpr int kGzipOrZlib = 15 + 32;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

} // namespace

void BodyDecoder::setCoding(std::string_view value)
{
    const std::string_view coding = trimmed(value);
    const auto is = [&](const char *name) {
        // The length is compared first because a string_view need not end in a zero byte, and so
        // that a mere prefix such as "gz" does not match.
        return coding.size() == std::strlen(name) && strncasecmp(coding.data(), name, coding.size()) == 0;
    };
    if (coding.empty() || is("identity"))
        m_coding = Coding::Identity;
    else if (is("gzip") || is("x-gzip"))
        m_coding = Coding::Gzip;
    else if (is("deflate"))
        m_coding = Coding::Deflate;
    else
        m_coding = Coding::Unsupported;
}

bool BodyDecoder::open(const char *data, std::size_t size, std::string &first)
{
    // "deflate" is a zlib stream, but some servers send raw deflate: the
    // first two bytes tell, as browsers judge.
    if (m_coding == Coding::Deflate && m_pending.size() + size < 2) {
        // A lone first byte is kept here and feed() still reports success, since m_broken stays
        // false; the next piece is appended to it.
        m_pending.append(data, size);
        return false;
    }
    first = std::move(m_pending);
    m_pending.clear();
    first.append(data, size);
    int windowBits = kGzipOrZlib;
    if (m_coding == Coding::Deflate) {
        const auto cmf = static_cast<unsigned char>(first[0]);
        const auto flg = static_cast<unsigned char>(first[1]);
        // A zlib header has 8 in the low four bits of its first byte, and its two bytes, read as a
        // big-endian number, divide by 31: 0x78 0x9C gives 30876 = 31 * 996.
        const bool zlibHeader = (cmf & 0x0F) == 8 && (cmf * 256 + flg) % 31 == 0;
        // Negative window bits make zlib expect raw deflate, with no header or checksum.
        windowBits = zlibHeader ? 15 : -15;
    }
    if (inflateInit2(&m_stream, windowBits) != Z_OK) {
        m_broken = true;
        return false;
    }
    m_open = true;
    m_windowBits = windowBits;
    return true;
}

bool BodyDecoder::nextMember()
{
    // Another gzip member follows; anything else after the end is ignored.
    if (m_windowBits != kGzipOrZlib || *m_stream.next_in != 0x1f) {
        // m_atStreamEnd stays set, so bytes of later pieces end up here too unless a gzip member
        // starts.
        m_stream.avail_in = 0;
        return false;
    }
    // The reset leaves next_in and avail_in alone, so inflating goes on at the new member's first
    // byte; isComplete() is false again until that member ends.
    inflateReset(&m_stream);
    m_atStreamEnd = false;
    return true;
}

bool BodyDecoder::isComplete() const
{
    if (m_broken)
        return false;
    if (m_coding == Coding::Identity)
        return true;
    if (m_coding == Coding::Unsupported)
        return !m_started;
    // Not opened means that no bytes came, which is whole, or that a single deflate byte is still
    // held back, which is a cut-off body.
    if (!m_open)
        return m_pending.empty();
    return m_atStreamEnd;
}

void BodyDecoder::end()
{
    if (m_open)
        inflateEnd(&m_stream);
    m_open = false;
}

} // namespace linkgrab::net

// SPDX-License-Identifier: MIT
#include "core/page/panetextbuilder.h"

#include "core/support/scratch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

} // namespace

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

#if defined(__SSE2__)
bool PaneTextBuilder::takeLineBlock(const char *&in, char *&out, unsigned special, std::size_t base)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const std::size_t at = base + static_cast<std::size_t>(out - m_staging.get());
    if (special == 0xFFFF) {
        if (!startsCharacter(out))
            return false;
        // Sixteen lone LFs, or eight CR LF pairs: empty lines.
        const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
        if (lfs == 0xFFFF) {
            const __m128i crlf = _mm_set1_epi16(0x0A0D);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), crlf);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), crlf);
            m_pane.lines.addLineStarts(at, 0xAAAAAAAAu);
            in += 16;
            out += 32;
            return true;
        }
        if (lfs == 0xAAAA && _mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)) == 0x5555) {
            m_pane.lines.addLineStarts(at, 0xAAAAu);
            in += 16;
            out += 16;
            return true;
        }
        return false;
    }
    // Short lines already ending in CR LF, within the block: each CR has its
    // LF right after it, each LF its CR right before it, and no zero byte. In
    // code page 932 only a block of ASCII from the start of a character is
    // sure to hold no second byte.
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
    const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
    if ((crs | lfs) == special && lfs == ((crs << 1) & 0xFFFF) && (crs & 0x8000) == 0
        && (m_encoding != PageEncoding::ShiftJis || (_mm_movemask_epi8(block) == 0 && startsCharacter(out)))) {
        m_pane.lines.addLineStarts(at, lfs);
        in += 16;
        out += 16;
        return true;
    }
    return false;
}

void PaneTextBuilder::copyBlocks(const char *&in, const char *end, char *&out, std::size_t base)
{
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
        if (takeLineBlock(in, out, mask, base))
            continue;
        const int plain = __builtin_ctz(mask);
        in += plain;
        out += plain;
        return;
    }
}
#endif

void PaneTextBuilder::takeByte(const char *&in, const char *end, char *&out, std::size_t base)
{
    const char byte = *in;
    if (byte == '\0') {
        *out++ = ' ';
        ++in;
        return;
    }
    if ((byte != '\r' && byte != '\n') || !startsCharacter(out)) {
        *out++ = byte; // a plain byte, or the second byte of a double-byte character
        ++in;
        return;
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
    m_pane.lines.addLineStart(base + static_cast<std::size_t>(out - m_staging.get()));
}

char *PaneTextBuilder::convert(const char *from, const char *end, char *out)
{
    const std::size_t base = m_pane.text.size();
    const char *in = from;
    if (m_afterCr && in < end) {
        m_afterCr = false;
        if (*in == '\n')
            ++in; // the LF of a CR LF the last piece ended in
    }
    while (in < end) {
#if defined(__SSE2__)
        // Blocks without a zero byte, CR or LF go as they are, and blocks of
        // short lines whole; the rest a byte at a time.
        copyBlocks(in, end, out, base);
        if (in == end)
            break;
#endif
        takeByte(in, end, out, base);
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

} // namespace linkgrab

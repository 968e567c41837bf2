// SPDX-License-Identifier: MIT
#include "extralinks.h"

#include "core/support/sidebyside.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace linkgrab {

void ExtraLinks::add(std::size_t position, TextView value)
{
    if (value.size() >= kInSource)
        throw std::length_error("an address of 4 GiB or more");
    if (value.data() == m_source.data() + position && position + value.size() <= m_source.size()) {
        m_entries.push_back({position, static_cast<std::uint32_t>(value.size()), kInSource});
        return;
    }
    if (m_bytes.size() + value.size() >= kInSource)
        throw std::length_error("second-pass addresses of 4 GiB or more");
    m_entries.push_back(
        {position, static_cast<std::uint32_t>(value.size()), static_cast<std::uint32_t>(m_bytes.size())});
    m_bytes.append(value);
}

void ExtraLinks::append(ExtraLinks &&other)
{
    if (m_next)
        m_next->append(std::move(other));
    else
        m_next = std::make_unique<ExtraLinks>(std::move(other));
}

namespace {

/// HTML's and CSS's white space: blank, tab, LF, FF, CR.
inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

inline bool isNewline(char c)
{
    return c == '\n' || c == '\r' || c == '\f';
}

inline bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

inline unsigned hexValue(char c)
{
    return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

/// A byte that may continue a CSS name: a letter, a digit, "-", "_" or any non-ASCII byte.
inline bool isNameByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') || byte == '-'
        || byte == '_';
}

/// True when `lower` (lower case) stands at `pos` of `text`, in any ASCII letter case.
inline bool standsAt(TextView text, std::size_t pos, std::string_view lower)
{
    if (pos > text.size() || text.size() - pos < lower.size())
        return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        const auto folded = byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte | 0x20) : byte;
        if (folded != static_cast<unsigned char>(lower[i]))
            return false;
    }
    return true;
}

/// Appends the character `code` to `out`: ASCII as it is, any other in
/// `encoding`, or as percent-encoded UTF-8 where the encoding lacks it.
void appendCodePoint(Text &out, char32_t code, PageEncoding encoding)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
        return;
    }
    char utf8[4];
    std::size_t length = 0;
    const auto put = [&](std::uint32_t byte) { utf8[length++] = static_cast<char>(byte); };
    const auto value = static_cast<std::uint32_t>(code);
    if (value < 0x800) {
        put(0xC0 | (value >> 6));
    } else if (value < 0x10000) {
        put(0xE0 | (value >> 12));
        put(0x80 | ((value >> 6) & 0x3F));
    } else {
        put(0xF0 | (value >> 18));
        put(0x80 | ((value >> 12) & 0x3F));
        put(0x80 | ((value >> 6) & 0x3F));
    }
    put(0x80 | (value & 0x3F));
    const std::string_view asUtf8(utf8, length);
    const Text inPage = encoding == PageEncoding::Utf8 ? Text(asUtf8) : fromUtf8(encoding, asUtf8);
    if (inPage.find('?') == Text::npos) {
        out += inPage;
        return;
    }
    static const char kHex[] = "0123456789ABCDEF";
    for (const char byte : asUtf8) {
        const auto unsignedByte = static_cast<unsigned char>(byte);
        out.push_back('%');
        out.push_back(kHex[unsignedByte >> 4]);
        out.push_back(kHex[unsignedByte & 0xF]);
    }
}

/// Text with the character references of an attribute value undone, and for
/// each of its bytes the offset in the source of the byte it came from.
struct Unreferenced {
    Text text;
    std::vector<std::size_t> from;
};

/// The named references an address is likely to hold; any other stays as written.
struct NamedReference {
    std::string_view name;
    char value;
};
constexpr NamedReference kNamedReferences[] = {{"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''},
                                               {"lt;", '<'},  {"gt;", '>'},   {"comma;", ','}};

/// Undoes the reference at `pos` ("&" there) of `text`, appending what it
/// stands for to `out`; returns the offset after it, or `pos` when none stands there.
std::size_t undoReference(TextView text, std::size_t pos, Text &out, PageEncoding encoding)
{
    std::size_t i = pos + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] | 0x20) == 'x';
        if (hex)
            ++i;
        const std::size_t digits = i;
        std::uint32_t code = 0;
        while (i < text.size() && (hex ? isHexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9'))) {
            code = std::min<std::uint32_t>(0x110000, code * (hex ? 16 : 10) + hexValue(text[i]));
            ++i;
        }
        if (i == digits)
            return pos;
        if (i < text.size() && text[i] == ';')
            ++i;
        appendCodePoint(out, code, encoding);
        return i;
    }
    for (const NamedReference &reference : kNamedReferences) {
        if (standsAt(text, i, reference.name)) {
            out.push_back(reference.value);
            return i + reference.name.size();
        }
    }
    return pos;
}

/// `text` (lying at `base` in the source) with its character references undone.
Unreferenced unreferenced(TextView text, std::size_t base, PageEncoding encoding)
{
    Unreferenced result;
    result.text.reserve(text.size());
    result.from.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            const std::size_t before = result.text.size();
            const std::size_t after = undoReference(text, i, result.text, encoding);
            if (after != i) {
                result.from.insert(result.from.end(), result.text.size() - before, base + i);
                i = after;
                continue;
            }
        }
        result.text.push_back(text[i]);
        result.from.push_back(base + i);
        ++i;
    }
    result.from.push_back(base + text.size());
    return result;
}

/// The CSS of a style attribute or a <style> block, read for its addresses.
class CssReader {
public:
    /// `css` lies at `base` in the source, or where `from` says byte by byte (when given).
    CssReader(TextView css, std::size_t base, const std::size_t *from, PageEncoding encoding, ExtraLinks &out)
        : m_css(css)
        , m_base(base)
        , m_from(from)
        , m_encoding(encoding)
        , m_out(out)
    {
    }

    void read()
    {
        const std::size_t n = m_css.size();
        std::size_t i = 0;
        while (i < n) {
            const char c = m_css[i];
            if (c == '/' && i + 1 < n && m_css[i + 1] == '*') {
                const std::size_t end = m_css.find("*/", i + 2);
                i = end == TextView::npos ? n : end + 2;
            } else if (c == '"' || c == '\'') {
                i = readString(i).end;
            } else if (c == '\\') {
                i = i + 1 < n ? i + 1 + charLength(m_encoding, m_css, i + 1) : n;
            } else if ((c | 0x20) == 'u' && standsAt(m_css, i, "url(") && !(i > 0 && isNameByte(m_css[i - 1]))) {
                i = readUrl(i + 4);
            } else if (c == '@' && standsAt(m_css, i, "@import") && !(i + 7 < n && isNameByte(m_css[i + 7]))) {
                i = skipSpace(i + 7);
                if (i < n && (m_css[i] == '"' || m_css[i] == '\'')) {
                    const StringToken string = readString(i);
                    if (string.good && !m_value.empty())
                        emit(i + 1, m_stringEnd);
                    i = string.end;
                }
            } else {
                i += charLength(m_encoding, m_css, i);
            }
        }
    }

private:
    struct StringToken {
        std::size_t end;
        bool good;
    };

    /// Adds the value read from `start`: the CSS's own bytes from there when
    /// no escape was undone in it (`plainEnd` its end), else m_value.
    void emit(std::size_t start, std::size_t plainEnd)
    {
        if (m_plain)
            m_out.add(positionOf(start), m_css.substr(start, plainEnd - start));
        else
            m_out.add(positionOf(start), m_value);
    }

    std::size_t positionOf(std::size_t i) const { return m_from ? m_from[i] : m_base + i; }

    std::size_t skipSpace(std::size_t i) const
    {
        while (i < m_css.size() && isSpace(m_css[i]))
            ++i;
        return i;
    }

    /// The escape at `i` (a "\" with a character after it that is not a line
    /// break) undone into m_value; returns the offset after it.
    std::size_t readEscape(std::size_t i)
    {
        const std::size_t n = m_css.size();
        std::size_t j = i + 1;
        if (!isHexDigit(m_css[j])) {
            const std::size_t length = charLength(m_encoding, m_css, j);
            m_value.append(m_css.substr(j, length));
            return j + length;
        }
        std::uint32_t code = 0;
        for (std::size_t digits = 0; digits < 6 && j < n && isHexDigit(m_css[j]); ++digits, ++j)
            code = code * 16 + hexValue(m_css[j]);
        if (j + 1 < n && m_css[j] == '\r' && m_css[j + 1] == '\n')
            j += 2;
        else if (j < n && isSpace(m_css[j]))
            ++j;
        appendCodePoint(m_value, code, m_encoding);
        return j;
    }

    /// The string token whose quote is at `i`, its value in m_value. A line
    /// break ends it as a bad one; the end of the CSS ends it as a good one.
    StringToken readString(std::size_t i)
    {
        const std::size_t n = m_css.size();
        const char quote = m_css[i];
        m_value.clear();
        m_plain = true;
        std::size_t j = i + 1;
        while (j < n) {
            const char c = m_css[j];
            if (c == quote) {
                m_stringEnd = j;
                return {j + 1, true};
            }
            if (isNewline(c))
                return {j, false};
            if (c == '\\') {
                m_plain = false;
                if (j + 1 >= n) {
                    ++j;
                } else if (isNewline(m_css[j + 1])) {
                    j += m_css[j + 1] == '\r' && j + 2 < n && m_css[j + 2] == '\n' ? 3u : 2u;
                } else {
                    j = readEscape(j);
                }
                continue;
            }
            const std::size_t length = charLength(m_encoding, m_css, j);
            m_value.append(m_css.substr(j, length));
            j += length;
        }
        m_stringEnd = n;
        return {n, true};
    }

    /// What is left of a bad url() from `i` on: up to and past its ")".
    std::size_t skipBadUrl(std::size_t i) const
    {
        const std::size_t n = m_css.size();
        while (i < n) {
            if (m_css[i] == ')')
                return i + 1;
            i += m_css[i] == '\\' && i + 1 < n ? 1 + charLength(m_encoding, m_css, i + 1)
                                               : charLength(m_encoding, m_css, i);
        }
        return n;
    }

    /// The url() whose "(" ends before `i`; returns the offset after it.
    std::size_t readUrl(std::size_t i)
    {
        const std::size_t n = m_css.size();
        i = skipSpace(i);
        if (i < n && (m_css[i] == '"' || m_css[i] == '\'')) {
            const std::size_t start = i + 1;
            const StringToken string = readString(i);
            if (!string.good)
                return skipBadUrl(string.end);
            const std::size_t close = skipSpace(string.end);
            if (close < n && m_css[close] != ')')
                return skipBadUrl(close);
            if (!m_value.empty())
                emit(start, m_stringEnd);
            return std::min(n, close + 1);
        }
        const std::size_t start = i;
        m_value.clear();
        m_plain = true;
        std::size_t valueEnd = n;
        while (i < n) {
            const char c = m_css[i];
            const auto byte = static_cast<unsigned char>(c);
            if (c == ')') {
                valueEnd = i;
                break;
            }
            if (isSpace(c)) {
                valueEnd = i;
                i = skipSpace(i);
                if (i < n && m_css[i] != ')')
                    return skipBadUrl(i);
                break;
            }
            if (c == '"' || c == '\'' || c == '(' || (byte < 0x20 && c != '\t') || byte == 0x7F)
                return skipBadUrl(i);
            if (c == '\\') {
                if (i + 1 >= n || isNewline(m_css[i + 1]))
                    return skipBadUrl(i);
                m_plain = false;
                i = readEscape(i);
                continue;
            }
            const std::size_t length = charLength(m_encoding, m_css, i);
            m_value.append(m_css.substr(i, length));
            i += length;
        }
        if (!m_value.empty())
            emit(start, std::min(valueEnd, i));
        return std::min(n, i + 1);
    }

    TextView m_css;
    std::size_t m_base;
    const std::size_t *m_from;
    PageEncoding m_encoding;
    ExtraLinks &m_out;
    Text m_value;
    bool m_plain = true;         ///< no escape was undone in m_value
    std::size_t m_stringEnd = 0; ///< where the last string's value ends
};

/// The places of one pass: each anchor the sweep finds (an "s" that may
/// begin "srcset" or "style") is read here, wherever its value runs.
class Places {
public:
    Places(TextView source, PageEncoding encoding, ExtraLinks &out)
        : m_source(source)
        , m_encoding(encoding)
        , m_out(out)
    {
    }

    void at(std::size_t anchor)
    {
        if (standsAt(m_source, anchor, "srcset")) {
            if (const std::optional<Value> value = attributeValue(anchor + 6))
                srcset(*value);
        } else if (standsAt(m_source, anchor, "style")) {
            const char before = anchor > 0 ? m_source[anchor - 1] : ' ';
            if (before == '<')
                styleBlock(anchor + 5);
            else if (isSpace(before) || before == '"' || before == '\'' || before == '/')
                if (const std::optional<Value> value = attributeValue(anchor + 5))
                    css(*value);
        }
    }

private:
    struct Value {
        std::size_t begin;
        std::size_t end;
    };

    std::size_t skipSpace(std::size_t i) const
    {
        while (i < m_source.size() && isSpace(m_source[i]))
            ++i;
        return i;
    }

    /// The value of an attribute whose name ends at `i`: "=" after blanks,
    /// then blanks, then a quoted value (to its closing quote, or the end of
    /// the text) or a bare one (to a blank, ">" or a byte HTML does not allow
    /// in one: a quote, "<", "=", "`").
    std::optional<Value> attributeValue(std::size_t i) const
    {
        const std::size_t n = m_source.size();
        i = skipSpace(i);
        if (i >= n || m_source[i] != '=')
            return std::nullopt;
        i = skipSpace(i + 1);
        if (i >= n)
            return std::nullopt;
        const char quote = m_source[i];
        if (quote == '"' || quote == '\'') {
            const std::size_t close = m_source.find(quote, i + 1);
            return Value{i + 1, close == TextView::npos ? n : close};
        }
        std::size_t end = i;
        while (end < n && !isSpace(m_source[end]) && std::strchr(">\"'<=`", m_source[end]) == nullptr)
            ++end;
        return Value{i, end};
    }

    /// One address of a value, its references undone.
    void addAddress(std::size_t begin, std::size_t end)
    {
        const TextView raw = m_source.substr(begin, end - begin);
        if (raw.find('&') == TextView::npos) {
            m_out.add(begin, raw);
            return;
        }
        m_out.add(begin, unreferenced(raw, begin, m_encoding).text);
    }

    /// The candidates of a srcset value, as HTML splits it: addresses between
    /// blanks and commas, each with descriptors up to a comma outside parentheses.
    void srcset(Value value)
    {
        const TextView s = m_source;
        std::size_t p = value.begin;
        const std::size_t e = value.end;
        while (true) {
            while (p < e && (isSpace(s[p]) || s[p] == ','))
                ++p;
            if (p >= e)
                return;
            const std::size_t urlBegin = p;
            while (p < e && !isSpace(s[p]))
                ++p;
            std::size_t urlEnd = p;
            if (s[urlEnd - 1] == ',') {
                while (urlEnd > urlBegin && s[urlEnd - 1] == ',')
                    --urlEnd;
                if (urlEnd > urlBegin)
                    addAddress(urlBegin, urlEnd);
                continue;
            }
            addAddress(urlBegin, urlEnd);
            enum class State { inDescriptor, inParens, afterDescriptor } state = State::inDescriptor;
            bool endOfCandidate = false;
            while (p < e && !endOfCandidate) {
                const char c = s[p];
                switch (state) {
                case State::inDescriptor:
                    if (isSpace(c))
                        state = State::afterDescriptor;
                    else if (c == ',')
                        endOfCandidate = true;
                    else if (c == '(')
                        state = State::inParens;
                    ++p;
                    break;
                case State::inParens:
                    if (c == ')')
                        state = State::inDescriptor;
                    ++p;
                    break;
                case State::afterDescriptor:
                    if (isSpace(c))
                        ++p;
                    else
                        state = State::inDescriptor;
                    break;
                }
            }
        }
    }

    /// The CSS of a style attribute's value.
    void css(Value value)
    {
        const TextView raw = m_source.substr(value.begin, value.end - value.begin);
        if (raw.find('&') == TextView::npos) {
            CssReader(raw, value.begin, nullptr, m_encoding, m_out).read();
            return;
        }
        const Unreferenced text = unreferenced(raw, value.begin, m_encoding);
        CssReader(text.text, value.begin, text.from.data(), m_encoding, m_out).read();
    }

    /// The <style> element whose name ends at `i`: its text from the end of
    /// the start tag (at a "<" the tag ends too) to "</style", the next
    /// "<style" or the end of the text, so that no byte is read for two blocks.
    void styleBlock(std::size_t i)
    {
        const std::size_t n = m_source.size();
        if (i < n && !isSpace(m_source[i]) && m_source[i] != '>' && m_source[i] != '/')
            return;
        while (i < n && m_source[i] != '>' && m_source[i] != '<')
            ++i;
        if (i >= n || m_source[i] == '<')
            return;
        const std::size_t begin = i + 1;
        std::size_t end = begin;
        while (true) {
            const void *found = std::memchr(m_source.data() + end, '<', n - end);
            if (!found) {
                end = n;
                break;
            }
            end = static_cast<std::size_t>(static_cast<const char *>(found) - m_source.data());
            if (standsAt(m_source, end + 1, "style") || standsAt(m_source, end + 1, "/style"))
                break;
            ++end;
        }
        CssReader(m_source.substr(begin, end - begin), begin, nullptr, m_encoding, m_out).read();
    }

    TextView m_source;
    PageEncoding m_encoding;
    ExtraLinks &m_out;
};

/// The sweep's test for one position: an "s" with "t" five bytes on (srcset)
/// or "e" four bytes on (style), in any case. Folding with 0x20 is exact for
/// these letters; the places confirm the rest.
inline bool isAnchor(const unsigned char *data, std::size_t i)
{
    return (data[i] | 0x20) == 's' && ((data[i + 5] | 0x20) == 't' || (data[i + 4] | 0x20) == 'e');
}

#if defined(__x86_64__)
/// Anchors among the 32-byte blocks from `from` whose bytes (and five more)
/// lie before `end`, into `out`; returns where it stopped.
__attribute__((target("avx2,bmi"))) std::size_t sweepAvx2(const unsigned char *data, std::size_t from, std::size_t end,
                                                          std::vector<std::size_t> &out)
{
    const __m256i fold = _mm256_set1_epi8(0x20);
    const __m256i s = _mm256_set1_epi8('s');
    const __m256i t = _mm256_set1_epi8('t');
    const __m256i e = _mm256_set1_epi8('e');
#define LINKGRAB_AT(pos) _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + (pos))), fold)
    std::size_t i = from;
    for (; i + 64 + 5 <= end; i += 64) {
        std::uint64_t found = 0;
        for (unsigned half = 0; half < 2; ++half) {
            const std::size_t at = i + 32 * half;
            const __m256i tail =
                _mm256_or_si256(_mm256_cmpeq_epi8(LINKGRAB_AT(at + 5), t), _mm256_cmpeq_epi8(LINKGRAB_AT(at + 4), e));
            const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(LINKGRAB_AT(at), s), tail);
            found |= std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(both))) << (32 * half);
        }
        while (found) {
            out.push_back(i + static_cast<std::size_t>(_tzcnt_u64(found)));
            found = _blsr_u64(found);
        }
    }
#undef LINKGRAB_AT
    return i;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#endif

#if defined(__SSE2__)
/// sweepAvx2() 16 bytes at a time.
std::size_t sweepSse2(const unsigned char *data, std::size_t from, std::size_t end, std::vector<std::size_t> &out)
{
    const __m128i fold = _mm_set1_epi8(0x20);
    const auto at = [&](std::size_t pos) {
        return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos)), fold);
    };
    std::size_t i = from;
    for (; i + 16 + 5 <= end; i += 16) {
        const __m128i tail =
            _mm_or_si128(_mm_cmpeq_epi8(at(i + 5), _mm_set1_epi8('t')), _mm_cmpeq_epi8(at(i + 4), _mm_set1_epi8('e')));
        auto found =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(at(i), _mm_set1_epi8('s')), tail)));
        while (found) {
            out.push_back(i + static_cast<std::size_t>(__builtin_ctz(found)));
            found &= found - 1;
        }
    }
    return i;
}
#endif

/// The pass over the anchors in [begin, end) of `source`, in slices whose
/// anchors are gathered, then read.
ExtraLinks passOver(TextView source, std::size_t begin, std::size_t end, PageEncoding encoding)
{
    ExtraLinks out(source);
    Places places(source, encoding, out);
    const auto *data = reinterpret_cast<const unsigned char *>(source.data());
    constexpr std::size_t kSlice = 64 * 1024;
    std::vector<std::size_t> anchors;
    anchors.reserve(256);
    for (std::size_t slice = begin; slice < end; slice += std::min(kSlice, end - slice)) {
        const std::size_t sliceEnd = std::min(end, slice + kSlice);
        // Blocks read five bytes past their last position, so they stop
        // five bytes before the text's end; the bytes loop takes the rest.
        const std::size_t blockEnd = std::min(sliceEnd + 5, source.size());
        anchors.clear();
        std::size_t i = slice;
#if defined(__x86_64__)
        if (kHasAvx2)
            i = sweepAvx2(data, i, blockEnd, anchors);
#endif
#if defined(__SSE2__)
        i = sweepSse2(data, i, blockEnd, anchors);
#endif
        for (; i < sliceEnd; ++i) {
            if (i + 5 < source.size() ? isAnchor(data, i) : (data[i] | 0x20) == 's')
                anchors.push_back(i);
        }
        for (const std::size_t anchor : anchors)
            places.at(anchor);
    }
    return out;
}

/// Texts at least this long are gone through in two halves side by side.
constexpr std::size_t kTwoHalvesBytes = std::size_t(4) << 20;

} // namespace

namespace detail {
ExtraLinks findExtraLinksOnOneThread(TextView source, PageEncoding encoding)
{
    return passOver(source, 0, source.size(), encoding);
}
} // namespace detail

ExtraLinks findExtraLinks(TextView source, PageEncoding encoding)
{
    if (source.size() < kTwoHalvesBytes || extractor::usableCores() < 2)
        return detail::findExtraLinksOnOneThread(source, encoding);
    const std::size_t half = source.size() / 2;
    ExtraLinks first(source);
    ExtraLinks second(source);
    extractor::sideBySide(
        extractor::Threads::two, [&] { first = passOver(source, 0, half, encoding); },
        [&] { second = passOver(source, half, source.size(), encoding); });
    first.append(std::move(second));
    return first;
}

} // namespace linkgrab

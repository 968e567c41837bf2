// SPDX-License-Identifier: MIT
// Addresses as the WHATWG URL Standard parses and serializes them, in one string with offsets.
//
// The basic URL parser's state machine, written so that every component is
// appended to the href in the order the serializer writes it: the scheme,
// "//" and the credentials, the host and port, the path segment by segment
// (a ".." removes the last one again by truncating), the query and the
// fragment. What the Standard takes from the base is copied as one prefix of
// the base's href. So an address is made in one pass into one string.
#include "core/links/urlstandard.h"

#include "core/links/url/hostparser.h"
#include "core/links/url/percentencode.h"

#include <algorithm>
#include <cstring>

namespace linkgrab {

namespace {

using namespace url;

// NotSpecial must stay 0: parseUrlInto resets Url::schemeKind to a plain 0, and special() tests
// against this value.
enum SchemeKind : unsigned char { NotSpecial = 0, Http, Https, Ws, Wss, Ftp, File };

// The comparison is exact, so the scheme must be lower-case and without its ":". The Scheme state
// passes text that is already lower-cased.
unsigned char schemeKindOf(std::string_view scheme)
{
    switch (scheme.size()) {
    case 2:
        return scheme == "ws" ? Ws : NotSpecial;
    case 3:
        return scheme == "wss" ? Wss : scheme == "ftp" ? Ftp : NotSpecial;
    case 4:
        return scheme == "http" ? Http : scheme == "file" ? File : NotSpecial;
    case 5:
        return scheme == "https" ? Https : NotSpecial;
    default:
        return NotSpecial;
    }
}

// The -1 for file and non-special schemes equals no parsed port, so the Port state writes out
// whatever port such an address gives.
int defaultPort(unsigned char kind)
{
    switch (kind) {
    case Http:
    case Ws:
        return 80;
    case Https:
    case Wss:
        return 443;
    case Ftp:
        return 21;
    default:
        return -1;
    }
}

// Takes an int so that run() can pass `eof` as well as a byte; -1 falls outside both ranges.
bool isAsciiAlpha(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(int c)
{
    return c >= '0' && c <= '9';
}

char asciiLower(int c)
{
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
}

bool isSchemeChar(char c)
{
    return isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
}

bool isWindowsDriveLetter(std::string_view text)
{
    return text.size() == 2 && isAsciiAlpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool isNormalizedWindowsDriveLetter(std::string_view text)
{
    return text.size() == 2 && isAsciiAlpha(text[0]) && text[1] == ':';
}

// The two characters must be the whole first segment: "C|/x" and "C:" qualify, "C:x" does not.
bool startsWithWindowsDriveLetter(std::string_view rest)
{
    if (rest.size() < 2 || !isWindowsDriveLetter(rest.substr(0, 2)))
        return false;
    if (rest.size() == 2)
        return true;
    const char third = rest[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Accepts "." and "%2e" in either case (0x20 turns "E" into "e"). `pos` moves past the dot only on
// success, so calls can be chained.
bool isDot(std::string_view text, std::size_t &pos)
{
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        return true;
    }
    if (pos + 3 <= text.size() && text[pos] == '%' && text[pos + 1] == '2' && (text[pos + 2] | 0x20) == 'e') {
        pos += 3;
        return true;
    }
    return false;
}

// The segment is tested as already written to the href, where "%2e" is still spelled out because
// "%" is in no encode set.
bool isSingleDotSegment(std::string_view segment)
{
    if (segment.empty() || segment.size() > 3 || (segment[0] != '.' && segment[0] != '%'))
        return false;
    std::size_t pos = 0;
    return isDot(segment, pos) && pos == segment.size();
}

// Two chained isDot calls cover the mixed spellings, from ".." (2 bytes) to "%2e%2e" (6 bytes).
// The last test refuses longer names such as "..a".
bool isDoubleDotSegment(std::string_view segment)
{
    if (segment.size() < 2 || segment.size() > 6 || (segment[0] != '.' && segment[0] != '%'))
        return false;
    std::size_t pos = 0;
    return isDot(segment, pos) && isDot(segment, pos) && pos == segment.size();
}

// Bytes reach the state machine as 0 to 255, so -1 cannot be mistaken for one.
constexpr int eof = -1;

enum class State : unsigned char {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

/// How much of the base an address takes over.
enum class BasePart : unsigned char { Authority, Path, Query };

// Good for one run() on a Url that parseUrlInto has just reset: the constructor clears nothing,
// and m_href is that Url's own string. The input and the base are only referred to, so both must
// outlive the parser.
class Parser {
public:
    Parser(Url &url, std::string_view input, const Url *base, const PageBytes *page)
        : m_url(url)
        , m_href(url.href)
        , m_in(input)
        , m_base(base)
        , m_encoding(page ? page->encoding : PageEncoding::Utf8)
        , m_page(page)
    {
    }

    // Gives false as soon as a state rejects the input; the Url then holds whatever was written up
    // to that point.
    bool run();

private:
    // A Shift_JIS second byte can have the value of an ASCII delimiter such as "\" or "@", so
    // run() must step over the whole character. The minimum keeps a character cut off by the end
    // of the input within it.
    std::size_t unitLength(std::size_t pos) const
    {
        if (m_encoding != PageEncoding::ShiftJis || static_cast<unsigned char>(m_in[pos]) < 0x80)
            return 1;
        return std::min(charLength(m_encoding, m_in, pos), m_in.size() - pos);
    }
    std::size_t encodeAt(std::size_t pos, EncodeSet set);
    /// Appends the bytes from `pos` that are neither in `set` nor "/" nor
    /// `stop` as they are, in one go; or, when the first one is, encodes that
    /// character. Returns the bytes taken (at least 1).
    std::size_t appendRun(std::size_t pos, EncodeSet set, char stop)
    {
        // Bytes of 0x80 and above are in every set, so a run is pure ASCII and never enters a
        // multi-byte character. A first byte that is "/" or `stop` goes through encodeAt, which
        // leaves it as it is unless `set` holds it: the query "a/b" takes three calls.
        std::size_t end = pos;
        while (end < m_in.size()) {
            const auto byte = static_cast<unsigned char>(m_in[end]);
            if (inEncodeSet(byte, set) || byte == '/' || byte == static_cast<unsigned char>(stop))
                break;
            ++end;
        }
        if (end == pos)
            return encodeAt(pos, set);
        m_href.append(m_in.data() + pos, end - pos);
        return end - pos;
    }
    bool special() const { return m_url.schemeKind != NotSpecial; }
    // Depends on m_url.schemeKind, which therefore has to be set before any state asks whether "\"
    // separates.
    bool isSlash(int c) const { return c == '/' || (c == '\\' && special()); }
    void copyBase(BasePart part);
    // Only the first call fixes pathStart, so the states can call this freely. An address without
    // a path still gets a valid offset, since startQuery and startFragment come through here too.
    void beginPath()
    {
        if (!m_pathBegun) {
            m_url.pathStart = size();
            m_pathBegun = true;
        }
    }
    // queryStart is the offset of the "?" itself, and fragmentStart likewise that of the "#".
    void startQuery()
    {
        beginPath();
        m_url.queryStart = size();
        m_href += '?';
    }
    void startFragment()
    {
        beginPath();
        m_url.fragmentStart = size();
        m_href += '#';
    }
    // `bufferStart` is an offset into the input, whereas the username offsets count in the href.
    void startAuthority(std::size_t bufferStart)
    {
        m_href += "//";
        m_url.usernameStart = m_url.usernameEnd = size();
        m_buffer = bufferStart;
    }
    void finishCredentials();
    bool parseHost(std::string_view raw);
    void shortenPath();
    void finish();
    std::uint32_t size() const { return static_cast<std::uint32_t>(m_href.size()); }

    // m_href is m_url.href under a shorter name; the offsets in m_url have to be kept in step with
    // every change to it.
    Url &m_url;
    std::string &m_href;
    std::string_view m_in;
    const Url *m_base;
    PageEncoding m_encoding;
    const PageBytes *m_page;
    std::size_t m_buffer = 0; ///< where the pending buffer (credentials, host) starts in the input
    // Offset in the href just after the segment's "/"; it has a meaning only while m_inSegment is
    // true.
    std::uint32_t m_segmentStart = 0;
    std::uint32_t m_port = 0;
    bool m_portDigits = false;
    bool m_atSignSeen = false;
    // Set by the first ":" of the credentials; later ones are part of the password and get
    // encoded.
    bool m_passwordTokenSeen = false;
    // While true, a ":" belongs to an IPv6 address and does not begin a port.
    bool m_insideBrackets = false;
    bool m_pathBegun = false;
    // Whether the "/" that opens the current segment has already been written.
    bool m_inSegment = false;
};

// In an encoding other than UTF-8 the page's own bytes are encoded without conversion, and all
// bytes of a character are, even one in the ASCII range: Shift_JIS 83 5C becomes "%83%5C". Returns
// how many input bytes were used.
std::size_t Parser::encodeAt(std::size_t pos, EncodeSet set)
{
    const auto byte = static_cast<unsigned char>(m_in[pos]);
    if (byte < 0x80) {
        if (inEncodeSet(byte, set))
            appendPercentByte(m_href, byte);
        else
            m_href += static_cast<char>(byte);
        return 1;
    }
    // Both branches keep the length within the input, which the loop below relies on when it reads
    // m_in[pos + k].
    std::size_t length = 0;
    if (m_encoding != PageEncoding::Utf8) {
        length = std::min(charLength(m_encoding, m_in, pos), m_in.size() - pos);
    } else {
        std::size_t bad = 0;
        length = utf8SequenceLength(m_in, pos, &bad);
        if (length == 0) {
            m_href += "%EF%BF%BD";
            return bad;
        }
    }
    for (std::size_t k = 0; k < length; ++k)
        appendPercentByte(m_href, static_cast<unsigned char>(m_in[pos + k]));
    return length;
}

// Replaces the whole href, so anything written before is lost and new parts may be appended only
// afterwards. The base's fragment is never taken over.
void Parser::copyBase(BasePart part)
{
    const Url &base = *m_base;
    m_href.assign(base.href, 0, base.pathStart);
    m_url.schemeEnd = base.schemeEnd;
    m_url.usernameStart = base.usernameStart;
    m_url.usernameEnd = base.usernameEnd;
    m_url.passwordStart = base.passwordStart;
    m_url.passwordEnd = base.passwordEnd;
    m_url.hostStart = base.hostStart;
    m_url.hostEnd = base.hostEnd;
    m_url.portNumber = base.portNumber;
    m_url.hostKind = base.hostKind;
    m_url.opaquePath = base.opaquePath;
    m_url.schemeKind = base.schemeKind;
    m_url.pathStart = base.pathStart;
    m_url.queryStart = m_url.fragmentStart = Url::npos;
    // A path that the serializer had to begin with "/." is copied without it.
    if (base.hostKind == UrlHostKind::None && !base.opaquePath && base.pathStart == base.schemeEnd + 3) {
        // With "foo:/.//x" as base, schemeEnd is 3 and pathStart 6. The href is cut to "foo:" and
        // the path "//x" follows at offset 4; finish() puts the "/." back if the new path still
        // needs it.
        m_href.resize(base.schemeEnd + 1);
        m_url.pathStart = size();
    }
    // With Authority alone the path is still to come, so beginPath must be free to set pathStart.
    m_pathBegun = part != BasePart::Authority;
    if (part == BasePart::Authority)
        return;
    m_href.append(base.href, base.pathStart, base.pathEnd() - base.pathStart);
    if (part == BasePart::Query && base.queryStart != Url::npos) {
        // Taken from the new href and not from the base, because dropping "/." moves the query by
        // two.
        m_url.queryStart = size();
        const std::uint32_t end = base.fragmentStart == Url::npos ? base.size() : base.fragmentStart;
        m_href.append(base.href, base.queryStart, end - base.queryStart);
    }
}

// Runs once per authority, also when no "@" was seen; username and password then are empty ranges.
void Parser::finishCredentials()
{
    if (m_passwordTokenSeen) {
        m_url.passwordEnd = size();
        if (m_url.passwordEnd == m_url.passwordStart) {
            // An empty password loses its ":", so "user:@h" is written as "user@h".
            m_href.pop_back();
            m_url.passwordStart = m_url.passwordEnd = m_url.usernameEnd;
        }
    } else {
        m_url.usernameEnd = size();
        m_url.passwordStart = m_url.passwordEnd = m_url.usernameEnd;
    }
    if (m_url.hasCredentials())
        m_href += '@';
}

// `raw` is the host as it stands in the input, brackets included. Both offsets are taken around
// the append, so nothing else may write to the href in between.
bool Parser::parseHost(std::string_view raw)
{
    m_url.hostStart = size();
    std::optional<UrlHostKind> kind;
    // appendHost wants UTF-8, so only hosts with non-ASCII bytes on a page that needs it are
    // converted. parseUrlInto passes no page when the bytes are UTF-8 already.
    const bool convert =
        m_page && std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (!convert) {
        kind = appendHost(m_href, raw, special());
    } else {
        const std::string utf8 =
            m_page->hostToUtf8 ? m_page->hostToUtf8(raw, m_encoding, m_page->context) : toUtf8(m_encoding, raw);
        kind = appendHost(m_href, utf8, special());
    }
    if (!kind)
        return false;
    m_url.hostKind = *kind;
    m_url.hostEnd = size();
    return true;
}

// Removes the last segment with its "/", so "/a/b" becomes "/a". It treats everything from
// pathStart on as path, so it must run before a query or fragment is written.
void Parser::shortenPath()
{
    const std::string_view path = std::string_view(m_href).substr(m_url.pathStart);
    if (path.empty())
        return;
    // A file path that is only a drive, such as "/C:", is kept: ".." cannot climb above it.
    if (m_url.schemeKind == File && path.size() == 3 && isNormalizedWindowsDriveLetter(path.substr(1)))
        return;
    // A non-empty path that is not opaque begins with "/", so the search cannot run back into the
    // host.
    m_href.resize(m_href.rfind('/'));
}

// Must come last, since it moves the path, query and fragment offsets that the states have set.
void Parser::finish()
{
    if (m_url.hostKind == UrlHostKind::None) {
        // Without a host, all authority offsets collapse to the place after the ":", giving empty
        // ranges.
        m_url.usernameStart = m_url.usernameEnd = m_url.passwordStart = m_url.passwordEnd = m_url.schemeEnd + 1;
        m_url.hostStart = m_url.hostEnd = m_url.schemeEnd + 1;
        const std::string_view path =
            std::string_view(m_href).substr(m_url.pathStart, m_url.pathEnd() - m_url.pathStart);
        // A path such as "//x" after "foo:" would read back as the host "x". The inserted "/."
        // gives "foo:/.//x", and pathStart moves from 4 to 6, so the path itself remains "//x".
        if (!m_url.opaquePath && path.size() >= 2 && path[0] == '/' && path[1] == '/') {
            m_href.insert(m_url.pathStart, "/.");
            m_url.pathStart += 2;
            if (m_url.queryStart != Url::npos)
                m_url.queryStart += 2;
            if (m_url.fragmentStart != Url::npos)
                m_url.fragmentStart += 2;
        }
    }
}

// Each turn hands the byte at `p`, or `eof`, to the current state. A state that sets `step` to 0
// leaves the same position to its successor; otherwise `p` moves on. The end of the input is also
// handed over, which is when pending hosts, ports and segments are completed.
bool Parser::run()
{
    State state = State::SchemeStart;
    const std::size_t n = m_in.size();
    std::size_t p = 0;
    for (;;) {
        const int c = p < n ? static_cast<unsigned char>(m_in[p]) : eof;
        std::size_t step = p < n ? unitLength(p) : 1;
        switch (state) {
        case State::SchemeStart: {
            // The scheme state ends at the first byte that is no scheme
            // character; only a ":" there makes a scheme, so look for it first
            // rather than writing a relative link's first word and starting over.
            std::size_t end = p;
            if (isAsciiAlpha(c)) {
                while (end < n && isSchemeChar(m_in[end]))
                    ++end;
            }
            // The Scheme state is entered right at the ":" with the lower-cased scheme in the
            // href. Otherwise nothing has been written: "a/b:c" stops at "/" and is a relative
            // link.
            if (end > p && end < n && m_in[end] == ':') {
                for (std::size_t i = p; i < end; ++i)
                    m_href += asciiLower(m_in[i]);
                p = end;
                state = State::Scheme;
            } else {
                state = State::NoScheme;
            }
            step = 0;
            break;
        }
        case State::Scheme:
            if (isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
                m_href += asciiLower(c);
            } else if (c == ':') {
                // At this point the href holds just the scheme, so its size is the offset of the
                // ":" and the whole string can be looked up.
                m_url.schemeEnd = size();
                m_url.schemeKind = schemeKindOf(m_href);
                m_href += ':';
                if (m_url.schemeKind == File) {
                    // The ":" has been used up, so the next state starts on the byte after it.
                    state = State::File;
                } else if (special() && m_base && m_base->schemeKind == m_url.schemeKind) {
                    state = State::SpecialRelativeOrAuthority;
                } else if (special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (p + 1 < n && m_in[p + 1] == '/') {
                    state = State::PathOrAuthority;
                    // Skips the first "/". If no second one follows, the Path state writes a "/"
                    // of its own.
                    ++p;
                } else {
                    // Without a "/" after the scheme, as in "mailto:a@b", the rest has no segments
                    // to resolve.
                    m_url.opaquePath = true;
                    beginPath();
                    state = State::OpaquePath;
                }
            } else {
                m_href.clear();
                state = State::NoScheme;
                p = 0;
                step = 0;
            }
            break;
        case State::NoScheme:
            // A base with an opaque path can take only a new fragment.
            if (!m_base || (m_base->opaquePath && c != '#'))
                return false;
            if (m_base->opaquePath) {
                copyBase(BasePart::Query);
                startFragment();
                state = State::Fragment;
            } else {
                state = m_base->schemeKind != File ? State::Relative : State::File;
                step = 0;
            }
            break;
        case State::SpecialRelativeOrAuthority:
            // Just "//" starts a new authority. "http:x" and "http:/x" on an http base are
            // resolved as relative links.
            if (c == '/' && p + 1 < n && m_in[p + 1] == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::Relative;
                step = 0;
            }
            break;
        case State::PathOrAuthority:
            if (c == '/') {
                startAuthority(p + 1);
                state = State::Authority;
            } else {
                state = State::Path;
                step = 0;
            }
            break;
        case State::Relative:
            // The scheme is needed at once, because isSlash() depends on it and RelativeSlash may
            // go on to startAuthority with only "scheme:" written. The other branches overwrite it
            // through copyBase.
            m_href.assign(m_base->href, 0, m_base->schemeEnd + 1);
            m_url.schemeEnd = m_base->schemeEnd;
            m_url.schemeKind = m_base->schemeKind;
            if (isSlash(c)) {
                state = State::RelativeSlash;
            } else if (c == '?') {
                copyBase(BasePart::Path);
                startQuery();
                state = State::Query;
            } else if (c == '#') {
                copyBase(BasePart::Query);
                startFragment();
                state = State::Fragment;
            } else if (c != eof) {
                // Drops the last segment of the base: with the path "/a/b", the link "c" leaves
                // "/a", to which the Path state adds "/c".
                copyBase(BasePart::Path);
                shortenPath();
                state = State::Path;
                step = 0;
            } else {
                // An empty link gives the base without its fragment.
                copyBase(BasePart::Query);
            }
            break;
        case State::RelativeSlash:
            if (special() && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                startAuthority(p + 1);
                state = State::Authority;
            } else {
                // The "/" was passed in the state before, so Path, which writes its own, must
                // start on the byte after it.
                copyBase(BasePart::Authority);
                state = State::Path;
                step = 0;
            }
            break;
        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && p + 1 < n && m_in[p + 1] == '/')
                ++p;
            else
                step = 0;
            break;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                startAuthority(p);
                state = State::Authority;
                step = 0;
            }
            break;
        case State::Authority:
            if (c == '@') {
                // An earlier "@" turns out to belong to the credentials. In "a@b@h" the second "@"
                // adds "%40b" to the "a" already written, and the host is "h".
                if (m_atSignSeen)
                    m_href += "%40";
                m_atSignSeen = true;
                for (std::size_t q = m_buffer; q < p;) {
                    // Only the first ":" divides name from password; in "u:p:q@h" the second falls
                    // to encodeAt and comes out as "%3A".
                    if (m_in[q] == ':' && !m_passwordTokenSeen) {
                        m_passwordTokenSeen = true;
                        m_url.usernameEnd = size();
                        m_href += ':';
                        m_url.passwordStart = size();
                        ++q;
                        continue;
                    }
                    q += encodeAt(q, UserinfoSet);
                }
                m_buffer = p + 1;
            } else if (c == eof || isSlash(c) || c == '?' || c == '#') {
                if (m_atSignSeen && m_buffer == p)
                    return false;
                finishCredentials();
                // Until the authority ends, the text after the last "@" could still be
                // credentials. Going back to m_buffer lets the Host state read it again as host
                // and port.
                p = m_buffer;
                step = 0;
                state = State::Host;
            }
            break;
        case State::Host:
            if (c == ':' && !m_insideBrackets) {
                // A port needs a host before it, whatever the scheme.
                if (m_buffer == p)
                    return false;
                if (!parseHost(m_in.substr(m_buffer, p - m_buffer)))
                    return false;
                m_port = 0;
                m_portDigits = false;
                state = State::Port;
            } else if (c == eof || isSlash(c) || c == '?' || c == '#') {
                step = 0;
                if (special() && m_buffer == p)
                    return false;
                if (!parseHost(m_in.substr(m_buffer, p - m_buffer)))
                    return false;
                state = State::PathStart;
            } else if (c == '[') {
                m_insideBrackets = true;
            } else if (c == ']') {
                m_insideBrackets = false;
            }
            break;
        case State::Port:
            if (isAsciiDigit(c)) {
                // The cap keeps any number of digits from overflowing: the largest product is
                // 100000 * 10 + 9, which is cut back to 100000 and still fails the range test
                // below.
                m_port = std::min<std::uint32_t>(m_port * 10 + static_cast<std::uint32_t>(c - '0'), 100000);
                m_portDigits = true;
            } else if (c == eof || isSlash(c) || c == '?' || c == '#') {
                // A ":" with no digits after it is accepted and leaves no trace in the href.
                if (m_portDigits) {
                    if (m_port > 65535)
                        return false;
                    if (static_cast<int>(m_port) != defaultPort(m_url.schemeKind)) {
                        m_href += ':';
                        m_href += std::to_string(m_port);
                        m_url.portNumber = static_cast<std::int32_t>(m_port);
                    }
                }
                state = State::PathStart;
                step = 0;
            } else {
                return false;
            }
            break;
        case State::File:
            m_href.assign("file://");
            m_url.schemeEnd = 4;
            m_url.schemeKind = File;
            m_url.usernameStart = m_url.usernameEnd = m_url.passwordStart = m_url.passwordEnd = 7;
            m_url.hostStart = m_url.hostEnd = 7;
            m_url.hostKind = UrlHostKind::Empty;
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (m_base && m_base->schemeKind == File) {
                if (c == '?') {
                    copyBase(BasePart::Path);
                    startQuery();
                    state = State::Query;
                } else if (c == '#') {
                    copyBase(BasePart::Query);
                    startFragment();
                    state = State::Fragment;
                } else if (c != eof) {
                    copyBase(BasePart::Path);
                    // A link that names a drive replaces the base's whole path and keeps its host;
                    // any other link replaces only the last segment.
                    if (!startsWithWindowsDriveLetter(m_in.substr(p)))
                        shortenPath();
                    else
                        m_href.resize(m_url.pathStart);
                    state = State::Path;
                    step = 0;
                } else {
                    copyBase(BasePart::Query);
                }
            } else {
                state = State::Path;
                step = 0;
            }
            break;
        case State::FileSlash:
            if (c == '/' || c == '\\') {
                m_buffer = p + 1;
                state = State::FileHost;
            } else {
                if (m_base && m_base->schemeKind == File) {
                    copyBase(BasePart::Authority);
                    beginPath();
                    const std::string_view basePath = m_base->pathname();
                    // A link such as "/x" stays on the base's drive: with the base path "/C:/a"
                    // the "/C:" is copied first and the result is "/C:/x". The test on basePath[3]
                    // makes sure the drive is a whole segment.
                    if (!startsWithWindowsDriveLetter(m_in.substr(p)) && basePath.size() >= 3
                        && isNormalizedWindowsDriveLetter(basePath.substr(1, 2))
                        && (basePath.size() == 3 || basePath[3] == '/'))
                        m_href.append(basePath.substr(0, 3));
                }
                state = State::Path;
                step = 0;
            }
            break;
        case State::FileHost:
            if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                step = 0;
                const std::string_view buffer = m_in.substr(m_buffer, p - m_buffer);
                if (isWindowsDriveLetter(buffer)) {
                    // The drive letter goes to the path as its first segment.
                    beginPath();
                    m_href += '/';
                    m_segmentStart = size();
                    m_href.append(buffer);
                    m_inSegment = true;
                    state = State::Path;
                } else if (buffer.empty()) {
                    state = State::PathStart;
                } else {
                    if (!parseHost(buffer))
                        return false;
                    if (m_url.hostname() == "localhost") {
                        m_href.resize(m_url.hostStart);
                        m_url.hostEnd = m_url.hostStart;
                        m_url.hostKind = UrlHostKind::Empty;
                    }
                    state = State::PathStart;
                }
            }
            break;
        case State::PathStart:
            beginPath();
            // A special address gets at least the path "/": even at `eof` control goes on to Path,
            // which writes it. A non-special one may end with an empty path.
            if (special()) {
                state = State::Path;
                if (c != '/' && c != '\\')
                    step = 0;
            } else if (c == '?') {
                startQuery();
                state = State::Query;
            } else if (c == '#') {
                startFragment();
                state = State::Fragment;
            } else if (c != eof) {
                state = State::Path;
                if (c != '/')
                    step = 0;
            }
            break;
        case State::Path:
            beginPath();
            // The "/" is written when the segment's first byte or its end is seen. That is how
            // "/a/" keeps its last slash: the turn at `eof` opens an empty segment.
            if (!m_inSegment) {
                m_href += '/';
                m_segmentStart = size();
                m_inSegment = true;
            }
            if (c == eof || isSlash(c) || c == '?' || c == '#') {
                const std::string_view segment = std::string_view(m_href).substr(m_segmentStart);
                // Removes the segment with its own "/", then the one before it. For "/a/b/.." the
                // path shrinks to "/a/b" and "/a", and the closing "/" gives "/a/". Before another
                // slash none is added, as the next segment brings its own.
                if (isDoubleDotSegment(segment)) {
                    m_href.resize(m_segmentStart - 1);
                    shortenPath();
                    if (!isSlash(c))
                        m_href += '/';
                } else if (isSingleDotSegment(segment)) {
                    m_href.resize(m_segmentStart - 1);
                    if (!isSlash(c))
                        m_href += '/';
                } else if (m_url.schemeKind == File && m_segmentStart - 1 == m_url.pathStart
                           && isWindowsDriveLetter(segment)) {
                    // Only the first segment of a file path counts as a drive, so "C|" becomes
                    // "C:" there and stays unchanged deeper down.
                    m_href[m_segmentStart + 1] = ':';
                }
                m_inSegment = false;
                if (c == '?') {
                    startQuery();
                    state = State::Query;
                } else if (c == '#') {
                    startFragment();
                    state = State::Fragment;
                }
            } else {
                // For a special scheme the run has to stop at "\" too, since that ends the
                // segment.
                step = appendRun(p, PathSet, special() ? '\\' : '/');
            }
            break;
        case State::OpaquePath:
            if (c == '?') {
                startQuery();
                state = State::Query;
            } else if (c == '#') {
                startFragment();
                state = State::Fragment;
            } else if (c == ' ' && p + 1 < n && (m_in[p + 1] == '?' || m_in[p + 1] == '#')) {
                m_href += "%20";
            } else if (c != eof) {
                step = encodeAt(p, C0ControlSet);
            }
            break;
        case State::Query:
            if (c == '#') {
                startFragment();
                state = State::Fragment;
            } else if (c != eof) {
                // The two sets differ in "'", which is encoded only for special schemes.
                step = appendRun(p, special() ? SpecialQuerySet : QuerySet, '#');
            }
            break;
        case State::Fragment:
            // Nothing ends a fragment but the end of the input; a further "#" is copied as it is.
            if (c != eof)
                step = appendRun(p, FragmentSet, '\0');
            break;
        }
        if (step == 0)
            continue;
        // Being at the end here means the state has already dealt with `eof`, so the loop may
        // stop.
        if (p >= n)
            break;
        p += step;
    }
    finish();
    return true;
}

// The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and be
// trimmed as well.
bool isC0OrSpace(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

/// The largest input taken: the offsets are 32-bit and percent-encoding triples a byte.
constexpr std::size_t maxInput = std::size_t(1) << 28;

} // namespace

// Expects the scheme in lower case, as schemeKindOf does not fold it.
bool isSpecialScheme(std::string_view scheme)
{
    return schemeKindOf(scheme) != NotSpecial;
}

// `base` and `input` must not refer to `out`, whose href is cleared before either is read. When
// the result is false, `out` may be partly filled and is not to be used.
bool parseUrlInto(Url &out, std::string_view input, const Url *base, const PageBytes *page)
{
    // The parser assumes these values; portNumber, for one, is set only when a port is written.
    out.href.clear();
    out.schemeEnd = out.usernameStart = out.usernameEnd = out.passwordStart = out.passwordEnd = 0;
    out.hostStart = out.hostEnd = out.pathStart = 0;
    out.queryStart = out.fragmentStart = Url::npos;
    out.portNumber = -1;
    out.hostKind = UrlHostKind::None;
    out.opaquePath = false;
    out.schemeKind = 0;

    while (!input.empty() && isC0OrSpace(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && isC0OrSpace(input.back()))
        input.remove_suffix(1);
    // A malformed byte can grow to the nine characters of "%EF%BF%BD". Even then 9 * 2^28 plus a
    // base of 2^28 is about 2.7 * 10^9, below the 2^32 that the offsets can count.
    if (input.size() > maxInput || (base && base->href.size() > maxInput))
        return false;
    if (std::any_of(input.begin(), input.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; })) {
        thread_local std::string cleaned;
        cleaned.clear();
        for (char c : input) {
            if (c != '\t' && c != '\n' && c != '\r')
                cleaned += c;
        }
        // From here `input` views the thread's `cleaned` string, which must stay untouched until
        // run() returns.
        input = cleaned;
    }
    // UTF-8 without a converter of its own is what the parser assumes with no page, so hosts skip
    // the conversion step.
    if (page && page->encoding == PageEncoding::Utf8 && !page->hostToUtf8)
        page = nullptr;
    Parser parser(out, input, base, page);
    return parser.run();
}

std::optional<Url> parseUrl(std::string_view input, const Url *base)
{
    // Kept per thread so that its string can be reused; the caller gets a copy, and a failed parse
    // never leaves the function.
    thread_local Url scratch;
    if (!parseUrlInto(scratch, input, base, nullptr))
        return std::nullopt;
    return scratch;
}

// Differs from the overload above in passing on the page, whose encoding governs how non-ASCII
// bytes are read and hosts converted.
std::optional<Url> parseUrl(std::string_view input, const Url *base, const PageBytes &page)
{
    thread_local Url scratch;
    if (!parseUrlInto(scratch, input, base, &page))
        return std::nullopt;
    return scratch;
}

} // namespace linkgrab

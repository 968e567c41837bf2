// SPDX-License-Identifier: MIT
// The URL parser against the web-platform-tests URL cases, read from the data file at test time.
#include "core/links/urlstandard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

using namespace linkgrab;

namespace {

/// Just enough JSON for the test data: objects, arrays, strings, null, true and false.
struct Json {
    // Tells which of the fields below carries the value; the others keep their defaults. Code that
    // reads a field checks the kind first where the data may hold null or another type.
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    std::string string;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // Returns null for a missing name, which differs from a member whose kind is Null. The pointer
    // leads into `members`, so it is good only while this object lives and keeps that entry.
    const Json *member(const std::string &name) const
    {
        auto it = members.find(name);
        return it == members.end() ? nullptr : &it->second;
    }
};

// Recursive descent over one text: `readValue` calls itself for nested items, and all readers move
// the shared position `m_pos`. Malformed input leaves through an exception, so no caller has to
// check for a half-read value.
class JsonReader {
public:
    explicit JsonReader(std::string text)
        : m_text(std::move(text))
    {
    }

    // Accepts exactly one value with blanks around it; anything after it is an error, so a badly
    // joined data file does not pass as a shorter one.
    Json read()
    {
        Json value = readValue();
        skipBlanks();
        if (m_pos != m_text.size())
            fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void fail(const char *what)
    {
        throw std::runtime_error(std::string("JSON: ") + what + " at byte " + std::to_string(m_pos));
    }
    void skipBlanks()
    {
        while (m_pos < m_text.size()
               && (m_text[m_pos] == ' ' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r' || m_text[m_pos] == '\t'))
            ++m_pos;
    }
    // Moves past `c` only on a match, though blanks are skipped either way. A caller can thus try
    // one character after another at the same place. After an opening quote the position is right
    // behind it, so blanks inside a string are kept.
    bool take(char c)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Does not skip blanks; `readValue` has done so before it gets here. Near the end of the text
    // `compare` looks at the shorter rest, which then simply does not match.
    bool takeWord(const char *word)
    {
        const std::string_view w(word);
        if (m_text.compare(m_pos, w.size(), w) == 0) {
            m_pos += w.size();
            return true;
        }
        return false;
    }
    // Expects the position behind the "u" of the escape and leaves it behind the four digits.
    unsigned readHex4()
    {
        if (m_pos + 4 > m_text.size())
            fail("short \\u escape");
        unsigned value = static_cast<unsigned>(std::stoul(m_text.substr(m_pos, 4), nullptr, 16));
        m_pos += 4;
        return value;
    }
    /// A string; a lone surrogate reads as U+FFFD, as a JavaScript string
    /// becomes a USVString when it is handed to the URL parser.
    std::string readString()
    {
        std::string out;
        for (;;) {
            if (m_pos >= m_text.size())
                fail("unterminated string");
            // Works byte by byte, so UTF-8 in the file is copied through unchanged.
            char c = m_text[m_pos++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = m_text[m_pos++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                char32_t unit = readHex4();
                // Characters beyond U+FFFF are written as two escapes. D83D followed by DE00 gives
                // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (unit >= 0xD800 && unit <= 0xDBFF && m_text.compare(m_pos, 2, "\\u") == 0) {
                    const std::size_t save = m_pos;
                    m_pos += 2;
                    char32_t low = readHex4();
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        appendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
                        break;
                    }
                    // The second escape is no low surrogate, so it is handed back and read again
                    // as a character of its own: D800 followed by 0041 becomes U+FFFD and "A".
                    m_pos = save;
                }
                appendUtf8(unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit, out);
                break;
            }
            default:
                // The quote, the backslash and the slash stand for themselves after a backslash.
                out += e;
                break;
            }
        }
    }
    // Picks the kind from the first character that is not blank. On return the position is right
    // behind the value, where the loops below look for a comma or the closing bracket.
    Json readValue()
    {
        Json value;
        skipBlanks();
        if (take('{')) {
            value.kind = Json::Kind::Object;
            // The empty object has to be caught first, since the loop below demands at least one
            // member.
            if (take('}'))
                return value;
            do {
                if (!take('"'))
                    fail("member name expected");
                std::string name = readString();
                if (!take(':'))
                    fail("':' expected");
                // If a name occurs twice, the later value replaces the earlier one.
                value.members[name] = readValue();
            } while (take(','));
            if (!take('}'))
                fail("'}' expected");
        } else if (take('[')) {
            value.kind = Json::Kind::Array;
            if (take(']'))
                return value;
            do
                value.items.push_back(readValue());
            while (take(','));
            if (!take(']'))
                fail("']' expected");
        } else if (take('"')) {
            value.kind = Json::Kind::String;
            value.string = readString();
        } else if (takeWord("null")) {
            value.kind = Json::Kind::Null;
        } else if (takeWord("true")) {
            value.kind = Json::Kind::Bool;
            value.boolean = true;
        } else if (takeWord("false")) {
            // `boolean` is already false by default.
            value.kind = Json::Kind::Bool;
        } else {
            fail("unexpected character");
        }
        return value;
    }

    std::string m_text;
    // The next unread byte of `m_text`.
    std::size_t m_pos = 0;
};

// The path is a string literal supplied as a macro, which is why it can be joined to the message
// below. A missing file throws, so the test fails instead of running over no cases.
Json readTestData()
{
    std::ifstream file(LINKGRAB_URLTESTDATA, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " LINKGRAB_URLTESTDATA);
    std::ostringstream text;
    text << file.rdbuf();
    return JsonReader(text.str()).read();
}

// Makes control characters visible in the report: a newline becomes \x0A. Other bytes, UTF-8
// included, pass as they are.
std::string shown(const std::string &text)
{
    std::string out;
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and wrongly count as below
        // 0x20.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Collects the differences of all entries and reports them together at the end, so one run shows
// the full extent of a change in the parser.
TEST(UrlStandardTest, EveryWebPlatformCaseAgrees)
{
    const Json data = readTestData();
    ASSERT_EQ(data.kind, Json::Kind::Array);
    int cases = 0, differing = 0;
    std::string report;
    for (const Json &entry : data.items) {
        if (entry.kind != Json::Kind::Object)
            continue; // a comment
        ++cases;
        const std::string input = entry.member("input")->string;
        const Json *baseField = entry.member("base");
        // A base of null, or none at all, means the input is parsed alone. An empty string would
        // still count as a base.
        const bool hasBase = baseField && baseField->kind == Json::Kind::String;
        const std::string baseText = hasBase ? baseField->string : std::string();
        const Json *failureField = entry.member("failure");
        // Only a literal true demands failure; a missing member or another kind leaves the entry
        // to be compared by components.
        const bool mustFail = failureField && failureField->kind == Json::Kind::Bool && failureField->boolean;

        std::optional<Url> base;
        bool baseFailed = false;
        if (hasBase) {
            base = parseUrl(baseText);
            // Kept apart from "no base": after a failed base the input must not be parsed as if it
            // stood alone. `url` then stays empty, which satisfies an entry that must fail and is
            // reported for one that must not.
            baseFailed = !base;
        }
        std::optional<Url> url;
        if (!baseFailed)
            url = parseUrl(input, base ? &*base : nullptr);

        std::string problem;
        if (mustFail) {
            if (url)
                problem = "should fail, gave " + url->href;
        } else if (!url) {
            problem = baseFailed ? "the base failed" : "failed";
        } else {
            const std::pair<const char *, std::string_view> components[] = {
                {"href", url->href},           {"protocol", url->protocol()}, {"username", url->username()},
                {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
                {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
                {"hash", url->hash()},
            };
            for (const auto &[name, value] : components) {
                // A component the entry does not list is not compared. Those that differ are all
                // appended, so one entry can name several.
                const Json *expected = entry.member(name);
                if (expected && expected->string != value)
                    problem += std::string(name) + " is \"" + shown(std::string(value)) + "\", not \""
                        + shown(expected->string) + "\"; ";
            }
        }
        if (!problem.empty()) {
            ++differing;
            // A base in quotes is told apart from the bare word null, even when its text is empty.
            report += "  input \"" + shown(input) + "\" base " + (hasBase ? "\"" + shown(baseText) + "\"" : "null")
                + ": " + problem + "\n";
        }
    }
    // Guards against a data file that is cut short or nearly empty, with which the comparison
    // below would pass without testing much.
    EXPECT_GT(cases, 800);
    EXPECT_EQ(differing, 0) << differing << " of " << cases << " cases differ:\n" << report;
}

} // namespace

namespace {

// One link as the bytes of a page in `encoding`, with the address it must give.
struct PageCase {
    PageEncoding encoding;
    const char *input;
    const char *href; ///< nullptr: failure
};

// Path, query and fragment keep the page's own bytes: the pair 82 A0 becomes %82%A0. The host is
// different, for it is decoded to Unicode first, so the Shift_JIS and the EUC-JP spelling of one
// name both end as xn--wgv71a.jp.
TEST(UrlStandardTest, PageBytesArePercentEncodedAsTheyAre)
{
    const std::optional<Url> base = parseUrl("http://example.jp/dir/page.html");
    ASSERT_TRUE(base);
    const PageCase cases[] = {
        // 表 is 0x95 0x5C and ソ 0x83 0x5C in Shift_JIS: the trail byte 0x5C is no "\".
        {PageEncoding::ShiftJis, "\x95\x5C/\x83\x5C.html?q=\x82\xA0#\x82\xA0",
         "http://example.jp/dir/%95%5C/%83%5C.html?q=%82%A0#%82%A0"},
        {PageEncoding::ShiftJis, "\xB1\xB2.html", "http://example.jp/dir/%B1%B2.html"}, // half-width kana
        {PageEncoding::ShiftJis, "a\\b\\..\\c", "http://example.jp/dir/a/c"},
        {PageEncoding::ShiftJis, "http://\x93\xFA\x96\x7B.jp/\x93\xFA", "http://xn--wgv71a.jp/%93%FA"},
        {PageEncoding::ShiftJis, "//\x93\xFA\x96\x7B.JP:80", "http://xn--wgv71a.jp/"},
        {PageEncoding::EucJp, "\xA4\xA2?\xA4\xA2", "http://example.jp/dir/%A4%A2?%A4%A2"},
        {PageEncoding::EucJp, "http://\xC6\xFC\xCB\xDC.jp/", "http://xn--wgv71a.jp/"},
        // UTF-8 is the Standard itself; malformed UTF-8 reads as U+FFFD.
        {PageEncoding::Utf8, "\xE3\x81\x82 x", "http://example.jp/dir/%E3%81%82%20x"},
        {PageEncoding::Utf8, "\x95\x5C", "http://example.jp/dir/%EF%BF%BD/"},
        {PageEncoding::Utf8, "http://\xFF.jp/", nullptr},
        // A byte Shift_JIS has no character for cannot make a host.
        {PageEncoding::ShiftJis, "http://\xA0.jp/", nullptr},
    };
    for (const PageCase &c : cases) {
        PageBytes page;
        page.encoding = c.encoding;
        const std::optional<Url> url = parseUrl(c.input, &*base, page);
        if (!c.href) {
            // The message is evaluated only when the check fails, that is, when `url` holds a
            // value to print.
            EXPECT_FALSE(url) << c.input << " gave " << url->href;
            continue;
        }
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->href, c.href) << c.input;
    }
}

// Checks that the caller's own conversion is used for a host with non-ASCII bytes and that it
// receives the raw bytes, the page's encoding and the context pointer.
TEST(UrlStandardTest, TheCallerConvertsTheHostOfAPage)
{
    // The encoding starts as Utf8, so finding ShiftJis later proves that the callback stored it.
    struct Seen {
        std::string bytes;
        PageEncoding encoding = PageEncoding::Utf8;
    } seen;
    PageBytes page;
    page.encoding = PageEncoding::ShiftJis;
    // A plain pointer: `seen` has to outlive every parse that uses `page`.
    page.context = &seen;
    // The lambda captures nothing and reaches `seen` through the context. Casting the const away
    // is allowed because `seen` itself is not const.
    page.hostToUtf8 = [](std::string_view bytes, PageEncoding encoding, const void *context) {
        auto *s = static_cast<Seen *>(const_cast<void *>(context));
        s->bytes = bytes;
        s->encoding = encoding;
        return std::string("\xE6\x97\xA5\xE6\x9C\xAC.jp"); // 日本.jp
    };
    const std::optional<Url> url = parseUrl("http://\x93\xFA\x96\x7B.jp/", nullptr, page);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href, "http://xn--wgv71a.jp/");
    EXPECT_EQ(seen.bytes, "\x93\xFA\x96\x7B.jp");
    EXPECT_EQ(seen.encoding, PageEncoding::ShiftJis);
    // An ASCII host does not need the page's encoding.
    seen.bytes.clear();
    ASSERT_TRUE(parseUrl("http://ascii.jp/\x93\xFA", nullptr, page));
    // Had the callback run for this host, it would have stored the host's bytes here.
    EXPECT_EQ(seen.bytes, "");
}

TEST(UrlStandardTest, ComponentsAndKindsOfAParsedAddress)
{
    // One address that exercises many parts at once: the scheme turns to lower case, and in the
    // path "." vanishes and ".." takes "b" with it, leaving /a/c.
    const std::optional<Url> url = parseUrl("HTTP://u:p@[::1]:8080/a/./b/../c?q#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href, "http://u:p@[::1]:8080/a/c?q#f");
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_TRUE(url->isSpecial());
    EXPECT_EQ(url->hostKind, UrlHostKind::Ipv6);
    EXPECT_EQ(url->portNumber, 8080);
    // `query` and `fragment` come without their "?" and "#"; `search` and `hash` include them.
    EXPECT_EQ(url->query(), "q");
    EXPECT_EQ(url->fragment(), "f");
    EXPECT_EQ(url->withoutFragment(), "http://u:p@[::1]:8080/a/c?q");

    const std::pair<const char *, UrlHostKind> kinds[] = {
        {"mailto:a@b", UrlHostKind::None},      {"file:///x", UrlHostKind::Empty},
        {"sc://h%41/", UrlHostKind::Opaque},    {"http://0x7f.1/", UrlHostKind::Ipv4},
        {"http://Ex.COM", UrlHostKind::Domain},
    };
    for (const auto &[input, kind] : kinds) {
        const std::optional<Url> parsed = parseUrl(input);
        ASSERT_TRUE(parsed) << input;
        EXPECT_EQ(parsed->hostKind, kind) << input;
    }
    EXPECT_TRUE(parseUrl("mailto:a@b")->hasOpaquePath());
    // The first number fills the first byte and the last one fills the remaining three: 0x7f is
    // 127, and 1 becomes 0.0.1.
    EXPECT_EQ(parseUrl("http://0x7f.1/")->hostname(), "127.0.0.1");
    EXPECT_EQ(parseUrl("http://Ex.COM")->pathname(), "/");
}

// Without a host, a path that starts with two slashes would read back as a host, so href puts "/."
// in front of it. That prefix is not part of the path: it must appear again when the result still
// needs it and vanish when it does not, as for "../..", which leaves "/".
TEST(UrlStandardTest, ABaseWithADotPrefixedPathIsCopiedWithoutTheDot)
{
    const std::optional<Url> base = parseUrl("web+demo:/.//not-a-host/");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->pathname(), "//not-a-host/");
    const std::pair<const char *, const char *> cases[] = {
        {"x", "web+demo:/.//not-a-host/x"},
        {"?q", "web+demo:/.//not-a-host/?q"},
        {"../..", "web+demo:/"},
        {"/", "web+demo:/"},
        {"//h/", "web+demo://h/"},
    };
    for (const auto &[input, href] : cases) {
        const std::optional<Url> url = parseUrl(input, &*base);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->href, href) << input;
    }
}

// The order of calls matters, as they all write to the same `url`: each success must show nothing
// left over from the call before it, and the one after the failure must be complete again.
TEST(UrlStandardTest, ParsingIntoOneUrlReusesItAndFailureLeavesItReusable)
{
    const std::optional<Url> base = parseUrl("https://example.com/a/b?x#y");
    ASSERT_TRUE(base);
    Url url;
    ASSERT_TRUE(parseUrlInto(url, "c/d?e#f", &*base));
    EXPECT_EQ(url.href, "https://example.com/a/c/d?e#f");
    EXPECT_FALSE(parseUrlInto(url, "http://exa mple.com/", &*base));
    // A lone fragment keeps the base's path and query and replaces only its fragment.
    ASSERT_TRUE(parseUrlInto(url, "#z", &*base));
    EXPECT_EQ(url.href, "https://example.com/a/b?x#z");
    EXPECT_EQ(url.search(), "?x");
    EXPECT_EQ(url.hash(), "#z");
    // The empty input gives the base without its fragment, so "#z" from the previous call must be
    // gone too.
    ASSERT_TRUE(parseUrlInto(url, "", &*base));
    EXPECT_EQ(url.href, "https://example.com/a/b?x");
    // A relative input has nothing to resolve against when no base is given.
    EXPECT_FALSE(parseUrlInto(url, "relative"));
}

} // namespace

namespace {

// Covers what pages contain in practice: blanks around the address, line breaks and tabs inside
// it, backslashes for slashes, default ports and international host names.
TEST(UrlStandardTest, LinksAsRealPagesWriteThem)
{
    const std::optional<Url> base = parseUrl("http://host/dir/page.html");
    ASSERT_TRUE(base);
    // In the snowman case U+3002, the ideographic full stop, separates labels like a dot. Its
    // literal is split because the "c" of "com" would otherwise be read as another digit of the
    // hex escape.
    const std::pair<const char *, const char *> cases[] = {
        {" foo.html  ", "http://host/dir/foo.html"},
        {"fo\no.ht\tml\r\n", "http://host/dir/foo.html"},
        {"img\\photo.jpg", "http://host/dir/img/photo.jpg"},
        {"..\\index.html", "http://host/index.html"},
        {"/css/site.css", "http://host/css/site.css"},
        {"//cdn.example.com/lib.js", "http://cdn.example.com/lib.js"},
        {"sub/", "http://host/dir/sub/"},
        {"http://Example.COM:80", "http://example.com/"},
        {"http://example.com/a/b/../c/%2e/d", "http://example.com/a/c/d"},
        {"http://0x7F.0.0.1/", "http://127.0.0.1/"},
        {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
        {"http://\xE4\xBE\x8B\xE3\x81\x88.jp/", "http://xn--r8jz45g.jp/"},
        // No hyphen rules on labels, as domain to ASCII asks with beStrict false.
        {"http://-\xC3\xBC.com/", "http://xn----eha.com/"},
        {"http://ab--\xC3\xBC.com/", "http://xn--ab---3ra.com/"},
        {"http://-\xC3\x9C-X.com/", "http://xn----x-hoa.com/"},
        {"http://\xC3\xBC.ab--cd.-x-.com/", "http://xn--tda.ab--cd.-x-.com/"},
        {"http://\xE2\x98\x83\xE3\x80\x82"
         "com/",
         "http://xn--n3h.com/"},
        {"http://XN----EHA.com/", "http://xn----eha.com/"},   // the A-label of "-\xC3\xBC"
        {"http://xn---A-yka.com/", "http://xn---a-yka.com/"}, // mapped to lower case before it is decoded
        {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        {"javascript:void(0)", "javascript:void(0)"},
        {"?page=2", "http://host/dir/page.html?page=2"},
        {"#top", "http://host/dir/page.html#top"},
    };
    for (const auto &[input, href] : cases) {
        const std::optional<Url> url = parseUrl(input, &*base);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->href, href) << input;
    }
    EXPECT_FALSE(parseUrl("http://exa mple.com/", &*base));
    EXPECT_FALSE(parseUrl("http://xn----x.com/", &*base));   // no Punycode
    EXPECT_FALSE(parseUrl("http://xn----kfa.com/", &*base)); // "-\xC3\x9C": U+00DC maps to U+00FC
    // A port has to fit in 16 bits, so 65535 is the highest.
    EXPECT_FALSE(parseUrl("http://host:99999/", &*base));
}

} // namespace

// SPDX-License-Identifier: MIT
#include "encodingdetect.h"

#include "asciichars.h"
#include "core/page/pagetext.h"

#include <algorithm>
#include <string>
#include <vector>

namespace linkgrab {

namespace {

// Decides which encoding a page's bytes are read in. The decision tries its evidence in a fixed
// order, stops at the first source that yields an encoding and returns it with the reason. Labels
// from a Content-Type header and from a meta tag end in the same lookup, which trims and
// lowercases them before comparing. The meta search walks the start of the page with one read
// position, which the tag loop and the attribute reader hand back and forth, each leaving it where
// the other must resume. Nothing is kept between calls.
std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

constexpr bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// The charset named in a <meta content> value, as browsers extract it.
std::optional<std::string_view> charsetOfMetaContent(std::string_view content)
{
    std::size_t pos = 0;
    for (;;) {
        std::size_t found = std::string_view::npos;
        // The bound keeps all seven letters inside the value, so a shorter value ends the search
        // at once.
        for (std::size_t at = pos; at + 7 <= content.size(); ++at) {
            if (startsWithLower(content, at, "charset")) {
                found = at;
                break;
            }
        }
        if (found == std::string_view::npos)
            return std::nullopt;
        pos = found + 7;
        while (pos < content.size() && isHtmlSpace(content[pos]))
            ++pos;
        // Without "=" the word is only text and the search goes on from here: in "charset
        // charset=sjis" the second one counts.
        if (pos >= content.size() || content[pos] != '=')
            continue;
        ++pos;
        while (pos < content.size() && isHtmlSpace(content[pos]))
            ++pos;
        if (pos >= content.size())
            return std::nullopt;
        const char quote = content[pos];
        if (quote == '"' || quote == '\'') {
            const std::size_t close = content.find(quote, pos + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            return content.substr(pos + 1, close - pos - 1);
        }
        std::size_t end = pos;
        // An unquoted value ends at a blank or ";", so "charset=euc-jp; x" gives "euc-jp".
        while (end < content.size() && !isHtmlSpace(content[end]) && content[end] != ';')
            ++end;
        return content.substr(pos, end - pos);
    }
}

/// The prescan's reader of attributes; every step past the end ends it.
class Prescan {
public:
    explicit Prescan(TextView bytes)
        : m_bytes(bytes)
    {
    }

    // Each branch leaves m_pos on the last byte it has dealt with, usually a ">", and the
    // increment at the end of the loop steps past it.
    std::optional<PageEncoding> run()
    {
        while (m_pos < m_bytes.size()) {
            if (at("<!--")) {
                // The search starts at the dashes of the opener, so "<!-->" is a whole comment:
                // from 0, "-->" is found at 2 and m_pos becomes 4, the ">".
                const std::size_t end = m_bytes.find("-->", m_pos + 2);
                if (end == TextView::npos)
                    return std::nullopt;
                m_pos = end + 2;
            } else if (startsWithLower(m_bytes, m_pos, "<meta") && m_pos + 5 < m_bytes.size()
                       && (isHtmlSpace(m_bytes[m_pos + 5]) || m_bytes[m_pos + 5] == '/')) {
                m_pos += 5;
                // A tag that declares nothing usable does not end the scan; a later one may still
                // decide.
                if (const std::optional<PageEncoding> found = meta())
                    return found;
                if (m_pos >= m_bytes.size())
                    return std::nullopt;
            } else if (at("<") && m_pos + 1 < m_bytes.size()
                       && (isAsciiLetter(m_bytes[m_pos + 1])
                           || (m_bytes[m_pos + 1] == '/' && m_pos + 2 < m_bytes.size()
                               && isAsciiLetter(m_bytes[m_pos + 2])))) {
                while (m_pos < m_bytes.size() && !isHtmlSpace(m_bytes[m_pos]) && m_bytes[m_pos] != '>')
                    ++m_pos;
                // The attributes are read only to be stepped over, so that a ">" or "<meta" inside
                // a quoted value is not taken for markup.
                while (attribute()) {}
                if (m_pos >= m_bytes.size())
                    return std::nullopt;
            } else if (at("<!") || at("</") || at("<?")) {
                const std::size_t end = m_bytes.find('>', m_pos);
                if (end == TextView::npos)
                    return std::nullopt;
                m_pos = end;
            }
            ++m_pos;
        }
        return std::nullopt;
    }

private:
    // Near the end substr() gives fewer bytes, which compare unequal. m_pos must not be past the
    // size, or substr() throws.
    bool at(std::string_view word) const { return m_bytes.substr(m_pos, word.size()) == word; }

    /// After "<meta": its attributes, and the encoding they declare.
    std::optional<PageEncoding> meta()
    {
        // Names already met in this tag: the first attribute of a name counts and repeats are
        // ignored.
        std::vector<std::string> seen;
        bool gotPragma = false;
        // Empty until a charset is found; true when it came from content, which counts only beside
        // http-equiv="content-type"; false when it came from a charset attribute.
        std::optional<bool> needPragma;
        std::optional<std::string> charset;
        while (attribute()) {
            if (std::find(seen.begin(), seen.end(), m_name) != seen.end())
                continue;
            seen.push_back(m_name);
            if (m_name == "http-equiv") {
                if (m_value == "content-type")
                    gotPragma = true;
            } else if (m_name == "content") {
                if (!charset) {
                    if (const std::optional<std::string_view> named = charsetOfMetaContent(m_value)) {
                        // The name is a view into m_value, which the next attribute() call clears,
                        // so it is copied.
                        charset = std::string(*named);
                        needPragma = true;
                    }
                }
            } else if (m_name == "charset") {
                // Replaces a charset taken from content, and the test above keeps a later content
                // from replacing this one, so the order of the two does not matter.
                charset = m_value;
                needPragma = false;
            }
        }
        // Judged only after the last attribute, since http-equiv may follow content.
        if (!needPragma || (*needPragma && !gotPragma) || !charset)
            return std::nullopt;
        // Must come before the lookup, which gives none for these labels. A tag readable byte by
        // byte cannot stand in real UTF-16 text.
        if (isUtf16Label(*charset))
            return PageEncoding::Utf8;
        return encodingFromLabel(*charset);
    }

    /// Reads the next attribute into m_name and m_value; false when there is
    /// none (at a ">" or past the end).
    bool attribute()
    {
        while (m_pos < m_bytes.size() && (isHtmlSpace(m_bytes[m_pos]) || m_bytes[m_pos] == '/'))
            ++m_pos;
        if (m_pos >= m_bytes.size() || m_bytes[m_pos] == '>')
            return false;
        m_name.clear();
        m_value.clear();
        for (;; ++m_pos) {
            if (m_pos >= m_bytes.size())
                return false;
            const char c = m_bytes[m_pos];
            // A leading "=" belongs to the name: "=a=b" gives the name "=a" and the value "b".
            if (c == '=' && !m_name.empty()) {
                ++m_pos;
                return value();
            }
            if (isHtmlSpace(c))
                break;
            // The byte is not consumed: the next call skips the "/" or stops at the ">".
            if (c == '/' || c == '>')
                return true;
            m_name.push_back(asciiLower(c));
        }
        while (m_pos < m_bytes.size() && isHtmlSpace(m_bytes[m_pos]))
            ++m_pos;
        if (m_pos >= m_bytes.size())
            return false;
        // Something other than "=" follows the blanks, so this attribute has an empty value and
        // m_pos already rests where the next call starts.
        if (m_bytes[m_pos] != '=')
            return true;
        ++m_pos;
        return value();
    }

    // Called with m_pos just past the "=" and m_value cleared. Returns false when the bytes end
    // before the value does, so a value cut off there is not reported as an attribute.
    bool value()
    {
        while (m_pos < m_bytes.size() && isHtmlSpace(m_bytes[m_pos]))
            ++m_pos;
        if (m_pos >= m_bytes.size())
            return false;
        const char quote = m_bytes[m_pos];
        if (quote == '"' || quote == '\'') {
            for (++m_pos; m_pos < m_bytes.size(); ++m_pos) {
                if (m_bytes[m_pos] == quote) {
                    // Steps past the closing quote, which would otherwise begin the next name.
                    ++m_pos;
                    return true;
                }
                m_value.push_back(asciiLower(m_bytes[m_pos]));
            }
            return false;
        }
        if (quote == '>')
            return true;
        for (; m_pos < m_bytes.size(); ++m_pos) {
            const char c = m_bytes[m_pos];
            if (isHtmlSpace(c) || c == '>')
                return true;
            m_value.push_back(asciiLower(c));
        }
        return false;
    }

    TextView m_bytes;
    std::size_t m_pos = 0;
    // Name and value of the attribute last read, in ASCII lower case, so callers compare them
    // directly; meaningful only after attribute() returned true.
    std::string m_name;
    std::string m_value;
};

} // namespace

std::optional<PageEncoding> encodingFromLabel(std::string_view label)
{
    static constexpr std::string_view kUtf8[] = {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8",
                                                 "x-unicode20utf8"};
    static constexpr std::string_view kShiftJis[] = {"csshiftjis", "ms932", "ms_kanji",    "shift-jis",
                                                     "shift_jis",  "sjis",  "windows-31j", "x-sjis"};
    static constexpr std::string_view kEucJp[] = {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"};
    // The lists hold lower case only, so " Shift_JIS " has to become "shift_jis" before the
    // search.
    const std::string name = lowered(trimmedHtmlSpace(label));
    const auto in = [&](const auto &labels) {
        return std::find(std::begin(labels), std::end(labels), name) != std::end(labels);
    };
    if (in(kUtf8))
        return PageEncoding::Utf8;
    if (in(kShiftJis))
        return PageEncoding::ShiftJis;
    if (in(kEucJp))
        return PageEncoding::EucJp;
    return std::nullopt;
}

bool isUtf16Label(std::string_view label)
{
    static constexpr std::string_view kUtf16[] = {"csunicode", "iso-10646-ucs-2", "ucs-2",
                                                  "unicode",   "unicodefeff",     "utf-16",
                                                  "utf-16le",  "unicodefffe",     "utf-16be"};
    const std::string name = lowered(trimmedHtmlSpace(label));
    return std::find(std::begin(kUtf16), std::end(kUtf16), name) != std::end(kUtf16);
}

std::optional<std::string_view> charsetOfContentType(std::string_view contentType)
{
    // Parameters follow the type, each after a ";": name=value, the value
    // possibly quoted.
    std::size_t pos = contentType.find(';');
    while (pos != std::string_view::npos) {
        ++pos;
        while (pos < contentType.size() && isHtmlSpace(contentType[pos]))
            ++pos;
        const std::size_t eq = contentType.find('=', pos);
        const std::size_t next = contentType.find(';', pos);
        // For the last parameter next is npos, the largest value, so eq < next still holds; an "="
        // that belongs to a later parameter fails the test.
        if (eq != std::string_view::npos && eq < next
            && lowered(trimmedHtmlSpace(contentType.substr(pos, eq - pos))) == "charset") {
            std::string_view value = trimmedHtmlSpace(
                contentType.substr(eq + 1, next == std::string_view::npos ? std::string_view::npos : next - eq - 1));
            if (value.size() >= 2 && value.front() == '"') {
                const std::size_t close = value.find('"', 1);
                // In "utf-8" with its quotes the closing one is at 6, so 5 bytes are taken from 1.
                // With no closing quote the rest is taken.
                value = value.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            }
            // The first charset parameter settles the result, even when it is empty.
            if (value.empty())
                return std::nullopt;
            return value;
        }
        pos = next;
    }
    return std::nullopt;
}

std::optional<PageEncoding> prescanMetaEncoding(TextView bytes)
{
    return Prescan(bytes.substr(0, 1024)).run();
}

PageEncoding chosenEncoding(EncodingChoice choice)
{
    switch (choice) {
    case EncodingChoice::ShiftJis:
        return PageEncoding::ShiftJis;
    case EncodingChoice::Utf8:
    case EncodingChoice::Auto:
        // Auto gets a fixed answer here; decideEncoding() handles Auto itself and calls this only
        // for an explicit choice.
        return PageEncoding::Utf8;
    case EncodingChoice::EucJp:
        return PageEncoding::EucJp;
    }
    return PageEncoding::ShiftJis;
}

EncodingDecision decideEncoding(EncodingChoice choice, TextView head, std::size_t fileSize,
                                std::string_view contentType, const EncodingDetector &detect)
{
    if (choice != EncodingChoice::Auto)
        return {chosenEncoding(choice), EncodingReason::Chosen};
    if (isMarkedPageFile(head, fileSize))
        return {PageEncoding::Utf8, EncodingReason::Utf16Mark};
    if (head.substr(0, 3) == "\xEF\xBB\xBF")
        return {PageEncoding::Utf8, EncodingReason::Utf8Mark};
    if (const std::optional<std::string_view> charset = charsetOfContentType(contentType)) {
        // A label the lookup does not know, a UTF-16 one included, leaves the decision to the
        // steps below.
        if (const std::optional<PageEncoding> named = encodingFromLabel(*charset))
            return {*named, EncodingReason::HttpHeader};
    }
    if (const std::optional<PageEncoding> declared = prescanMetaEncoding(head))
        return {*declared, EncodingReason::MetaDeclaration};
    // Calling an empty std::function throws, so a missing detector is skipped and the default
    // applies.
    if (detect) {
        if (const std::optional<PageEncoding> guessed = detect(head))
            return {*guessed, EncodingReason::Detector};
    }
    return {PageEncoding::ShiftJis, EncodingReason::Default};
}

} // namespace linkgrab

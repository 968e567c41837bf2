// SPDX-License-Identifier: MIT
// The file name a server gives in a Content-Disposition header.
#include "contentdisposition.h"

#include "core/text/asciichars.h"

#include <cstddef>
#include <cstdint>

namespace linkgrab {

namespace {

// Picks a file name out of a Content-Disposition header and returns it as UTF-8.
// forEachParameter() splits the header and hands each name and unescaped value to a visitor, which
// decodes `filename*` by its stated charset and `filename` by trying several readings. Decoders
// report failure as an empty optional, so that the caller can go on to the next reading. Path
// parts are cut off last, on the decoded name.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

char lower(char c)
{
    // Folds ASCII letters only, whatever the locale; other bytes compare as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

/// One parameter of the header: its name and its value, a quoted string
/// already unescaped.
struct Parameter {
    // A view into the header, valid only as long as the header's bytes; the value is a copy
    // because unescaping changes it.
    std::string_view name;
    std::string value;
};

/// The parameters after the disposition type, in order. A quoted string may
/// hold ";"; one without its closing quote runs to the end of the header.
template<typename Visit>
void forEachParameter(std::string_view header, Visit visit)
{
    // The search for the first ";" skips the disposition type; a header without one has no
    // parameters.
    std::size_t pos = header.find(';');
    while (pos != std::string_view::npos && pos < header.size()) {
        ++pos;
        const std::size_t equals = header.find_first_of("=;", pos);
        if (equals == std::string_view::npos)
            return;
        // A parameter without "=" is skipped; `pos` stays on its ";" for the loop to step over.
        if (header[equals] == ';') {
            pos = equals;
            continue;
        }
        Parameter parameter{trimmed(header.substr(pos, equals - pos)), {}};
        std::size_t at = equals + 1;
        while (at < header.size() && isBlank(header[at]))
            ++at;
        if (at < header.size() && header[at] == '"') {
            for (++at; at < header.size() && header[at] != '"'; ++at) {
                // The backslash is dropped and the next character taken as it is, so `a\"b` gives
                // `a"b` and an escaped quote does not end the string. A backslash that ends the
                // header is kept.
                if (header[at] == '\\' && at + 1 < header.size())
                    ++at;
                parameter.value += header[at];
            }
            // Starts at the closing quote, so a ";" inside the string is not found, and anything
            // between the quote and the next ";" is ignored.
            pos = header.find(';', at);
        } else {
            pos = header.find(';', at);
            parameter.value = std::string(trimmed(header.substr(at, pos == std::string_view::npos ? pos : pos - at)));
        }
        visit(parameter);
    }
}

/// An RFC 8187 value, `charset'language'percent-encoded`, as UTF-8.
std::optional<std::string> decodeExtendedValue(std::string_view value)
{
    // `UTF-8'ja'%E3%81%82` splits at its two quotes into the charset, a language that is not used,
    // and the bytes E3 81 82.
    const std::size_t charsetEnd = value.find('\'');
    if (charsetEnd == std::string_view::npos)
        return std::nullopt;
    const std::size_t languageEnd = value.find('\'', charsetEnd + 1);
    if (languageEnd == std::string_view::npos)
        return std::nullopt;
    const std::string_view charset = value.substr(0, charsetEnd);
    const bool utf8 = equalsIgnoringCase(charset, "UTF-8");
    if (!utf8 && !equalsIgnoringCase(charset, "ISO-8859-1"))
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = languageEnd + 1; i < value.size(); ++i) {
        if (value[i] != '%') {
            bytes += value[i];
            continue;
        }
        // Both digits must lie inside the value. A cut-off or malformed escape refuses the whole
        // value, which leaves the plain `filename` to be used.
        const int high = i + 2 < value.size() ? hexDigitValue(value[i + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(value[i + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high << 4 | low);
        i += 2;
    }
    if (utf8)
        return isWellFormedUtf8(bytes) ? std::optional<std::string>(std::move(bytes)) : std::nullopt;
    std::string latin1;
    // Latin-1 bytes equal their code points: E9 becomes U+00E9, written C3 A9. The cast keeps
    // bytes from 0x80 up from turning negative.
    for (const char c : bytes)
        appendUtf8(static_cast<unsigned char>(c), latin1);
    return latin1;
}

std::optional<std::string> decodeBase64(std::string_view text)
{
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        // Six bits come in per character and a byte goes out once eight are there: "QUI=" gives
        // 0x41 after "U" with 4 bits left, then 0x42 after "I" with 2 left, which are dropped.
        // Missing padding is accepted.
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

/// One RFC 2047 encoded word, `=?charset?B|Q?text?=`, as UTF-8.
std::optional<std::string> decodeEncodedWord(std::string_view word)
{
    if (word.size() < 8 || word.substr(0, 2) != "=?" || word.substr(word.size() - 2) != "?=")
        return std::nullopt;
    const std::string_view inner = word.substr(2, word.size() - 4);
    const std::size_t first = inner.find('?');
    if (first == std::string_view::npos || first + 2 >= inner.size() || inner[first + 2] != '?')
        return std::nullopt;
    const std::string_view charset = inner.substr(0, first);
    const char scheme = lower(inner[first + 1]);
    const std::string_view encoded = inner.substr(first + 3);
    std::optional<std::string> bytes;
    if (scheme == 'b') {
        bytes = decodeBase64(encoded);
    } else if (scheme == 'q') {
        // Makes the optional hold an empty string to append to; with an unknown scheme it stays
        // unset and the word is refused.
        bytes.emplace();
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            if (encoded[i] == '_') {
                *bytes += ' ';
            } else if (encoded[i] == '=' && i + 2 < encoded.size() && hexDigitValue(encoded[i + 1]) >= 0
                       && hexDigitValue(encoded[i + 2]) >= 0) {
                *bytes += static_cast<char>(hexDigitValue(encoded[i + 1]) << 4 | hexDigitValue(encoded[i + 2]));
                i += 2;
            } else {
                *bytes += encoded[i];
            }
        }
    }
    if (!bytes)
        return std::nullopt;
    if (equalsIgnoringCase(charset, "UTF-8"))
        return isWellFormedUtf8(*bytes) ? bytes : std::nullopt;
    if (equalsIgnoringCase(charset, "Shift_JIS") || equalsIgnoringCase(charset, "CP932")
        || equalsIgnoringCase(charset, "Windows-31J"))
        return toUtf8(PageEncoding::ShiftJis, *bytes);
    if (equalsIgnoringCase(charset, "EUC-JP"))
        return toUtf8(PageEncoding::EucJp, *bytes);
    return std::nullopt;
}

/// A plain `filename` value as UTF-8.
std::string decodePlainValue(const std::string &value, PageEncoding legacy)
{
    // Tried first because an encoded word is usually plain ASCII and would pass the UTF-8 test
    // below undecoded. The value must be one such word from end to end.
    if (std::optional<std::string> word = decodeEncodedWord(value))
        return std::move(*word);
    if (isWellFormedUtf8(value))
        return value;
    // Last resort: bytes that are not well-formed UTF-8 are read in the caller's encoding.
    return toUtf8(legacy, value);
}

std::optional<std::string> lastComponent(std::string name)
{
    // Needs UTF-8, where these two bytes are never part of a longer character; in Shift_JIS a
    // backslash byte can be the second half of one. `dir\a.txt` gives `a.txt`, and `dir/` leaves
    // nothing and so no name.
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return name;
}

} // namespace

std::optional<std::string> contentDispositionFileName(std::string_view header, PageEncoding legacy)
{
    std::optional<std::string> extended;
    std::optional<std::string> plain;
    forEachParameter(header, [&](const Parameter &parameter) {
        // The first `filename*` that decodes is kept; one that fails leaves `extended` unset, so a
        // later one still gets its turn.
        if (!extended && equalsIgnoringCase(parameter.name, "filename*"))
            extended = decodeExtendedValue(parameter.value);
        else if (!plain && equalsIgnoringCase(parameter.name, "filename"))
            plain = decodePlainValue(parameter.value, legacy);
    });
    // Preferred wherever it stood in the header; if no usable component is left of it, the plain
    // name is tried.
    if (extended) {
        if (std::optional<std::string> name = lastComponent(std::move(*extended)))
            return name;
    }
    if (plain)
        return lastComponent(std::move(*plain));
    return std::nullopt;
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The download queue's naming rules.
#include "platform/net/queue/queuenames.h"

#include "core/text/asciichars.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace linkgrab {

namespace {

struct UrlParts {
    std::string_view scheme;
    std::string_view authority;
    std::string_view path; ///< from its first "/", without query or fragment
};

UrlParts splitUrl(std::string_view url)
{
    UrlParts parts;
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return parts;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return parts;
    }
    parts.scheme = url.substr(0, colon);
    std::string_view rest = url.substr(colon + 1);
    rest = rest.substr(0, std::min(rest.find('#'), rest.size()));
    rest = rest.substr(0, std::min(rest.find('?'), rest.size()));
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        parts.authority = rest.substr(0, slash);
        rest.remove_prefix(slash);
    }
    parts.path = rest;
    return parts;
}

std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

/// The length of the UTF-8 sequence starting at `pos` (1 for a stray byte).
std::size_t utf8Length(std::string_view text, std::size_t pos)
{
    return detail::utf8CharLength(text, pos);
}

/// True when the byte at `pos` starts no well-formed UTF-8 sequence.
bool isStrayByte(std::string_view text, std::size_t pos)
{
    return static_cast<unsigned char>(text[pos]) >= 0x80 && detail::utf8CharLength(text, pos) == 1;
}

/// The code point of the well-formed sequence at `pos` of `length` bytes.
char32_t utf8Value(std::string_view text, std::size_t pos, std::size_t length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
        return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) | (char32_t(byte(2) & 0x3F) << 6)
            | (byte(3) & 0x3F);
    }
}

/// `text` cut to at most `maxBytes` at a character boundary.
std::string_view cutAtChar(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + utf8Length(text, end);
        if (next > maxBytes)
            break;
        end = next;
    }
    return text.substr(0, end);
}

/// Where the extension of `name` starts (its "."), "tar.gz" and the like taken
/// whole; name.size() when it has none. A name that is all extension has none.
std::size_t extensionStart(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return name.size();
    std::size_t start = dot;
    if (start >= 4 && name.size() - dot <= 4) {
        std::string before(name.substr(start - 4, 4));
        std::transform(before.begin(), before.end(), before.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        if (before == ".tar" && start > 4)
            start -= 4;
    }
    // An "extension" of 16 bytes or more is part of the name.
    return name.size() - start > 16 ? name.size() : start;
}

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

} // namespace

std::optional<std::string> safeFileName(std::string_view utf8, std::size_t maxBytes)
{
    std::string name;
    name.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = utf8Length(utf8, i);
        const bool stray = isStrayByte(utf8, i);
        const char32_t c = stray ? char32_t(0xFFFD) : utf8Value(utf8, i, length);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == '/' || c == '\\')
            name += '_';
        else if (stray)
            name += "\xEF\xBF\xBD"; // a stray byte shows as U+FFFD
        else
            name.append(utf8.substr(i, length));
        i += length;
    }
    const std::size_t first = name.find_first_not_of(". ");
    if (first == std::string::npos)
        return std::nullopt;
    name.erase(0, first);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (name.size() > maxBytes) {
        const std::size_t ext = extensionStart(name);
        const std::string extension = name.substr(ext);
        if (extension.size() < maxBytes / 2)
            name =
                std::string(cutAtChar(std::string_view(name).substr(0, ext), maxBytes - extension.size())) + extension;
        else
            name = std::string(cutAtChar(name, maxBytes));
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
    }
    if (name.empty())
        return std::nullopt;
    return name;
}

QueueNameResult queueLinkName(const QByteArray &url, PageEncoding encoding)
{
    const UrlParts parts = splitUrl(std::string_view(url.constData(), static_cast<std::size_t>(url.size())));
    if (parts.scheme.empty())
        return {{}, "アドレスが絶対アドレスではありません"};
    const std::size_t slash = parts.path.rfind('/');
    const std::string_view segment = slash == std::string_view::npos ? parts.path : parts.path.substr(slash + 1);
    if (segment.empty())
        return {"index.html", {}};
    const std::string bytes = percentDecode(segment);
    std::optional<std::string> name = safeFileName(toUtf8(encoding, bytes));
    if (!name)
        return {{}, "安全なファイル名にできません"};
    return {std::move(*name), {}};
}

QueueFolderResult queueSubfolders(const QByteArray &url, QueueSubfolders mode, PageEncoding encoding)
{
    QueueFolderResult result;
    if (mode == QueueSubfolders::None)
        return result;
    const std::string host = urlHost(url);
    std::optional<std::string> safeHost = safeFileName(host);
    if (!safeHost) {
        result.error = "ホスト名をフォルダ名にできません";
        return result;
    }
    result.segments.push_back(std::move(*safeHost));
    if (mode == QueueSubfolders::HostAndPath) {
        const UrlParts parts = splitUrl(std::string_view(url.constData(), static_cast<std::size_t>(url.size())));
        std::string_view path = parts.path;
        const std::size_t last = path.rfind('/');
        path = last == std::string_view::npos ? std::string_view{} : path.substr(0, last);
        while (!path.empty()) {
            const std::size_t slash = std::min(path.find('/'), path.size());
            const std::string_view segment = path.substr(0, slash);
            path.remove_prefix(std::min(slash + 1, path.size()));
            if (segment.empty())
                continue;
            std::optional<std::string> safe = safeFileName(toUtf8(encoding, percentDecode(segment)));
            if (!safe) {
                result.segments.clear();
                result.error = "安全なフォルダ名にできません";
                return result;
            }
            result.segments.push_back(std::move(*safe));
        }
    }
    return result;
}

std::string numberedFileName(std::string_view name, int n, std::size_t maxBytes)
{
    const std::size_t ext = extensionStart(name);
    const std::string suffix = " (" + std::to_string(n) + ")";
    std::string_view extension = name.substr(ext);
    std::string_view stem = name.substr(0, ext);
    if (suffix.size() + extension.size() >= maxBytes)
        extension = {};
    stem = cutAtChar(stem, maxBytes - suffix.size() - extension.size());
    return std::string(stem) + suffix + std::string(extension);
}

bool namesBinaryDocument(std::string_view name)
{
    static constexpr std::array<std::string_view, 58> kExtensions = {
        "jpg",  "jpeg", "png",  "gif", "webp", "bmp", "tif",  "tiff", "svg", "ico", "avif", "heic",
        "zip",  "rar",  "7z",   "gz",  "tgz",  "bz2", "xz",   "zst",  "tar", "lzh", "cab",  "iso",
        "dmg",  "mp3",  "wav",  "ogg", "flac", "m4a", "aac",  "opus", "wma", "mid", "mp4",  "m4v",
        "mkv",  "webm", "avi",  "mov", "wmv",  "flv", "mpg",  "mpeg", "pdf", "doc", "docx", "xls",
        "xlsx", "ppt",  "pptx", "odt", "ods",  "odp", "epub", "rtf",  "exe", "apk"};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string extension = lowerAscii(name.substr(dot + 1));
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

std::string urlScheme(const QByteArray &url)
{
    return lowerAscii(splitUrl(std::string_view(url.constData(), static_cast<std::size_t>(url.size()))).scheme);
}

std::string urlHost(const QByteArray &url)
{
    std::string_view authority =
        splitUrl(std::string_view(url.constData(), static_cast<std::size_t>(url.size()))).authority;
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        return lowerAscii(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
    }
    return lowerAscii(authority.substr(0, std::min(authority.find(':'), authority.size())));
}

} // namespace linkgrab

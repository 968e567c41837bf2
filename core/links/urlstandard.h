// SPDX-License-Identifier: MIT
// Addresses as the WHATWG URL Standard parses and serializes them, in one string with offsets.
#pragma once

#include "core/text/encoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace linkgrab {

/// What the host of a Url is.
enum class UrlHostKind : unsigned char {
    None,   ///< no host at all ("mailto:x", "sc:/x"); host() and hostname() are empty
    Empty,  ///< an empty host ("file:///x", "sc:///x")
    Domain, ///< a domain, ASCII and lower case after domain to ASCII
    Ipv4,   ///< an IPv4 address, serialized in dotted decimal
    Ipv6,   ///< an IPv6 address, serialized compressed inside "[" "]"
    Opaque, ///< the host of a non-special address, percent-encoded as written
};

/// A parsed address: its serialization (href) and where each component sits
/// in it. The component accessors give the same strings as the Standard's
/// URL API getters (protocol() with its ":", search() with its "?" and empty
/// when the query is empty, and so on). A Url is only made by parseUrl(); its
/// href is always ASCII.
struct Url {
    static constexpr std::uint32_t npos = UINT32_MAX;

    std::string href;
    std::uint32_t schemeEnd = 0;     ///< offset of the ":" after the scheme
    std::uint32_t usernameStart = 0; ///< username is [usernameStart, usernameEnd)
    std::uint32_t usernameEnd = 0;
    std::uint32_t passwordStart = 0; ///< password is [passwordStart, passwordEnd)
    std::uint32_t passwordEnd = 0;
    std::uint32_t hostStart = 0; ///< hostname is [hostStart, hostEnd)
    std::uint32_t hostEnd = 0;
    std::uint32_t pathStart = 0;        ///< path runs to queryStart, fragmentStart or the end
    std::uint32_t queryStart = npos;    ///< offset of the "?", npos when the query is null
    std::uint32_t fragmentStart = npos; ///< offset of the "#", npos when the fragment is null
    std::int32_t portNumber = -1;       ///< -1 when there is no port (or it is the default one)
    UrlHostKind hostKind = UrlHostKind::None;
    bool opaquePath = false;      ///< "mailto:x", "javascript:...": the path is one string
    unsigned char schemeKind = 0; ///< internal: which special scheme, 0 for none

    /// True for http, https, ftp, ws, wss and file.
    bool isSpecial() const { return schemeKind != 0; }
    bool hasOpaquePath() const { return opaquePath; }
    bool hasHost() const { return hostKind != UrlHostKind::None; }
    bool hasCredentials() const { return usernameEnd > usernameStart || passwordEnd > passwordStart; }

    /// The scheme without ":" ("http").
    std::string_view scheme() const { return std::string_view(href).substr(0, schemeEnd); }
    /// The scheme with ":" ("http:").
    std::string_view protocol() const { return std::string_view(href).substr(0, schemeEnd + 1); }
    std::string_view username() const { return range(usernameStart, usernameEnd); }
    std::string_view password() const { return range(passwordStart, passwordEnd); }
    /// The serialized host without the port ("example.com", "[::1]", "1.2.3.4"); empty when none.
    std::string_view hostname() const { return range(hostStart, hostEnd); }
    /// hostname() and ":port" when there is a port.
    std::string_view host() const { return range(hostStart, hasHost() ? pathStart : hostEnd); }
    /// The port's digits, empty when there is no port or it is the scheme's default.
    std::string_view port() const { return portNumber < 0 ? std::string_view() : range(hostEnd + 1, pathStart); }
    /// The serialized path ("/a/b", "x@example.com" for an opaque path).
    std::string_view pathname() const { return range(pathStart, pathEnd()); }
    /// "?" and the query; empty when the query is null or empty.
    std::string_view search() const
    {
        std::uint32_t end = fragmentStart == npos ? size() : fragmentStart;
        return queryStart == npos || end - queryStart <= 1 ? std::string_view() : range(queryStart, end);
    }
    /// The query without "?"; empty when null or empty.
    std::string_view query() const { return search().empty() ? std::string_view() : search().substr(1); }
    /// "#" and the fragment; empty when the fragment is null or empty.
    std::string_view hash() const
    {
        return fragmentStart == npos || size() - fragmentStart <= 1 ? std::string_view() : range(fragmentStart, size());
    }
    /// The fragment without "#"; empty when null or empty.
    std::string_view fragment() const { return hash().empty() ? std::string_view() : hash().substr(1); }
    /// href without "#" and the fragment.
    std::string_view withoutFragment() const
    {
        return std::string_view(href).substr(0, fragmentStart == npos ? href.size() : fragmentStart);
    }

    std::uint32_t pathEnd() const
    {
        return queryStart != npos ? queryStart : fragmentStart != npos ? fragmentStart : size();
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(href.size()); }
    std::string_view range(std::uint32_t from, std::uint32_t to) const
    {
        return std::string_view(href).substr(from, to - from);
    }
};

/// Converts a host's bytes in a page's encoding to UTF-8 (`context` is PageBytes::context).
using HostToUtf8 = std::string (*)(std::string_view pageBytes, PageEncoding encoding, const void *context);

/// How to read the address of a page that is not UTF-8. The characters of
/// the input are grouped by `encoding` (so that a Shift_JIS trail byte such as
/// 0x5C is never read as "\"); every byte of a non-ASCII character in the
/// path, query or fragment is percent-encoded as it is, without transcoding;
/// a host is converted to UTF-8 by `hostToUtf8` (by toUtf8() of core/text/encoding.h
/// when null) and then goes through domain to ASCII. With PageEncoding::Utf8
/// this is exactly the Standard.
struct PageBytes {
    PageEncoding encoding = PageEncoding::Utf8;
    HostToUtf8 hostToUtf8 = nullptr;
    const void *context = nullptr;
};

/// The basic URL parser of the Standard on UTF-8 `input` against `base`
/// (none when null): leading and trailing C0 controls and spaces are stripped,
/// tabs and newlines dropped, everything else as the Standard says. Bytes that
/// are not well-formed UTF-8 read as U+FFFD, as a browser decodes them. Gives
/// nullopt where the Standard gives failure (no scheme and no base, a bad host,
/// a bad port, ...). Never throws except std::bad_alloc.
std::optional<Url> parseUrl(std::string_view input, const Url *base = nullptr);

/// parseUrl() for the bytes of a page in `page.encoding` (see PageBytes).
std::optional<Url> parseUrl(std::string_view input, const Url *base, const PageBytes &page);

/// parseUrl() into `out`, reusing its href's capacity: parsing many inputs
/// into the same Url allocates only when an href is longer than any before.
/// Returns false on failure; `out` is then unspecified (but valid to reuse).
/// `out` and `base` must be different objects.
bool parseUrlInto(Url &out, std::string_view input, const Url *base = nullptr, const PageBytes *page = nullptr);

/// True for the special schemes http, https, ftp, ws, wss and file (lower case, without ":").
bool isSpecialScheme(std::string_view scheme);

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The URL Standard's host parser: IPv6, opaque hosts, domains through UTS #46 and IPv4.
#pragma once

#include "core/links/urlstandard.h"

#include <optional>
#include <string>
#include <string_view>

namespace linkgrab::url {

/// Parses the host `input` (UTF-8, possibly malformed, tabs and newlines
/// already removed) and appends its serialization to `out`. `special` is
/// whether the address's scheme is special (a non-special one has an opaque
/// host). Gives the kind of host, or nullopt on failure with `out` as it was.
/// An empty input gives UrlHostKind::Empty for a non-special scheme and
/// failure for a special one.
std::optional<UrlHostKind> appendHost(std::string &out, std::string_view input, bool special);

/// The Standard's "ends in a number" on an ASCII domain.
bool endsInNumber(std::string_view domain);

/// Appends the IPv4 serialization of an ASCII domain that ends in a number;
/// false when it is not a valid IPv4 address.
bool appendIpv4(std::string &out, std::string_view domain);

/// Appends "[" the compressed IPv6 serialization "]" of the text between the
/// brackets; false when it is not a valid IPv6 address.
bool appendIpv6(std::string &out, std::string_view inside);

/// UTS #46 ToASCII as the Standard's "domain to ASCII" with beStrict false,
/// on well-formed UTF-8; appends the result and returns true, or false on
/// failure (including an empty result and a forbidden domain code point).
bool appendDomainToAscii(std::string &out, std::string_view utf8Domain);

} // namespace linkgrab::url

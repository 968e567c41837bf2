// SPDX-License-Identifier: MIT
// The shapes of address most links have, resolved without the URL parser.
#pragma once

#include "core/links/urlstandard.h"

#include <string>
#include <string_view>

namespace linkgrab {

/// Resolves the links of the plain shapes straight to the address the URL
/// Standard gives them, so that only the others need the parser: a path
/// ("a/b.html", "../a.html", "./a", "/a/b"), an address with "http://" or
/// "https://", or "//" and the base's scheme, and a host of lower-case ASCII
/// letters, digits, "-" and "." that needs nothing of domain to ASCII; each
/// with a path of bytes the Standard keeps as they are, no "." or ".."
/// segment but the leading ones of a relative path, and a query of printable
/// ASCII that needs no percent-encoding; no port, credentials or fragment.
class PlainAddresses {
public:
    /// For links against `base` (none when null). Keeps what it needs of it.
    explicit PlainAddresses(const Url *base);

    /// When `input` (a link with its character references decoded) has a
    /// plain shape, puts its address into `out` and returns true; otherwise
    /// returns false, `out` unspecified.
    bool resolve(std::string_view input, std::string &out) const;

private:
    std::string m_scheme;    ///< the base's scheme and ":", when plain paths resolve against it
    std::string m_origin;    ///< the base up to its path
    std::string m_directory; ///< the base up to the last "/" of its path
};

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// Address resolution: a link seen from the page it was found in, and the file
// name a link downloads to. Every count is in characters of the text's
// encoding (Shift_JIS unless given); a "/" that is the second byte of a
// double-byte character is no "/".
#pragma once

#include "core/text/encoding.h"
#include "core/text/text.h"

#include <cstddef>
#include <optional>
#include <string>

namespace linkgrab {

/// The address with its last "/" and what follows removed, `steps` times. A
/// pass that would leave no "HTTPS://", "HTTP://" or "FTP://" (any case, at any
/// position) is undone and ends the cutting, so the scheme and host stay. Zero
/// or negative steps, an address without a scheme and an empty address come
/// back unchanged.
Text parentAddress(TextView address, int steps, PageEncoding encoding = PageEncoding::ShiftJis);

/// True when the link begins with "HTTPS://", "HTTP://" or "FTP://" in any case.
bool isAbsoluteLink(TextView link);

/// The pieces of a dot link (a link whose first character is ".").
struct DotLink {
    std::size_t dots;   ///< the "." characters before the first other one; at least 1
    TextView remainder; ///< what follows them, possibly empty
};

/// The dot-link pieces of `link`, or nothing when it does not begin with ".".
std::optional<DotLink> dotLink(TextView link);

/// The characters after the last "/" of `link`; the whole link when it holds
/// no "/"; empty when it ends in "/".
TextView linkFileName(TextView link, PageEncoding encoding = PageEncoding::ShiftJis);

/// The address as it goes over the network: spaces and bytes of 0x80 and above
/// percent-encoded (upper-case hex), as browsers do; every other byte, "%" of
/// an address encoded already included, stays as it is.
std::string percentEncodeAddress(TextView address);

} // namespace linkgrab

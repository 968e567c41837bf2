// SPDX-License-Identifier: MIT
// The file name a server gives in a Content-Disposition header.
#pragma once

#include "core/text/encoding.h"

#include <optional>
#include <string>
#include <string_view>

namespace linkgrab {

/// The file name of a Content-Disposition header value (RFC 6266), as UTF-8.
///
/// - `filename*` (RFC 8187: `charset'language'percent-encoded`, in UTF-8 or
///   ISO-8859-1) comes first, wherever it stands; one that cannot be decoded
///   is passed over.
/// - Else `filename`, a token or a quoted string: UTF-8 as it is, RFC 2047
///   encoded words (`=?UTF-8?B?...?=`, also Shift_JIS and EUC-JP) decoded, and
///   any other bytes read in `legacy`, the encoding of the page the link came
///   from (servers send Shift_JIS names that way).
/// - Only the last path component is kept ("/" and "\" separate), as browsers
///   do; an empty name, "." and ".." give none.
///
/// The disposition type is not looked at. The name is not made safe here: the
/// caller applies its own rules for names on disk. Linear in the header.
std::optional<std::string> contentDispositionFileName(std::string_view header,
                                                      PageEncoding legacy = PageEncoding::ShiftJis);

} // namespace linkgrab

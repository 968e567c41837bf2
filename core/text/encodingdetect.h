// SPDX-License-Identifier: MIT
// Which encoding a page is read in: the user's choice, or decided per page.
#pragma once

#include "encoding.h"
#include "text.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace linkgrab {

/// The user's choice of the page encoding.
enum class EncodingChoice : unsigned char { ShiftJis, Utf8, EucJp, Auto };

/// What decided the encoding of a page.
enum class EncodingReason : unsigned char {
    Chosen,          ///< the user's choice
    Utf16Mark,       ///< the page file begins with FF FE; its text is made UTF-8
    Utf8Mark,        ///< the page begins with EF BB BF
    HttpHeader,      ///< the charset of the Content-Type the server sent
    MetaDeclaration, ///< a <meta> of the first 1024 bytes
    Detector,        ///< the detector's guess on the bytes
    Default,         ///< nothing decided: Shift_JIS
};

struct EncodingDecision {
    PageEncoding encoding = PageEncoding::ShiftJis;
    EncodingReason reason = EncodingReason::Chosen;
    bool operator==(const EncodingDecision &) const = default;
};

/// A guess at the encoding of the bytes given; none when it has no guess or
/// guesses an encoding the program does not read.
using EncodingDetector = std::function<std::optional<PageEncoding>(TextView bytes)>;

/// The encoding an encoding label names (as the web's encoding labels go: any
/// ASCII case, blanks around it ignored), or none when the label names none of
/// ours or is unknown. The UTF-16 labels give none here.
std::optional<PageEncoding> encodingFromLabel(std::string_view label);

/// True when `label` is one of the web's labels of UTF-16 (LE or BE).
bool isUtf16Label(std::string_view label);

/// The value of the charset parameter of a Content-Type header value (quotes
/// taken off), or none when it has none.
std::optional<std::string_view> charsetOfContentType(std::string_view contentType);

/// The encoding a <meta charset> or <meta http-equiv="Content-Type"
/// content="...; charset=..."> declares, found as browsers prescan the first
/// 1024 bytes of a page: comments, other tags and their attributes are stepped
/// over; a declaration of UTF-16 means UTF-8; a declaration of an encoding the
/// program does not read is passed over. None when none is found.
std::optional<PageEncoding> prescanMetaEncoding(TextView bytes);

/// The encoding of a page under `choice`. With Auto, in this order: a page
/// file of at least 3 bytes beginning FF FE (its text made UTF-8); EF BB BF;
/// the charset of `contentType` (the fetch's Content-Type, empty when there was
/// none); prescanMetaEncoding() of the first 1024 bytes; `detect` on `head`
/// (may be empty); Shift_JIS. `head` is the first bytes of the page file (as
/// many as the detector should see), `fileSize` its whole length.
EncodingDecision decideEncoding(EncodingChoice choice, TextView head, std::size_t fileSize,
                                std::string_view contentType, const EncodingDetector &detect);

/// The encoding the text of a page file is made in under `choice` when
/// nothing else is known: the choice, and UTF-8 for Auto.
PageEncoding chosenEncoding(EncodingChoice choice);

} // namespace linkgrab

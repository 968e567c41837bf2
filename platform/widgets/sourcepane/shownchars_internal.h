// SPDX-License-Identifier: MIT
// The shown characters' internals for tests: where the text is cut in two, and the choice of threads.
#pragma once

#include "platform/widgets/sourcepane/shownchars.h"

namespace linkgrab {

namespace detail {
/// The first of the two parts is made this many bytes at a time (a few more
/// in UTF-8), from its end back.
constexpr std::size_t kShownTextPieceBytes = std::size_t{32} << 10;
/// Where shownText() of [from, to) cuts it in two: a character start in
/// (from, to) at or near the middle, or `to` where it finds none there (the
/// text is then made whole, on one thread).
std::size_t shownTextCut(TextView text, std::size_t from, std::size_t to, PageEncoding encoding);
/// shownText() on one thread, or in two parts cut at shownTextCut() on two,
/// whatever the text's length. Tests only.
QString shownTextWith(TextView text, std::size_t from, std::size_t to, PageEncoding encoding, bool twoThreads);
} // namespace detail

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The font of the windows: "ＭＳ Ｐゴシック" 12 px, found through fontconfig.
#pragma once

#include <QFont>

namespace linkgrab {

/// Teaches fontconfig, for this process only, that "ＭＳ Ｐゴシック" and "MS
/// PGothic" are best shown in IPAPGothic (then IPAGothic, Noto Sans CJK JP),
/// bound weakly: for a script those fonts cannot shape (Devanagari, Bengali,
/// Khmer, ...) fontconfig ranks a font that can above them. Naming IPAPGothic
/// in the QFont itself would make Qt try it first for every script, and warn
/// "OpenType support missing" for each such run of text. Call before the
/// application object exists, as the font database is read once. False when
/// fontconfig refuses the rules; the windows then show the nearest font
/// fontconfig finds.
bool configureWindowFontFamily();

/// The windows' font: the family "ＭＳ Ｐゴシック", 12 pixels, regular, sans serif.
QFont windowFont();

} // namespace linkgrab

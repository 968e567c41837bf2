// SPDX-License-Identifier: MIT
#include "windowfont.h"

#include <fontconfig/fontconfig.h>

namespace linkgrab {

namespace {

// Two aliases, since the full-width and ASCII spellings are different family names to fontconfig.
constexpr const char kAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="weak">
    <family>ＭＳ Ｐゴシック</family>
    <prefer><family>IPAPGothic</family><family>IPAGothic</family><family>Noto Sans CJK JP</family></prefer>
  </alias>
  <alias binding="weak">
    <family>MS PGothic</family>
    <prefer><family>IPAPGothic</family><family>IPAGothic</family><family>Noto Sans CJK JP</family></prefer>
  </alias>
</fontconfig>
)";

} // namespace

bool configureWindowFontFamily()
{
    // Loads the default configuration, which must exist before rules can be added; does nothing
    // when it is already loaded.
    if (!FcInit())
        return false;
    FcConfig *config = FcConfigGetCurrent();
    // Parsed from memory into the current configuration, so no file is written.
    return config && FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(kAliases), FcTrue);
}

QFont windowFont()
{
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setStyleHint(QFont::SansSerif);
    // Pixels, not points, so the screen's DPI does not scale the size.
    font.setPixelSize(12);
    return font;
}

} // namespace linkgrab

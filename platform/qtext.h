// SPDX-License-Identifier: MIT
// Crossing between the program's code-page texts and Qt's UTF-16 strings.
#pragma once

#include "core/text.h"

#include <QString>

namespace linkgrab {

/// For display: bytes that are not code page 932 show as U+FFFD.
inline QString toQString(TextView text)
{
    const std::string utf8 = cp932ToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

/// As typed: a character the code page lacks becomes "?".
inline Text fromQString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return utf8ToCp932(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace linkgrab

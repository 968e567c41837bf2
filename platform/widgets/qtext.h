// SPDX-License-Identifier: MIT
// Crossing between the program's texts and Qt's UTF-16 strings: in code page
// 932 unless a text's encoding is given.
#pragma once

#include "core/support/scratch.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

#include <QString>

#include <algorithm>

namespace linkgrab {

/// For display: bytes that are not code page 932 show as U+FFFD.
inline QString toQString(TextView text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // ASCII shows as itself; a large text faults in 2 MiB at a time.
        QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
        adviseHugePages(out.data(), text.size() * sizeof(char16_t));
        std::copy(reinterpret_cast<const unsigned char *>(text.data()),
                  reinterpret_cast<const unsigned char *>(text.data()) + text.size(),
                  reinterpret_cast<char16_t *>(out.data()));
        return out;
    }
    const std::string utf8 = cp932ToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

/// For display of a text in `encoding`: a byte that begins no character of it shows as U+FFFD.
inline QString toQString(TextView text, PageEncoding encoding)
{
    if (encoding == PageEncoding::ShiftJis)
        return toQString(text);
    const std::string utf8 = toUtf8(encoding, text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

/// As typed: a character the code page lacks becomes "?".
inline Text fromQString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return utf8ToCp932(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

/// As typed, into `encoding`: a character it lacks becomes "?".
inline Text fromQString(const QString &text, PageEncoding encoding)
{
    const QByteArray utf8 = text.toUtf8();
    return fromUtf8(encoding, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace linkgrab

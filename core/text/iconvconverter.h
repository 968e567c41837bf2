// SPDX-License-Identifier: MIT
// The conversions through iconv that the text units share.
#pragma once

#include "text.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

namespace linkgrab::detail {

/// One iconv conversion descriptor, open for the life of one conversion call.
class Converter {
public:
    Converter(const char *to, const char *from)
        : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    /// Converts from the start of `in` into `out` until the input ends or a
    /// sequence cannot be converted. Returns the number of input bytes taken.
    std::size_t convert(std::string_view in, std::string &out)
    {
        char *inPtr = const_cast<char *>(in.data());
        std::size_t inLeft = in.size();
        while (inLeft > 0) {
            char buffer[16384];
            char *outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG)
                break;
        }
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return in.size() - inLeft;
    }

private:
    iconv_t m_cd;
};

/// UTF-8 into `charset`: a character the charset lacks, and each byte of
/// malformed UTF-8, becomes "?".
Text utf8ToCharset(const char *charset, std::string_view utf8);

/// UTF-16LE bytes into `charset`: a character the charset lacks (and a lone
/// surrogate) becomes "?"; a code unit 0 stays a zero byte; an odd last byte is ignored.
Text utf16leToCharset(const char *charset, std::string_view bytes);

} // namespace linkgrab::detail

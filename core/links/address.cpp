// SPDX-License-Identifier: MIT
#include "address.h"

namespace linkgrab {

namespace {

constexpr TextView kSchemes[] = {"HTTPS://", "HTTP://", "FTP://"};

bool holdsScheme(TextView text)
{
    for (const TextView scheme : kSchemes) {
        if (containsNoCase(text, scheme))
            return true;
    }
    return false;
}

} // namespace

Text parentAddress(TextView address, int steps, PageEncoding encoding)
{
    TextView result = address;
    for (int pass = 0; pass < steps; ++pass) {
        const std::size_t slash = lastSlashChar(encoding, result);
        if (slash == TextView::npos)
            break; // nothing to cut: every further pass would leave it as it is
        const TextView cut = result.substr(0, slash);
        if (!holdsScheme(cut))
            break;
        result = cut;
    }
    return Text(result);
}

bool isAbsoluteLink(TextView link)
{
    for (const TextView scheme : kSchemes) {
        if (startsWithNoCase(link, scheme))
            return true;
    }
    return false;
}

std::optional<DotLink> dotLink(TextView link)
{
    const std::size_t dots = link.find_first_not_of('.');
    const std::size_t count = dots == TextView::npos ? link.size() : dots;
    if (count == 0)
        return std::nullopt;
    return DotLink{count, link.substr(count)};
}

TextView linkFileName(TextView link, PageEncoding encoding)
{
    const std::size_t slash = lastSlashChar(encoding, link);
    return slash == TextView::npos ? link : link.substr(slash + 1);
}

std::string percentEncodeAddress(TextView address)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(address.size());
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ' ' || byte >= 0x80) {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

} // namespace linkgrab

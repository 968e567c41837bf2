// SPDX-License-Identifier: MIT
#include "plainaddress.h"

#include <array>

namespace linkgrab {

namespace {

constexpr std::array<bool, 256> byteSet(std::string_view bytes)
{
    std::array<bool, 256> set{};
    for (const char c : bytes)
        set[static_cast<unsigned char>(c)] = true;
    return set;
}

/// Bytes a path keeps as they are under the Standard, whatever the scheme,
/// that begin nothing the parser treats apart (no ":" of a scheme, no "\\"
/// read as "/", no "%", "?", "#" or blank).
constexpr std::array<bool, 256> kPathBytes =
    byteSet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~!$&'()*+,;=@/");

/// Bytes a special address's query keeps as they are: printable ASCII but
/// the quotes, "#", "<" and ">".
constexpr std::array<bool, 256> kQueryBytes = [] {
    std::array<bool, 256> set{};
    for (int c = 0x21; c < 0x7F; ++c)
        set[static_cast<std::size_t>(c)] = c != '"' && c != '#' && c != '<' && c != '>' && c != '\'';
    return set;
}();

/// Bytes of a host that domain to ASCII leaves as they are (upper-case
/// letters become lower-case ones).
constexpr std::array<bool, 256> kHostBytes =
    byteSet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.");

/// Appends `host` in lower case when domain to ASCII gives it back so: labels
/// of kHostBytes, none empty nor beginning with "xn--", the last not
/// beginning with a digit (which might make it an IPv4 address).
bool appendPlainHost(std::string_view host, std::string &out)
{
    if (host.empty())
        return false;
    std::size_t labelStart = 0;
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != '.') {
            if (!kHostBytes[static_cast<unsigned char>(host[i])])
                return false;
            continue;
        }
        const std::string_view label = host.substr(labelStart, i - labelStart);
        if (label.empty()
            || ((label[0] == 'x' || label[0] == 'X') && label.size() >= 4 && (label[1] == 'n' || label[1] == 'N')
                && label[2] == '-' && label[3] == '-'))
            return false;
        if (i == host.size() && label[0] >= '0' && label[0] <= '9')
            return false;
        labelStart = i + 1;
    }
    for (const char c : host)
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return true;
}

/// Appends `rest`, a path and maybe "?" and a query, when both are plain;
/// the path has no segment "." or "..".
bool appendPlainPathAndQuery(std::string_view rest, std::string &out)
{
    const std::size_t question = rest.find('?');
    const std::string_view path = rest.substr(0, question);
    std::size_t segmentStart = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string_view segment = path.substr(segmentStart, i - segmentStart);
            if (segment == "." || segment == "..")
                return false;
            segmentStart = i + 1;
        } else if (!kPathBytes[static_cast<unsigned char>(path[i])]) {
            return false;
        }
    }
    if (question != std::string_view::npos) {
        for (std::size_t i = question + 1; i < rest.size(); ++i) {
            if (!kQueryBytes[static_cast<unsigned char>(rest[i])])
                return false;
        }
    }
    out += rest;
    return true;
}

} // namespace

PlainAddresses::PlainAddresses(const Url *base)
{
    // Special bases with a host; the paths of file addresses have rules of their own.
    if (base && base->isSpecial() && base->scheme() != "file" && base->hasHost()) {
        m_scheme = base->protocol();
        m_origin = base->href.substr(0, base->pathStart);
        m_directory = base->href.substr(0, base->pathStart + base->pathname().rfind('/') + 1);
    }
}

bool PlainAddresses::resolve(std::string_view input, std::string &out) const
{
    if (input.empty())
        return false;
    std::string_view scheme;
    std::string_view authority;
    if (input.starts_with("http://") || input.starts_with("https://")) {
        scheme = input.substr(0, input.find(':') + 1);
        authority = input.substr(scheme.size() + 2);
    } else if (input.starts_with("//") && !m_scheme.empty()) {
        scheme = m_scheme;
        authority = input.substr(2);
    }
    if (!scheme.empty()) {
        const std::size_t hostEnd = authority.find_first_of("/?");
        out.assign(scheme).append("//");
        if (!appendPlainHost(authority.substr(0, hostEnd), out))
            return false;
        const std::string_view rest =
            hostEnd == std::string_view::npos ? std::string_view() : authority.substr(hostEnd);
        if (rest.empty() || rest.front() == '?')
            out += '/';
        return appendPlainPathAndQuery(rest, out);
    }
    if (m_origin.empty())
        return false;
    if (input.front() == '/') {
        out.assign(m_origin);
        return appendPlainPathAndQuery(input, out);
    }
    if (input.front() == '?')
        return false;
    // Leading "./" and "../" step within the base's directory, never above its root.
    out.assign(m_directory);
    while (true) {
        if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("../")) {
            input.remove_prefix(3);
            if (out.size() > m_origin.size() + 1)
                out.resize(out.rfind('/', out.size() - 2) + 1);
        } else {
            break;
        }
    }
    return appendPlainPathAndQuery(input, out);
}

} // namespace linkgrab

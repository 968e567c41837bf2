// SPDX-License-Identifier: MIT
#include "linkmatcher.h"

#include "core/links/shownlink.h"

#include <algorithm>

namespace linkgrab {

// Compiles a pattern once, as a wildcard or a regular expression, then tests links against it.
// Construction ends with m_wildcard set, a valid m_regex or a filled m_error, and matches() picks
// its path from these. A link is decoded into the shared m_buffer unless it is plain ASCII under a
// wildcard, so one matcher must not run on two threads at once.
LinkMatcher::LinkMatcher(const QString &pattern, PatternSyntax syntax, bool caseSensitive)
    : m_empty(pattern.isEmpty())
{
    if (syntax == PatternSyntax::Wildcard) {
        m_wildcard.emplace(std::u16string_view(reinterpret_cast<const char16_t *>(pattern.utf16()),
                                               static_cast<std::size_t>(pattern.size())),
                           caseSensitive);
        return;
    }
    m_regex.setPattern(pattern);
    m_regex.setPatternOptions(caseSensitive ? QRegularExpression::NoPatternOption
                                            : QRegularExpression::CaseInsensitiveOption);
    if (!m_regex.isValid()) {
        // The offset counts from 0 and the message from 1: an error at offset 0 is reported as
        // character 1.
        m_error = QStringLiteral("正規表現が正しくありません: %1（%2 文字目）")
                      .arg(m_regex.errorString())
                      .arg(m_regex.patternErrorOffset() + 1);
        return;
    }
    m_regex.optimize();
}

bool LinkMatcher::matchesShown(std::u16string_view shown) const
{
    if (m_wildcard)
        return m_wildcard->matches(shown);
    // The decoded text holds no lone surrogates: code page 932 lies in the BMP.
    return m_regex
        .match(QStringView(shown.data(), static_cast<qsizetype>(shown.size())), 0, QRegularExpression::NormalMatch,
               QRegularExpression::DontCheckSubjectStringMatchOption)
        .hasMatch();
}

bool LinkMatcher::matches(TextView link) const
{
    // Without the first test an empty regular expression would match every link.
    if (m_empty || !isValid())
        return false;
    // Most links are ASCII, which shows as it is: no decoding needed.
    if (m_wildcard
        && std::all_of(link.begin(), link.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return m_wildcard->matchesAscii(link);
    // The next call appends, so the previous link's text must go first; one buffer serves a whole
    // run over the list.
    m_buffer.clear();
    appendShownUtf16(link, m_buffer, m_encoding);
    return matchesShown(m_buffer);
}

template<typename Links>
std::vector<char> LinkMatcher::flagsOf(const Links &links) const
{
    // Sized before the early return, so an empty or invalid pattern still gives one 0 per link.
    std::vector<char> flags(links.size(), 0);
    if (m_empty || !isValid())
        return flags;
    for (std::size_t i = 0; i < links.size(); ++i)
        flags[i] = matches(links[i]) ? 1 : 0;
    return flags;
}

std::vector<char> LinkMatcher::matchAll(const LinkItems &links) const
{
    return flagsOf(links);
}

std::vector<char> LinkMatcher::matchAll(const std::vector<Text> &links) const
{
    return flagsOf(links);
}

} // namespace linkgrab

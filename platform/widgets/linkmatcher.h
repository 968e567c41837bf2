// SPDX-License-Identifier: MIT
// Which links of the list match a pattern the user typed.
#pragma once

#include "core/links/linkitems.h"
#include "core/links/wildcard.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

namespace linkgrab {

enum class PatternSyntax {
    Wildcard,          ///< "*" and "?", matching the whole link
    RegularExpression, ///< Perl-compatible, matching anywhere in the link
};

/// A pattern over the links as the list shows them: decoded, and whole even
/// where the list shows a long link shortened.
class LinkMatcher {
public:
    LinkMatcher(const QString &pattern, PatternSyntax syntax, bool caseSensitive);

    /// An empty pattern matches nothing.
    bool isEmpty() const { return m_empty; }
    /// False for a regular expression that does not compile; it matches nothing.
    bool isValid() const { return m_error.isEmpty(); }
    /// Why the regular expression does not compile, and where.
    const QString &errorText() const { return m_error; }

    /// Links are shown, and matched, as texts in `encoding`; Shift_JIS unless set.
    void setEncoding(PageEncoding encoding) { m_encoding = encoding; }

    bool matches(TextView link) const;
    /// One flag per link, in the same order: 1 where the link matches.
    std::vector<char> matchAll(const LinkItems &links) const;
    std::vector<char> matchAll(const std::vector<Text> &links) const;

private:
    bool matchesShown(std::u16string_view shown) const;
    template<typename Links>
    std::vector<char> flagsOf(const Links &links) const;

    bool m_empty;
    QString m_error;
    std::optional<WildcardPattern> m_wildcard;
    QRegularExpression m_regex;
    mutable std::u16string m_buffer;
    PageEncoding m_encoding = PageEncoding::ShiftJis;
};

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "basehref.h"

#include "core/asciichars.h"

#include <cstring>

namespace linkgrab {

namespace {

// `lower` must already be in lower case, since only `text` is folded. `pos` may equal the size but
// not exceed it, or the unsigned subtraction would wrap.
bool equalsLower(TextView text, std::size_t pos, TextView lower)
{
    if (text.size() - pos < lower.size())
        return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (asciiLower(text[pos + i]) != lower[i])
            return false;
    }
    return true;
}

/// The HREF value of the tag whose attributes start at `pos`; `end` is set past the tag.
std::optional<TextView> hrefOfTag(TextView source, std::size_t pos, std::size_t &end)
{
    std::optional<TextView> href;
    // A '>' inside a quoted value does not end the tag, because the value is stepped over whole
    // below.
    while (pos < source.size() && source[pos] != '>') {
        if (isHtmlSpace(source[pos]) || source[pos] == '/') {
            ++pos;
            continue;
        }
        const std::size_t nameStart = pos;
        while (pos < source.size() && !isHtmlSpace(source[pos]) && source[pos] != '=' && source[pos] != '>')
            ++pos;
        const TextView name = source.substr(nameStart, pos - nameStart);
        while (pos < source.size() && isHtmlSpace(source[pos]))
            ++pos;
        // `pos` already stands on the next attribute or the '>', so in `<base target href=x>` the
        // next turn reads `href`.
        if (pos >= source.size() || source[pos] != '=')
            continue; // an attribute without a value
        ++pos;
        while (pos < source.size() && isHtmlSpace(source[pos]))
            ++pos;
        std::size_t valueStart = pos;
        std::size_t valueEnd;
        if (pos < source.size() && (source[pos] == '"' || source[pos] == '\'')) {
            const char quote = source[pos];
            valueStart = pos + 1;
            valueEnd = source.find(quote, valueStart);
            // Without a closing quote the value runs to the end of the source, which also ends the
            // loop.
            if (valueEnd == TextView::npos)
                valueEnd = source.size();
            pos = valueEnd < source.size() ? valueEnd + 1 : valueEnd;
        } else {
            // A '/' belongs to an unquoted value: `href=/a/>` gives "/a/".
            while (pos < source.size() && !isHtmlSpace(source[pos]) && source[pos] != '>')
                ++pos;
            valueEnd = pos;
        }
        // The first HREF wins, even an empty one; later duplicates are walked over but ignored.
        if (!href && name.size() == 4 && equalsLower(name, 0, "href"))
            href = trimmedHtmlSpace(source.substr(valueStart, valueEnd - valueStart));
    }
    end = pos;
    return href;
}

} // namespace

// Gives the first HREF found on a BASE tag, in any letter case; a BASE tag without one is passed
// over and the search goes on behind it.
std::optional<TextView> findBaseHref(TextView source)
{
    std::size_t pos = 0;
    while (pos < source.size()) {
        const void *found = std::memchr(source.data() + pos, '<', source.size() - pos);
        if (!found)
            return std::nullopt;
        // Standing past the '<' makes every turn advance, even when the tag is rejected.
        pos = static_cast<std::size_t>(static_cast<const char *>(found) - source.data()) + 1;
        if (!equalsLower(source, pos, "base"))
            continue;
        const std::size_t afterName = pos + 4;
        if (afterName < source.size() && !isHtmlSpace(source[afterName]) && source[afterName] != '/'
            && source[afterName] != '>')
            continue; // <basefont> and the like
        std::size_t end = afterName;
        if (const std::optional<TextView> href = hrefOfTag(source, afterName, end))
            return href;
        pos = end;
    }
    return std::nullopt;
}

} // namespace linkgrab

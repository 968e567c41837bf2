// SPDX-License-Identifier: MIT
#include "reference_extractor.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace linkgrab {

namespace {

// Extracts link values the slow, plain way, to give a result that a faster extractor can be
// compared with. For each of two keywords it searches an upper-cased copy of the remaining text,
// cuts the text behind the match and, if an equals sign is near, takes the value after it. One
// slash is trimmed from each end, and a value is added unless it is already listed or starts with
// "#". The text shrinks with every match, which ends the loop, and each match adds one progress
// figure.
bool isListed(const std::vector<Text> &list, const Text &text)
{
    for (const Text &item : list) {
        if (item == text)
            return true;
    }
    return false;
}

bool inFirstFour(const Text &remaining, char c)
{
    return remaining.substr(0, 4).find(c) != Text::npos;
}

/// Removes up to and including the first `c`.
void removeThrough(Text &remaining, char c)
{
    // Callers have already seen `c` among the first four characters, so the search here succeeds.
    remaining.erase(0, remaining.find(c) + 1);
}

/// The text up to the next `c`, or empty without one.
Text upTo(const Text &remaining, char c)
{
    const std::size_t end = remaining.find(c);
    return end == Text::npos ? Text() : remaining.substr(0, end);
}

// Tries a double quote, then the apostrophe, then an unquoted value. On return `remaining` starts
// at the value itself, which the caller relies on when it erases the value. A missing closing
// quote gives an empty value; only an unquoted value with no end gives nullopt.
std::optional<Text> takeValue(Text &remaining, char apostrophe)
{
    removeThrough(remaining, '=');
    if (inFirstFour(remaining, '"')) {
        removeThrough(remaining, '"');
        return upTo(remaining, '"');
    }
    if (inFirstFour(remaining, apostrophe)) {
        removeThrough(remaining, apostrophe);
        return upTo(remaining, apostrophe);
    }
    if (inFirstFour(remaining, ' '))
        removeThrough(remaining, ' ');
    const std::size_t blank = remaining.find(' ');
    const std::size_t greater = remaining.find('>');
    if (blank == Text::npos && greater == Text::npos)
        return std::nullopt;
    // npos is the largest size_t, so the minimum picks whichever end was found.
    return remaining.substr(0, std::min(blank, greater));
}

} // namespace

ReferenceRun referenceExtract(TextView source, char apostrophe)
{
    ReferenceRun run;
    const Text keywords[] = {"SRC", "HREF"};
    const auto total = static_cast<std::int64_t>(source.size());
    for (std::int64_t k = 0; k < 2; ++k) {
        const Text &keyword = keywords[k];
        Text remaining(source);
        for (;;) {
            const std::size_t match = upperAscii(remaining).find(keyword);
            if (match == Text::npos)
                break;
            remaining.erase(0, match + keyword.size());
            if (inFirstFour(remaining, '=')) {
                if (std::optional<Text> value = takeValue(remaining, apostrophe)) {
                    if (!value->empty() && value->front() == '/')
                        value->erase(0, 1);
                    if (endsWithChar(*value, '/'))
                        *value = Text(withoutLastChar(*value));
                    if (!isListed(run.links, *value) && !(!value->empty() && value->front() == '#'))
                        run.links.push_back(*value);
                    // The trimmed length counts here: for "/a/" the value is "a", so one character
                    // goes and "a/" is searched again.
                    remaining.erase(0, value->size());
                }
            }
            const auto rest = static_cast<std::int64_t>(remaining.size());
            // Each keyword accounts for half: with total 100, k 1 and rest 40 this is (200 - 40) *
            // 100 / 200 = 80. A match needs text, so total is not zero here.
            run.progress.push_back(static_cast<int>(((k + 1) * total - rest) * 100 / (2 * total)));
        }
    }
    return run;
}

} // namespace linkgrab

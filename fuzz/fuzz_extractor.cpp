// SPDX-License-Identifier: MIT
// The fast link extractor against the literal one: the same links in the same
// order and the same progress figures, on any text, on one thread or two. The
// first byte of the input picks the second quote character (the apostrophe in
// the program), whether to try two threads, a hash cut short and a run that
// follows the text as it is written.
#include "core/links/linkextractor.h"
#include "core/links/linkextractor_internal.h"
#include "tests/core/links/reference_extractor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace linkgrab;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Half the inputs use the program's apostrophe; the rest any byte.
    const char apostrophe = (data[0] & 0x80) ? static_cast<char>(data[0] & 0x7F) : '\'';
    const TextView source(reinterpret_cast<const char *>(data) + 1, size - 1);

    std::vector<int> progress;
    const LinkViews found = findLinks(
        source, apostrophe, [&](int figure, std::size_t times) { progress.insert(progress.end(), times, figure); });
    const std::vector<Text> links(found.begin(), found.end());
    const ReferenceRun reference = referenceExtract(source, apostrophe);
    if (links != reference.links || progress != reference.progress)
        std::abort();
    for (const int figure : progress) {
        if (figure < 0 || figure > 100)
            std::abort();
    }

    // Some inputs also with the work shared by two threads (starting them is dear).
    if (data[0] & 0x40) {
        std::vector<int> onTwoProgress;
        const LinkViews onTwo = detail::findLinksWith(
            source, apostrophe,
            [&](int figure, std::size_t times) { onTwoProgress.insert(onTwoProgress.end(), times, figure); }, true);
        if (std::vector<Text>(onTwo.begin(), onTwo.end()) != links || onTwoProgress != progress)
            std::abort();
    }

    // Some followed as the text is written, a piece at a time, each piece
    // as long as the byte of the text where it starts says (1-16 bytes),
    // into a buffer of its own so that a read past the text so far is caught.
    if (data[0] & 0x10) {
        LinkRunAhead run(apostrophe, PageEncoding::ShiftJis);
        for (std::size_t at = 0; at < source.size();) {
            const std::size_t piece =
                std::min<std::size_t>(1 + (static_cast<unsigned char>(source[at]) & 0x0F), source.size() - at);
            at += piece;
            const std::unique_ptr<char[]> soFar(new char[at]);
            std::copy_n(source.data(), at, soFar.get());
            run.follow(TextView(soFar.get(), at));
        }
        std::vector<int> followedProgress;
        const LinkViews followed = run.finish(source, [&](int figure, std::size_t times) {
            followedProgress.insert(followedProgress.end(), times, figure);
        });
        if (std::vector<Text>(followed.begin(), followed.end()) != links || followedProgress != progress)
            std::abort();
    }

    // Some with the hash cut to two bits, so that unequal values share it.
    if (data[0] & 0x20) {
        const LinkViews cut = detail::findLinksWith(source, apostrophe, {}, (data[0] & 0x40) != 0, 2);
        if (std::vector<Text>(cut.begin(), cut.end()) != links)
            std::abort();
    }
    return 0;
}

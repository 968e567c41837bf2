// SPDX-License-Identifier: MIT
// The second pass and the list made with it on any text: never a crash; every
// address stands at its place; the list holds the extractor's links and each
// item once, and the page's order is the same items in another order.
#include "core/links/extralinks.h"
#include "core/links/linklistbuild.h"
#include "core/links/linkorder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace linkgrab;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<Text> itemsOf(const LinkItems &items)
{
    std::vector<Text> result;
    for (std::size_t i = 0; i < items.size(); ++i)
        result.emplace_back(items[i]);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto encoding = static_cast<PageEncoding>(input.ConsumeIntegralInRange<int>(0, 2));
    const auto text = std::make_shared<const Text>(input.ConsumeRemainingBytesAsString());

    const ExtraLinks extra = findExtraLinks(*text, encoding);
    for (std::size_t i = 0; i < extra.size(); ++i) {
        const ExtraLink link = extra[i];
        check(link.position < text->size());
        check(!link.value.empty());
        // A view into the text is the text's bytes at its place.
        const char *at = link.value.data();
        if (at >= text->data() && at < text->data() + text->size())
            check(at == text->data() + link.position);
    }

    const std::vector<Text> plain = itemsOf(makeLinkList(text, findLinks(*text, '\'', {}, encoding), encoding, {}));
    const std::vector<Text> joined =
        itemsOf(makeLinkList(text, findLinks(*text, '\'', {}, encoding), encoding, {true, false}));
    const std::vector<Text> inOrder =
        itemsOf(makeLinkList(text, findLinks(*text, '\'', {}, encoding), encoding, {true, true}));
    check(std::is_sorted(joined.begin(), joined.end(), [](const Text &a, const Text &b) { return linkLess(a, b); }));
    for (std::size_t i = 1; i < joined.size(); ++i)
        check(joined[i] != joined[i - 1]);
    for (const Text &link : plain)
        check(std::find(joined.begin(), joined.end(), link) != joined.end());
    for (const Text &link : joined)
        check(link.empty() || link.front() != '#' || std::find(plain.begin(), plain.end(), link) != plain.end());
    std::vector<Text> a = joined;
    std::vector<Text> b = inOrder;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    check(a == b);
    return 0;
}

// SPDX-License-Identifier: MIT
// A million links of a page made absolute against one base: by the URL parser
// (into the clipboard text, or each into a Url of its own, with or without
// decoding character references first) and, side by side on the same list, by
// today's QUrl path of the absolute copy. Each figure comes with the heap
// allocations per link, counted by this program's operator new.
#include "core/links/urlstandard.h"
#include "core/text/charrefs.h"
#include "qurlabsolute.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<std::size_t> allocations{0};

} // namespace

void *operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void *memory) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

using namespace linkgrab;

namespace {

constexpr const char *pageAddress = "http://www.example.com/news/2026/index.html";
constexpr std::size_t linkCount = 1000000;

/// Links as a large real page has them: mostly relative to the page or to
/// the root, some protocol-relative or absolute, some with a query, a
/// fragment, "&amp;", "..", a backslash or a non-ASCII file name.
const std::vector<std::string> &links()
{
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        out.reserve(linkCount);
        unsigned seed = 12345;
        char text[160];
        for (std::size_t i = 0; i < linkCount; ++i) {
            seed = seed * 1103515245u + 12345u;
            const unsigned n = (seed >> 8) % 100000;
            switch ((seed >> 4) % 12) {
            case 0:
                std::snprintf(text, sizeof text, "article%u.html", n);
                break;
            case 1:
                std::snprintf(text, sizeof text, "/images/photo/%u.jpg", n);
                break;
            case 2:
                std::snprintf(text, sizeof text, "../2025/%u/index.html", n);
                break;
            case 3:
                std::snprintf(text, sizeof text, "//cdn.example.net/static/js/app.%u.js", n);
                break;
            case 4:
                std::snprintf(text, sizeof text, "https://other.example.org/item?id=%u&amp;ref=top", n);
                break;
            case 5:
                std::snprintf(text, sizeof text, "detail.php?id=%u&page=2#comments", n);
                break;
            case 6:
                std::snprintf(text, sizeof text, "/css/site.css?v=%u", n);
                break;
            case 7:
                std::snprintf(text, sizeof text, "img\\thumb\\%u.png", n);
                break;
            case 8:
                std::snprintf(text, sizeof text, "\xE8\xB3\x87\xE6\x96\x99/%u.pdf", n);
                break;
            case 9:
                std::snprintf(text, sizeof text, "#section%u", n);
                break;
            case 10:
                std::snprintf(text, sizeof text, "  sub/dir%u/  ", n);
                break;
            default:
                std::snprintf(text, sizeof text, "/tag/%u/", n);
                break;
            }
            out.emplace_back(text);
        }
        return out;
    }();
    return list;
}

/// What the clipboard text is given at first: the links and a page address each.
std::size_t clipboardEstimate()
{
    std::size_t bytes = 0;
    for (const std::string &link : links())
        bytes += link.size() + std::char_traits<char>::length(pageAddress) + 1;
    return bytes;
}

void reportAllocations(benchmark::State &state, std::size_t before)
{
    const double perRun = static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["allocs_per_link"] = perRun / static_cast<double>(links().size());
    state.counters["links"] = static_cast<double>(links().size());
}

/// The absolute copy's work: every link made absolute into one text, a line each.
void standardIntoClipboard(benchmark::State &state)
{
    const auto &list = links();
    const std::optional<Url> base = parseUrl(pageAddress);
    std::size_t failed = 0;
    const std::size_t estimate = clipboardEstimate();
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        std::string clipboard;
        clipboard.reserve(estimate);
        Url url;
        std::string decoded;
        for (const std::string &link : list) {
            std::string_view value = link;
            if (value.find('&') != std::string_view::npos) {
                decoded.clear();
                appendDecodedCharacterReferences(decoded, value, PageEncoding::Utf8);
                value = decoded;
            }
            if (parseUrlInto(url, value, &*base))
                clipboard += url.href;
            else {
                clipboard += link;
                ++failed;
            }
            clipboard += '\n';
        }
        benchmark::DoNotOptimize(clipboard.data());
    }
    reportAllocations(state, before);
    state.counters["failed"] = static_cast<double>(failed) / static_cast<double>(state.iterations());
}
BENCHMARK(standardIntoClipboard)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Each link into a Url of its own, kept: the one allocation is the href.
void standardEachUrl(benchmark::State &state)
{
    const auto &list = links();
    const std::optional<Url> base = parseUrl(pageAddress);
    std::vector<Url> urls;
    urls.reserve(list.size());
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        urls.clear();
        for (const std::string &link : list) {
            if (std::optional<Url> url = parseUrl(link, &*base))
                urls.push_back(std::move(*url));
        }
        benchmark::DoNotOptimize(urls.data());
    }
    reportAllocations(state, before);
}
BENCHMARK(standardEachUrl)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The absolute copy as it was (bench/qurlabsolute.h): percent-encoding, QUrl::resolved and toEncoded per link.
void qurlIntoClipboard(benchmark::State &state)
{
    const auto &list = links();
    const bench::QUrlAbsoluteAddresses addresses(pageAddress, std::nullopt);
    const std::size_t estimate = clipboardEstimate();
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        QByteArray clipboard;
        clipboard.reserve(static_cast<qsizetype>(estimate));
        for (const std::string &link : list) {
            clipboard += addresses.resolve(link);
            clipboard += '\n';
        }
        benchmark::DoNotOptimize(clipboard.data());
    }
    reportAllocations(state, before);
}
BENCHMARK(qurlIntoClipboard)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// SPDX-License-Identifier: MIT
// Extractor throughput, run as the program runs it (on a large page, with a
// second thread where a second core may be used: pin the process to one core
// for the one-thread figure), on the page file LINKGRAB_BENCH_PAGE (read
// as the program reads it) or else on a generated page of LINKGRAB_BENCH_MIB
// mebibytes (100 unless told).
#include "pagegen.h"

#include "core/links/extralinks.h"
#include "core/links/linkextractor.h"
#include "core/links/linkitems.h"
#include "core/links/linklistbuild.h"
#include "core/links/linkorder.h"
#include "core/page/pagetext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

using namespace linkgrab;

namespace {

const std::string &page()
{
    static const std::string text = [] {
        if (const char *path = std::getenv("LINKGRAB_BENCH_PAGE")) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            return paneText(pageTextFromFile(std::move(bytes).str()));
        }
        const char *mib = std::getenv("LINKGRAB_BENCH_MIB");
        return bench::generatePage((mib ? std::strtoull(mib, nullptr, 10) : 100) << 20);
    }();
    return text;
}

void findLinksWithProgress(benchmark::State &state)
{
    const std::string &text = page();
    std::size_t links = 0;
    std::size_t figures = 0;
    for (auto _ : state) {
        figures = 0;
        const LinkViews found = findLinks(text, '\'', [&figures](int, std::size_t times) { figures += times; });
        links = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["links"] = static_cast<double>(links);
    state.counters["figures"] = static_cast<double>(figures);
}
BENCHMARK(findLinksWithProgress)->Unit(benchmark::kMillisecond)->UseRealTime();

void findLinksQuiet(benchmark::State &state)
{
    const std::string &text = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(findLinks(text, '\'').size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(findLinksQuiet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The extractor and then the second pass ("srcset と CSS の url() も抽出"),
// its addresses joined to the run's links as the list joins them.
void findLinksAndExtraQuiet(benchmark::State &state)
{
    const std::string &text = page();
    std::size_t extra = 0;
    for (auto _ : state) {
        LinkViews links = findLinks(text, '\'');
        const ExtraLinks found = findExtraLinks(text);
        extra = appendExtraLinks(links, found, PageEncoding::ShiftJis);
        benchmark::DoNotOptimize(links.size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["extra"] = static_cast<double>(extra);
}
BENCHMARK(findLinksAndExtraQuiet)->Unit(benchmark::kMillisecond)->UseRealTime();

void extractLinksCopied(benchmark::State &state)
{
    const std::string &text = page();
    for (auto _ : state) {
        const LinkViews links = findLinks(text, '\'');
        benchmark::DoNotOptimize(std::vector<Text>(links.begin(), links.end()).size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(extractLinksCopied)->Unit(benchmark::kMillisecond)->UseRealTime();

void stableSortByLinkLess(benchmark::State &state)
{
    const LinkViews found = findLinks(page(), '\'');
    for (auto _ : state) {
        LinkViews links = found;
        std::stable_sort(links.begin(), links.end(), linkLess);
        benchmark::DoNotOptimize(links.data());
    }
    state.counters["links"] = static_cast<double>(found.size());
}
BENCHMARK(stableSortByLinkLess)->Unit(benchmark::kMillisecond)->UseRealTime();

void sortLinksByChunks(benchmark::State &state)
{
    const LinkViews found = findLinks(page(), '\'');
    for (auto _ : state) {
        LinkViews links = found;
        sortLinks(links);
        benchmark::DoNotOptimize(links.data());
    }
    state.counters["links"] = static_cast<double>(found.size());
}
BENCHMARK(sortLinksByChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

void linkItemsSorted(benchmark::State &state)
{
    // As the window fills its list: the links copied into one block and sorted there.
    const LinkViews found = findLinks(page(), '\'');
    for (auto _ : state) {
        LinkViews links = found;
        benchmark::DoNotOptimize(LinkItems::sorted(links).size());
    }
    state.counters["links"] = static_cast<double>(found.size());
}
BENCHMARK(linkItemsSorted)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A page of `count` links `<a href="...">` on lines of their own, each value
/// 16 bytes: eight fixed bytes, then eight digits that make it distinct.
/// With `crafted`, the eight bytes of the first word of the hash key the
/// extractor once used (0x9E3779B97F4A7C15, first byte lowest): under that
/// key every such value had the same hash.
std::string linksPage(std::size_t count, bool crafted)
{
    static constexpr char kFormerKeyBytes[] = "\x15\x7c\x4a\x7f\xb9\x79\x37\x9e";
    const std::string prefix = crafted ? std::string(kFormerKeyBytes, 8) : std::string("linkpage");
    std::string page;
    page.reserve(count * 29);
    char digits[24];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%08zu", i);
        page += "<a href=\"" + prefix + digits + "\">\r\n";
    }
    return page;
}

void findLinksDistinctValues(benchmark::State &state, bool crafted)
{
    const std::string text = linksPage(static_cast<std::size_t>(state.range(0)), crafted);
    std::size_t links = 0;
    for (auto _ : state) {
        const LinkViews found = findLinks(text, '\'');
        links = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["links"] = static_cast<double>(links);
    state.counters["bytes"] = static_cast<double>(text.size());
}
// 80,000 links: a page of 2.3 MB.
BENCHMARK_CAPTURE(findLinksDistinctValues, formerKeyPrefix, true)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(findLinksDistinctValues, ordinary, false)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

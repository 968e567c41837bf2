// SPDX-License-Identifier: MIT
// Extractor throughput, run as the program runs it (on a large page, with a
// second thread where a second core may be used: pin the process to one core
// for the one-thread figure), on the page file LINKGRAB_BENCH_PAGE (read
// as the program reads it) or else on a generated page of LINKGRAB_BENCH_MIB
// mebibytes (100 unless told).
#include "pagegen.h"

#include "core/linkextractor.h"
#include "core/linkorder.h"
#include "core/pagetext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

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
        const LinkViews found = findLinks(text, '\'', [&figures](int) { ++figures; });
        links = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["links"] = static_cast<double>(links);
    state.counters["figures"] = static_cast<double>(figures);
}
BENCHMARK(findLinksWithProgress)->Unit(benchmark::kMillisecond)->UseRealTime();

void findLinksQuiet(benchmark::State &state)
{
    const std::string &text = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(findLinks(text, '\'').size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(findLinksQuiet)->Unit(benchmark::kMillisecond)->UseRealTime();

void extractLinksCopied(benchmark::State &state)
{
    const std::string &text = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(extractLinks(text, '\'').size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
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

} // namespace

BENCHMARK_MAIN();

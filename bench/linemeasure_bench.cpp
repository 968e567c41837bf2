// SPDX-License-Identifier: MIT
// Time to measure every line of the source pane's text (the widest line, as
// the pane does after a text is set), without a window: advances of a
// proportional font in whole 64ths of a pixel stand in for the font's.
//   linemeasure_bench [FILE|page100] [RUNS] [utf8|eucjp]
// FILE is read as a page file is (zero bytes to blanks, line breaks to CR LF);
// page100 (the default) is the generated 100 MiB page. Prints the widest
// line, the advances asked for and a digest of them in order (for comparing
// builds), and the median, least and most time of RUNS runs, as time passed
// and as time of the thread on a processor.
#include "core/editor/linemeasure.h"
#include "core/page/pagetext.h"
#include "pagegen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace linkgrab;

int main(int argc, char **argv)
{
    const std::string source = argc > 1 ? argv[1] : "page100";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string encodingName = argc > 3 ? argv[3] : "sjis";
    const PageEncoding encoding = encodingName == "utf8" ? PageEncoding::Utf8
        : encodingName == "eucjp"                        ? PageEncoding::EucJp
                                                         : PageEncoding::ShiftJis;
    std::string page;
    if (source == "page100") {
        page = bench::generatePage(100u << 20);
    } else {
        std::ifstream in(source, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "linemeasure_bench: cannot read %s\n", source.c_str());
            return 1;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        page = bytes.str();
    }
    Text text = paneText(pageTextFromFile(std::move(page), encoding), encoding);
    LineTable lines(text, encoding);
    PaneModel model;
    model.setEncoding(encoding);
    model.setText(PaneText{std::move(text), std::move(lines)});

    // A proportional font: printable ASCII 5-9 px in 64ths, controls shown
    // wider, other single bytes 6.5 px, every longer character 12 px but a few.
    std::uint64_t digest = 0;
    std::size_t asked = 0;
    const LineMeasure::Advance advance = [&digest, &asked](TextView character) {
        ++asked;
        for (const char c : character)
            digest = (digest ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
        digest = (digest ^ character.size()) * 0x100000001B3u;
        const auto first = static_cast<unsigned>(static_cast<unsigned char>(character[0]));
        if (character.size() > 1)
            return first % 7 == 0 ? 11.5 : 12.0;
        if (first < 0x20)
            return 15.0;
        if (first < 0x80)
            return 5.0 + static_cast<double>((first * 37u) % 256u) / 64.0;
        return 6.5;
    };

    // Time of this thread on a processor: on a busy machine, steadier than the time that passed.
    const auto cpuSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    };
    std::vector<double> seconds;
    std::vector<double> cpu;
    double widest = 0;
    for (int run = 0; run < runs; ++run) {
        LineMeasure measure(model);
        digest = 0;
        asked = 0;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        measure.setAdvance(advance);
        measure.measureAllLines();
        cpu.push_back(cpuSeconds() - cpuStart);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        widest = measure.maxWidth();
    }
    std::sort(seconds.begin(), seconds.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%s (%s): %zu bytes, %zu lines; widest %.6f, %zu advances asked, digest %016llx\n", source.c_str(),
                encodingName.c_str(), model.text().size(), model.lineCount(), widest, asked,
                static_cast<unsigned long long>(digest));
    std::printf("measureAllLines: median %.1f ms, least %.1f ms, most %.1f ms (%d runs)\n",
                seconds[seconds.size() / 2] * 1e3, seconds.front() * 1e3, seconds.back() * 1e3, runs);
    std::printf("  on the processor: median %.1f ms, least %.1f ms, most %.1f ms\n", cpu[cpu.size() / 2] * 1e3,
                cpu.front() * 1e3, cpu.back() * 1e3);
    return 0;
}

// SPDX-License-Identifier: MIT
// extract-links [--progress] [--time] FILE: the link list of a page file, one
// item a line in list order. Bytes 0x20-0x7E print as they are, "\" as "\\",
// every other byte as \xHH. With --progress a last line "progress:" lists
// every progress figure; with --time the time of each step goes to stderr.
#include "core/linkextractor.h"
#include "core/linkorder.h"
#include "core/pagetext.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace linkgrab;

namespace {

bool readFile(const char *path, std::string &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    bytes.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(in);
}

void appendEscaped(std::string &out, TextView item)
{
    static const char kHex[] = "0123456789abcdef";
    for (const char c : item) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte <= 0x7E) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    out += '\n';
}

} // namespace

int main(int argc, char **argv)
{
    bool withProgress = false;
    bool withTime = false;
    int arg = 1;
    for (; arg < argc - 1; ++arg) {
        const std::string option = argv[arg];
        if (option == "--progress")
            withProgress = true;
        else if (option == "--time")
            withTime = true;
        else
            break;
    }
    if (arg != argc - 1) {
        std::fprintf(stderr, "usage: extract-links [--progress] [--time] FILE\n");
        return 2;
    }
    const char *path = argv[arg];

    using Clock = std::chrono::steady_clock;
    Clock::time_point mark = Clock::now();
    const auto lap = [&](const char *step) {
        const Clock::time_point now = Clock::now();
        if (withTime)
            std::fprintf(stderr, "%-8s %8.1f ms\n", step, std::chrono::duration<double, std::milli>(now - mark).count());
        mark = now;
    };

    std::string bytes;
    if (!readFile(path, bytes)) {
        std::fprintf(stderr, "extract-links: cannot read %s\n", path);
        return 1;
    }
    lap("read");
    const Text source = paneText(pageTextFromFile(std::move(bytes)));
    lap("text");

    std::vector<int> figures;
    ProgressSink sink;
    if (withProgress)
        sink = [&figures](int figure) { figures.push_back(figure); };
    LinkViews links = findLinks(source, '\'', sink);
    lap("extract");
    sortLinks(links);
    lap("sort");

    std::string out;
    for (const TextView link : links)
        appendEscaped(out, link);
    if (withProgress) {
        out += "progress:";
        for (const int figure : figures) {
            out += ' ';
            out += std::to_string(figure);
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    const bool written = std::fflush(stdout) == 0;
    lap("print");
    if (withTime)
        std::fprintf(stderr, "%zu bytes of text, %zu links\n", source.size(), links.size());
    return written ? 0 : 1;
}

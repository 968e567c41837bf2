// SPDX-License-Identifier: MIT
// extract-links [--progress] [--time] FILE: the link list of a page file, one
// item a line in list order. Bytes 0x20-0x7E print as they are, "\" as "\\",
// every other byte as \xHH. With --progress a last line "progress:" lists
// every progress figure; with --time the time of each step goes to stderr.
#include "core/linkextractor.h"
#include "core/linkitems.h"
#include "core/pagetext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace linkgrab;

namespace {

// The pane text of a page file, as the program makes it: read a piece at a
// time and converted straight into the text's buffer.
std::optional<PaneText> readPage(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<PaneText> pane;
    if (::fstat(fd, &info) == 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        constexpr std::size_t kPiece = std::size_t(256) << 10;
        const auto piece = std::make_unique<char[]>(kPiece);
        std::optional<PaneTextBuilder> builder;
        std::string marked;
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = ::read(fd, piece.get(), std::min(kPiece, size - done));
            if (got <= 0)
                break;
            const TextView bytes(piece.get(), static_cast<std::size_t>(got));
            if (done == 0 && isMarkedPageFile(bytes, size))
                marked.reserve(size);
            if (marked.capacity() >= size) {
                marked.append(bytes);
            } else {
                if (!builder)
                    builder.emplace(size, SIZE_MAX);
                builder->append(bytes);
            }
            done += static_cast<std::size_t>(got);
        }
        if (done == size)
            pane = builder ? builder->finish() : paneTextFromFile(std::move(marked), SIZE_MAX);
    }
    ::close(fd);
    return pane;
}

// Appends `item` escaped, and a line end; runs of bytes that print as they
// are go in one piece.
void appendEscaped(std::string &out, TextView item)
{
    static const char kHex[] = "0123456789abcdef";
    std::size_t plain = 0;
    for (std::size_t i = 0; i < item.size(); ++i) {
        const auto byte = static_cast<unsigned char>(item[i]);
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\')
            continue;
        out.append(item.substr(plain, i - plain));
        plain = i + 1;
        if (byte == '\\') {
            out += "\\\\";
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    out.append(item.substr(plain));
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

    std::optional<PaneText> pane = readPage(path);
    if (!pane) {
        std::fprintf(stderr, "extract-links: cannot read %s\n", path);
        return 1;
    }
    const Text &source = pane->text;
    lap("read and text");

    std::vector<int> figures;
    ProgressSink sink;
    if (withProgress)
        sink = [&figures](int figure) { figures.push_back(figure); };
    LinkViews links = findLinks(source, '\'', sink);
    lap("extract");
    // As the window fills its list: copied in the order found, sorted in that copy.
    const LinkItems items = LinkItems::sorted(links);
    lap("sort");

    std::string out;
    out.reserve(items.totalBytes() + items.totalBytes() / 8 + items.size());
    // In list order the links lie all over their block: ask for the bytes of a
    // link a few ahead while this one is written.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + 8 < items.size())
            __builtin_prefetch(items[i + 8].data());
        appendEscaped(out, items[i]);
    }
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
        std::fprintf(stderr, "%zu bytes of text, %zu links\n", source.size(), items.size());
    return written ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// extract-links [--progress] [--time] [--extra] FILE: the link list of a page
// file, one item a line in list order; with --extra the second pass's srcset
// candidates and CSS addresses join it. Bytes 0x20-0x7E print as they are, "\" as "\\",
// every other byte as \xHH. With --progress a last line "progress:" lists
// every progress figure; with --time the time of each step goes to stderr.
#include "core/links/extralinks.h"
#include "core/links/linkextractor.h"
#include "core/links/linklistbuild.h"
#include "core/links/linkorder.h"
#include "core/page/pagetext.h"
#include "core/page/panetextbuilder.h"
#include "core/support/scratch.h"
#include "core/support/sidebyside.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

using namespace linkgrab;

namespace {

/// A page file's pane text: the file's own bytes, mapped, where they are
/// their pane text already (most pages: CR LF lines and no zero byte);
/// otherwise made from them as the program makes it.
class PageText {
public:
    bool open(const char *path)
    {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat info {};
        bool read = ::fstat(fd, &info) == 0;
        m_size = read ? static_cast<std::size_t>(info.st_size) : 0;
        if (read && m_size > 0) {
            void *mapped = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            read = mapped != MAP_FAILED;
            m_mapped = read ? static_cast<const char *>(mapped) : nullptr;
        }
        ::close(fd);
        if (!read)
            return false;
        const TextView bytes(m_mapped, m_size);
        if (isMarkedPageFile(bytes, m_size)) {
            std::optional<PaneText> pane = paneTextFromFile(std::string(bytes), SIZE_MAX);
            if (!pane)
                return false;
            m_made = std::move(pane->text);
            m_text = m_made;
        } else if (!isPaneTextInHalves(bytes)) {
            PaneTextBuilder builder(m_size, SIZE_MAX);
            builder.append(bytes);
            m_made = builder.finish().text;
            m_text = m_made;
        } else {
            m_text = bytes;
        }
        return true;
    }

    ~PageText()
    {
        if (m_mapped)
            ::munmap(const_cast<char *>(m_mapped), m_size);
    }

    TextView text() const { return m_text; }

private:
    // isPaneText() of `bytes`, a long text in two halves side by side. The
    // halves meet after a byte from 0x20 to 0x7E, which is neither a line
    // break nor the first byte of a double-byte character, so that each
    // half is judged as it is within the whole.
    static bool isPaneTextInHalves(TextView bytes)
    {
        constexpr std::size_t kTwoHalvesBytes = std::size_t(8) << 20;
        constexpr std::size_t kSearch = 4096;
        std::size_t half = bytes.size() / 2;
        const std::size_t last = bytes.size() < kTwoHalvesBytes ? half : std::min(bytes.size(), half + kSearch);
        while (half < last && !(bytes[half - 1] >= 0x20 && bytes[half - 1] <= 0x7E))
            ++half;
        if (half >= last || extractor::usableCores() < 2)
            return isPaneText(bytes);
        bool first = false;
        bool second = false;
        extractor::sideBySide(
            extractor::Threads::two, [&] { first = isPaneText(bytes.substr(0, half)); },
            [&] { second = isPaneText(bytes.substr(half)); });
        return first && second;
    }

    const char *m_mapped = nullptr;
    std::size_t m_size = 0;
    Text m_made;
    TextView m_text;
};

// Writes `item` escaped, and a line end, at `out`, which has room for four
// bytes per byte of it and one more; returns the end.
char *putEscaped(char *out, TextView item)
{
    static const char kHex[] = "0123456789abcdef";
    const char *const bytes = item.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time while all of them print as they are. The
    // compares are signed: bytes from 0x80 up count as below 0x20.
    const __m128i space = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i backslash = _mm_set1_epi8('\\');
    const auto plain = [&](__m128i block) {
        return _mm_movemask_epi8(
                   _mm_andnot_si128(_mm_cmpeq_epi8(block, backslash),
                                    _mm_and_si128(_mm_cmpgt_epi8(block, space), _mm_cmplt_epi8(block, del))))
            == 0xFFFF;
    };
    for (; i + 16 <= item.size(); i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        if (!plain(block))
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), block);
        out += 16;
    }
    // The last sixteen bytes, overlapping those already written, when they all print as they are.
    if (i < item.size() && item.size() - i < 16 && item.size() >= 16) {
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + item.size() - 16));
        if (plain(last)) {
            out += item.size() - i;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out - 16), last);
            i = item.size();
        }
    }
#endif
    for (; i < item.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
            *out++ = static_cast<char>(byte);
        } else if (byte == '\\') {
            *out++ = '\\';
            *out++ = '\\';
        } else {
            *out++ = '\\';
            *out++ = 'x';
            *out++ = kHex[byte >> 4];
            *out++ = kHex[byte & 0xF];
        }
    }
    *out++ = '\n';
    return out;
}

/// Lines of output gathered in memory of their own, for fwrite(). Scratch
/// memory: within the run's ScratchReuse it takes the pages the run's
/// temporaries leave.
class Lines {
public:
    explicit Lines(std::size_t capacity)
        : m_data(static_cast<char *>(allocateScratch(capacity)))
        , m_capacity(capacity)
    {
    }
    ~Lines() { freeScratch(m_data, m_capacity); }
    Lines(const Lines &) = delete;
    Lines &operator=(const Lines &) = delete;

    const char *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    void clear() { m_size = 0; }

    void appendEscaped(TextView item)
    {
        const std::size_t most = 4 * item.size() + 1;
        if (m_capacity - m_size < most)
            grow(most);
        m_size = static_cast<std::size_t>(putEscaped(m_data + m_size, item) - m_data);
    }

    void append(TextView text)
    {
        if (m_capacity - m_size < text.size())
            grow(text.size());
        std::memcpy(m_data + m_size, text.data(), text.size());
        m_size += text.size();
    }

private:
    void grow(std::size_t more)
    {
        const std::size_t capacity = std::max(2 * m_capacity, m_size + more);
        char *const data = static_cast<char *>(allocateScratch(capacity));
        std::memcpy(data, m_data, m_size);
        freeScratch(m_data, m_capacity);
        m_data = data;
        m_capacity = capacity;
    }

    char *m_data;
    std::size_t m_capacity;
    std::size_t m_size = 0;
};

} // namespace

int main(int argc, char **argv)
{
    bool withProgress = false;
    bool withTime = false;
    bool withExtra = false;
    int arg = 1;
    for (; arg < argc - 1; ++arg) {
        const std::string option = argv[arg];
        if (option == "--progress")
            withProgress = true;
        else if (option == "--time")
            withTime = true;
        else if (option == "--extra")
            withExtra = true;
        else
            break;
    }
    if (arg != argc - 1) {
        std::fprintf(stderr, "usage: extract-links [--progress] [--time] [--extra] FILE\n");
        return 2;
    }
    const char *path = argv[arg];

    // Each step's wall time and the processor time of all threads: on a
    // busy machine the second is the steadier figure.
    using Clock = std::chrono::steady_clock;
    const auto cpuNow = [] {
        timespec now{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    };
    Clock::time_point mark = Clock::now();
    double cpuMark = cpuNow();
    const auto lap = [&](const char *step) {
        const Clock::time_point now = Clock::now();
        const double cpu = cpuNow();
        if (withTime)
            std::fprintf(stderr, "%-14s %8.1f ms, processor %8.1f ms\n", step,
                         std::chrono::duration<double, std::milli>(now - mark).count(), cpu - cpuMark);
        mark = now;
        cpuMark = cpu;
    };

    PageText page;
    if (!page.open(path)) {
        std::fprintf(stderr, "extract-links: cannot read %s\n", path);
        return 1;
    }
    const TextView source = page.text();
    lap("read and text");

    // The run's temporaries, the sort's and the output's share their pages.
    const ScratchReuse reuse;
    std::vector<int> figures;
    ProgressSink sink;
    if (withProgress)
        sink = [&figures](int figure, std::size_t times) { figures.insert(figures.end(), times, figure); };
    LinkViews links = findLinks(source, '\'', sink);
    lap("extract");
    ExtraLinks extra;
    if (withExtra) {
        extra = findExtraLinks(source);
        appendExtraLinks(links, extra, PageEncoding::ShiftJis);
        lap("extra pass");
    }
    // The list order, sorted where the links lie.
    sortLinks(links);
    lap("sort");

    // Written a piece at a time from one buffer that stays in the cache. In
    // list order the links lie all over the text: ask for the bytes of a link
    // a few ahead while this one is written.
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    const auto format = [&links](std::size_t begin, std::size_t end, Lines &into, const auto &full) {
        for (std::size_t i = begin; i < end; ++i) {
            if (i + 32 < end)
                __builtin_prefetch(links[i + 32].data());
            into.appendEscaped(links[i]);
            if (into.size() >= kPiece)
                full();
        }
    };
    Lines out(kPiece + 4096);
    bool written = true;
    const auto flush = [&] {
        written = written && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
        out.clear();
    };
    // A long list is formatted in two halves side by side: the second into
    // memory of its own, written once the first has gone out.
    const std::size_t half = extractor::halfwayPoint(links.size());
    std::size_t secondBytes = 0;
    for (std::size_t i = half; i < links.size(); ++i)
        secondBytes += links[i].size() + 1;
    Lines second(secondBytes + secondBytes / 8 + 1);
    extractor::sideBySide(
        half < links.size() ? extractor::Threads::two : extractor::Threads::one, [&] { format(0, half, out, flush); },
        [&] { format(half, links.size(), second, [] {}); });
    flush();
    written = written && std::fwrite(second.data(), 1, second.size(), stdout) == second.size();
    if (withProgress) {
        out.append("progress:");
        for (const int figure : figures) {
            out.append(" ");
            out.append(std::to_string(figure));
            if (out.size() >= kPiece)
                flush();
        }
        out.append("\n");
    }
    flush();
    written = std::fflush(stdout) == 0 && written;
    lap("print");
    if (withTime)
        std::fprintf(stderr, "%zu bytes of text, %zu links\n", source.size(), links.size());
    return written ? 0 : 1;
}

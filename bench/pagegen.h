// SPDX-License-Identifier: MIT
// A large, deterministic page for measuring the extractor: about one SRC or
// HREF attribute per 100 bytes, quoted, apostrophe-quoted and bare, in mixed
// letter case, among Japanese text in code page 932, lines ended by CR LF.
#pragma once

#include <cstdint>
#include <string>

namespace linkgrab::bench {

/// A page of at least `bytes` bytes; the same for the same size on every run.
inline std::string generatePage(std::size_t bytes)
{
    static const char *const kJapanese[] = {
        "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67", // 日本語のテキスト
        "\x83\x5c\x81\x5b\x83\x58",                                         // ソース (0x5C as a second byte)
        "\x83\x8a\x83\x93\x83\x4e\x88\xea\x97\x97",                         // リンク一覧
        "\x8c\xbb\x8d\xdd\x81\x40\x8d\xec\x90\xac\x92\x86",                 // 現在　作成中
    };
    static const char *const kKeywords[] = {"src", "SRC", "Src", "href", "HREF", "Href", "hReF"};
    static const char *const kTags[] = {"img", "a", "script", "link", "iframe"};
    static const char *const kExtensions[] = {".html", ".gif", ".png", ".js", ".css", "/"};

    std::uint64_t state = 0x9E3779B97F4A7C15u;
    const auto next = [&state](std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % bound;
    };

    std::string page;
    page.reserve(bytes + 512);
    page += "<html><head><title>\x83\x65\x83\x58\x83\x67</title></head><body>\r\n";
    for (std::uint64_t n = 0; page.size() < bytes; ++n) {
        page += '<';
        page += kTags[next(std::size(kTags))];
        page += ' ';
        page += kKeywords[next(std::size(kKeywords))];
        page += '=';
        // Half of the links recur, so the duplicate test has work too.
        std::string link;
        switch (next(5)) {
        case 0:
            link = "http://example.com/";
            break;
        case 1:
            link = "../";
            break;
        case 2:
            link = "/";
            break;
        default:
            break;
        }
        link += "dir" + std::to_string(next(100)) + "/file" + std::to_string(next(2) ? n : n % 1000);
        link += kExtensions[next(std::size(kExtensions))];
        switch (next(3)) {
        case 0:
            page += '"' + link + '"';
            break;
        case 1:
            page += '\'' + link + '\'';
            break;
        default:
            page += link;
            break;
        }
        page += next(4) ? ">" : " alt=x>";
        page += kJapanese[next(std::size(kJapanese))];
        page += " text ";
        page += kJapanese[next(std::size(kJapanese))];
        page += "</a>";
        if (next(3) == 0)
            page += "\r\n";
    }
    page += "\r\n</body></html>\r\n";
    return page;
}

} // namespace linkgrab::bench

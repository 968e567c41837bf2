// SPDX-License-Identifier: MIT
// genpage FILE [MEBIBYTES]: writes the benchmark page (100 MiB unless told) to FILE.
#include "pagegen.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: genpage FILE [MEBIBYTES]\n");
        return 2;
    }
    const std::size_t mebibytes = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 100;
    const std::string page = linkgrab::bench::generatePage(mebibytes << 20);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(page.data(), static_cast<std::streamsize>(page.size()));
    if (!out) {
        std::fprintf(stderr, "genpage: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

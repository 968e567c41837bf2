// SPDX-License-Identifier: MIT
// The link check over a list of addresses, for bench/linkcheckbench.py: one
// line of the wall time in seconds, then one line per link with its verdict.
#include "platform/net/check/linkchecker.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::cerr << "usage: linkcheck_bench LIST-FILE PARALLEL TIMEOUT-SECONDS\n";
        return 2;
    }
    std::ifstream list(argv[1]);
    std::vector<linkgrab::LinkCheckRequest> requests;
    for (std::string line; std::getline(list, line);) {
        if (!line.empty())
            requests.push_back({QByteArray::fromStdString(line), {}});
    }
    linkgrab::LinkCheckOptions options;
    options.totalLimit = std::stoi(argv[2]);
    options.perHostLimit = options.totalLimit;
    options.timeoutSeconds = std::stol(argv[3]);
    options.connectTimeoutSeconds = options.timeoutSeconds;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<linkgrab::LinkCheckResult> results = linkgrab::checkLinks(requests, options);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.4f\n", elapsed.count());
    for (std::size_t i = 0; i < results.size(); ++i)
        std::printf("%d %s\n", results[i].httpStatus,
                    linkgrab::linkVerdictText(results[i].verdict).toUtf8().constData());
    return 0;
}

// SPDX-License-Identifier: MIT
// A download's result in the terms a test states it.
#pragma once

#include "platform/net/downloadservice.h"

#include <gtest/gtest.h>

#include <ostream>

namespace linkgrab::test {

/// The status, libcurl's code for a transfer failure, and the HTTP status for
/// an HTTP error; the rest of a result is not compared.
struct Outcome {
    DownloadStatus status = DownloadStatus::Ok;
    int curlCode = 0;
    long httpStatus = 0;

    bool operator==(const Outcome &) const = default;
};

inline const Outcome kOk{};

inline Outcome curlFailure(int code)
{
    return {DownloadStatus::TransferFailed, code, 0};
}

inline Outcome httpError(long status)
{
    return {DownloadStatus::HttpError, 0, status};
}

inline Outcome failure(DownloadStatus status)
{
    return {status, 0, 0};
}

/// The outcome of `result`; checks on the way that a failure says in words
/// what failed and a success says nothing.
inline Outcome outcomeOf(const DownloadResult &result)
{
    EXPECT_EQ(result.ok(), result.error.empty()) << "error text: \"" << result.error << '"';
    return {result.status, result.curlCode, result.status == DownloadStatus::HttpError ? result.httpStatus : 0};
}

inline void PrintTo(const Outcome &outcome, std::ostream *out)
{
    *out << downloadStatusName(outcome.status);
    if (outcome.curlCode)
        *out << " (CURLcode " << outcome.curlCode << ')';
    if (outcome.httpStatus)
        *out << " (HTTP " << outcome.httpStatus << ')';
}

} // namespace linkgrab::test

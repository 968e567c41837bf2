// SPDX-License-Identifier: MIT
#include "pageencoding.h"

#include "files.h"
#include "platform/gui/userfacingerror.h"

#include <uchardet.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace linkgrab {

namespace {

/// The detector sees at most this much of a page.
constexpr std::size_t kDetectorBytes = std::size_t(1) << 20;

[[noreturn]] void fail(const Text &fileName, int error)
{
    throw UserFacingError("ファイル \"" + cp932ToUtf8(fileName) + "\" を読めません: " + std::strerror(error));
}

} // namespace

std::optional<PageEncoding> detectEncoding(TextView bytes)
{
    uchardet_t detector = uchardet_new();
    if (!detector)
        return std::nullopt;
    std::optional<PageEncoding> guess;
    if (uchardet_handle_data(detector, bytes.data(), bytes.size()) == 0) {
        uchardet_data_end(detector);
        if (const char *name = uchardet_get_charset(detector))
            guess = encodingFromLabel(name);
    }
    uchardet_delete(detector);
    return guess;
}

EncodingDecision decidePageFileEncoding(int fd, const Text &fileName, EncodingChoice choice,
                                        std::string_view contentType)
{
    if (choice != EncodingChoice::Auto)
        return decideEncoding(choice, {}, 0, contentType, {});
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        fail(fileName, errno);
    const auto size = static_cast<std::size_t>(info.st_size);
    std::string head(std::min(size, kDetectorBytes), '\0');
    std::size_t done = 0;
    while (done < head.size()) {
        const ssize_t n = ::pread(fd, head.data() + done, head.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(fileName, errno);
        if (n == 0)
            break; // shorter than it was: what there is decides
        done += static_cast<std::size_t>(n);
    }
    head.resize(done);
    return decideEncoding(choice, head, size, contentType, detectEncoding);
}

EncodingDecision decidePageFileEncoding(const Text &fileName, EncodingChoice choice, std::string_view contentType)
{
    if (choice != EncodingChoice::Auto)
        return decideEncoding(choice, {}, 0, contentType, {});
    const std::string path = cp932ToUtf8(fileName);
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        throw UserFacingError("ファイル \"" + path + "\" を開けません: " + std::strerror(errno));
    return decidePageFileEncoding(file.get(), fileName, choice, contentType);
}

} // namespace linkgrab

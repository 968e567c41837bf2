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
#include <utility>

namespace linkgrab {

namespace {

/// The detector sees at most this much of a page.
constexpr std::size_t kDetectorBytes = std::size_t(1) << 20;
/// A <meta> counts only within the first 1024 bytes.
constexpr std::size_t kPrescanBytes = 1024;

// Takes the error number as an argument, so errno is read before the message is built, whose calls
// could change it.
[[noreturn]] void fail(const Text &fileName, int error)
{
    throw UserFacingError("ファイル \"" + cp932ToUtf8(fileName) + "\" を読めません: " + std::strerror(error));
}

/// The first `limit` bytes of the file open as `fd` (fewer when it is
/// shorter), read from its start, and its whole size.
std::pair<std::string, std::size_t> readHead(int fd, const Text &fileName, std::size_t limit)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        fail(fileName, errno);
    const auto size = static_cast<std::size_t>(info.st_size);
    // The head is capped but the size returned is the file's own: a 3 MiB file read with a 1 MiB
    // limit gives 1 MiB of bytes and a size of 3 MiB.
    std::string head(std::min(size, limit), '\0');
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
    // Cuts off the zero bytes left at the end when the file ended early, so they are not taken for
    // page content.
    head.resize(done);
    return {std::move(head), size};
}

FileHandle openPageFile(const Text &fileName)
{
    const std::string path = cp932ToUtf8(fileName);
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        throw UserFacingError("ファイル \"" + path + "\" を開けません: " + std::strerror(errno));
    return file;
}

} // namespace

// Gives nothing when the detector cannot be made, when it reports an error on the bytes, or when
// encodingFromLabel() does not give an encoding for its answer.
std::optional<PageEncoding> detectEncoding(TextView bytes)
{
    uchardet_t detector = uchardet_new();
    if (!detector)
        return std::nullopt;
    std::optional<PageEncoding> guess;
    if (uchardet_handle_data(detector, bytes.data(), bytes.size()) == 0) {
        // Tells the detector that no more bytes come; it settles its result here, so this goes
        // before the charset is asked for.
        uchardet_data_end(detector);
        if (const char *name = uchardet_get_charset(detector))
            guess = encodingFromLabel(name);
    }
    // The charset name belongs to the detector, so it has to be turned into an encoding before
    // this call.
    uchardet_delete(detector);
    return guess;
}

EncodingDecision decidePageFileEncoding(int fd, const Text &fileName, EncodingChoice choice,
                                        std::string_view contentType)
{
    // A fixed choice needs no bytes: the file is not read, and an empty head and no detector are
    // passed on.
    if (choice != EncodingChoice::Auto)
        return decideEncoding(choice, {}, 0, contentType, {});
    const auto [head, size] = readHead(fd, fileName, kDetectorBytes);
    // The detector is handed over as a function, so decideEncoding() settles whether it runs at
    // all.
    return decideEncoding(choice, head, size, contentType, detectEncoding);
}

EncodingDecision decidePageFileEncoding(const Text &fileName, EncodingChoice choice, std::string_view contentType)
{
    // Repeats the check of the overload it calls so that a fixed choice does not even open the
    // file, and so cannot fail on a missing one.
    if (choice != EncodingChoice::Auto)
        return decideEncoding(choice, {}, 0, contentType, {});
    const FileHandle file = openPageFile(fileName);
    return decidePageFileEncoding(file.get(), fileName, choice, contentType);
}

// Runs the automatic decision on the first 1024 bytes without a detector and keeps the answer only
// when a UTF-8 mark, the HTTP header or a <meta> gave it. Any other reason is a guess or a default
// and gives nothing, so the caller can tell "declared" from "assumed".
std::optional<EncodingDecision> declaredPageFileEncoding(int fd, const Text &fileName, std::string_view contentType)
{
    const auto [head, size] = readHead(fd, fileName, kPrescanBytes);
    const EncodingDecision declared = decideEncoding(EncodingChoice::Auto, head, size, contentType, {});
    switch (declared.reason) {
    case EncodingReason::Utf8Mark:
    case EncodingReason::HttpHeader:
    case EncodingReason::MetaDeclaration:
        return declared;
    default:
        return std::nullopt;
    }
}

std::optional<EncodingDecision> declaredPageFileEncoding(const Text &fileName, std::string_view contentType)
{
    const FileHandle file = openPageFile(fileName);
    return declaredPageFileEncoding(file.get(), fileName, contentType);
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
#include "downloadservice.h"

#include "core/links/address.h"
#include "core/support/scratch.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#ifndef LINKGRAB_VERSION
#define LINKGRAB_VERSION "0"
#endif

namespace linkgrab {

namespace {

constexpr const char *kProtocols = "http,https,ftp,ftps";
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr const char kTemporaryPrefix[] = ".linkgrab-";
constexpr std::size_t kTemporaryRandomChars = 8;
constexpr char kTemporaryChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
/// How long the transfer loop sleeps at most before it looks at the cancel request.
constexpr int kCancelPollMilliseconds = 50;
/// libcurl's receive buffer (its default is 16 KiB): the body comes in fewer,
/// larger pieces.
constexpr long kReceiveBufferBytes = 1L << 20;

CURLcode ensureCurlInitialised()
{
    // Thread-safe once; never cleaned up, as other users of libcurl may share it.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

/// The on-disk (UTF-8) name of a plain file in the working directory, or nothing
/// when `fileName` could name anything else or is no usable name at all. A name
/// beginning with "." (".", "..", a hidden file such as ".bashrc") is refused.
std::optional<std::string> diskFileName(const Text &fileName, PageEncoding encoding)
{
    if (fileName.empty() || fileName.front() == '.' || fileName.find('\0') != Text::npos
        || fileName.find('/') != Text::npos)
        return std::nullopt;
    std::string name = toUtf8(encoding, fileName);
    if (name.size() > kMaxFileNameBytes || name.find('\0') != std::string::npos || name.find('/') != std::string::npos)
        return std::nullopt;
    return name;
}

/// False when `target` exists and the process may not write it: by the kernel's
/// own rule, and for root, which that rule lets write anything, when no write
/// bit is set at all. A target that does not exist (a symbolic link leading
/// nowhere too) may be written.
bool mayReplace(const std::string &target)
{
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0)
        return errno == ENOENT;
    if (::geteuid() == 0)
        return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

bool isTemporaryName(const char *name)
{
    const std::size_t prefix = sizeof kTemporaryPrefix - 1;
    if (std::strncmp(name, kTemporaryPrefix, prefix) != 0 || std::strlen(name) != prefix + kTemporaryRandomChars)
        return false;
    for (const char *c = name + prefix; *c; ++c) {
        if (!std::strchr(kTemporaryChars, *c))
            return false;
    }
    return true;
}

std::string systemError(int error)
{
    return std::strerror(error);
}

/// `target`, open, when it is a regular file: a file renamed onto it then
/// takes only its name, and its storage is freed when the handle goes.
FileHandle holdReplacedFile(const std::string &target)
{
    FileHandle file(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return file;
}

/// Lets go of a replaced file on a thread of its own: freeing the blocks of a
/// large file takes tens of milliseconds that nobody need wait for.
void releaseInBackground(FileHandle replaced)
{
    if (!replaced.isOpen())
        return;
    try {
        std::thread([held = std::move(replaced)]() mutable { held.reset(); }).detach();
    } catch (const std::system_error &) {
        // No thread: the handle, moved into the task, was closed with it here.
    }
}

/// A temporary file beside the target, exclusively locked (flock) from before
/// its name appears until it is closed, so a starting instance can tell it from
/// one left by a killed program. Removed unless it has been put in place. Its
/// name has a fixed length, so even a target of the longest name has one.
class TemporaryFile {
public:
    TemporaryFile()
    {
        thread_local std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> pick(0, sizeof kTemporaryChars - 2);
        const auto randomName = [&] {
            std::string name = kTemporaryPrefix;
            for (std::size_t i = 0; i < kTemporaryRandomChars; ++i)
                name += kTemporaryChars[pick(random)];
            return name;
        };
        // Mode 0666 under the umask, as any new file of the user. An unnamed
        // file is locked first and then given its name; where the file system
        // has no unnamed files, the lock follows the creation at once.
        const int unnamed = ::open(".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
        if (unnamed >= 0) {
            ::flock(unnamed, LOCK_EX);
            const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
            for (int attempt = 0; attempt < 100; ++attempt) {
                std::string name = randomName();
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    m_fd = unnamed;
                    m_name = std::move(name);
                    return;
                }
                if (errno != EEXIST)
                    break;
            }
            ::close(unnamed);
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = randomName();
            m_fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0) {
                ::flock(m_fd, LOCK_EX);
                m_name = std::move(name);
                return;
            }
            if (errno != EEXIST)
                break;
        }
        m_error = errno;
    }
    ~TemporaryFile()
    {
        if (!m_name.empty())
            ::unlink(m_name.c_str());
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    /// Writes all of `data`; false (with the error kept) on any failure.
    bool write(const char *data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, size);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                m_error = errno;
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    /// The system's error number of the last failure; 0 when there was none.
    int error() const { return m_error; }

    /// Syncs the file (with `sync`) and renames it onto `target`, unless
    /// `target` is a file the process may not write; it stays open (and
    /// locked) for takeHandle(); the storage of the file it replaced is freed
    /// in the background. On failure the temporary file is still removed by
    /// the destructor.
    bool commit(const std::string &target, bool sync)
    {
        if (!mayReplace(target)) {
            m_error = EACCES;
            return false;
        }
        if (sync && ::fsync(m_fd) != 0) {
            m_error = errno;
            return false;
        }
        // A rename onto a file makes ext4 write out the new file's blocks
        // first, and freeing the old one's takes as long again. The two swap
        // names instead where the file system can, atomically as a rename
        // replaces, and the old file, held open, loses its name at once and
        // its storage in the background.
        FileHandle replaced = holdReplacedFile(target);
        if (replaced.isOpen()
            && ::renameat2(AT_FDCWD, m_name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            ::unlink(m_name.c_str());
        } else if (::rename(m_name.c_str(), target.c_str()) != 0) {
            m_error = errno;
            return false;
        }
        m_name.clear();
        releaseInBackground(std::move(replaced));
        return true;
    }

    /// The descriptor of the file put in place by commit().
    FileHandle takeHandle() { return FileHandle(std::exchange(m_fd, -1)); }

private:
    int m_fd = -1;
    std::string m_name;
    int m_error = 0;
};

/// The memory of the last BodyWriter ring that was given back, for the next
/// one: its pages are resident already, where a fresh ring would fault in and
/// clear them. One is kept; others are freed.
class SpareRing {
public:
    static char *take()
    {
        const std::lock_guard lock(s_mutex);
        return std::exchange(s_ring, nullptr);
    }
    /// False when one is kept already.
    static bool give(char *ring)
    {
        const std::lock_guard lock(s_mutex);
        if (s_ring)
            return false;
        s_ring = ring;
        return true;
    }

private:
    static inline std::mutex s_mutex;
    static inline char *s_ring = nullptr;
};

/// Takes a body for a TemporaryFile. A body that fits in one buffer is written
/// as it comes, on the calling thread; past that a thread of its own writes it
/// from a ring of buffers the caller fills, so that the transfer goes on while
/// the file is written and waits only when every buffer is full. After a write
/// has failed nothing more is written. Without finish(), what was taken and
/// not written yet is dropped.
class BodyWriter {
public:
    BodyWriter(TemporaryFile &file, const TransferControl *control)
        : m_file(file)
        , m_control(control)
    {
    }
    ~BodyWriter()
    {
        stop(true);
        if (m_ring && !SpareRing::give(m_ring))
            freeScratch(m_ring, kRingBytes);
    }
    BodyWriter(const BodyWriter &) = delete;
    BodyWriter &operator=(const BodyWriter &) = delete;

    /// Takes `size` bytes for the file. False when a write has failed
    /// (failed()), or a cancel came while it waited for room.
    bool write(const char *data, std::size_t size)
    {
        if (m_failed.load(std::memory_order_acquire))
            return false;
        if (!m_thread.joinable()) {
            if (m_alone || m_direct + size <= kBufferBytes || !start()) {
                m_direct += size;
                if (m_file.write(data, size))
                    return true;
                m_failed.store(true, std::memory_order_relaxed);
                return false;
            }
        }
        while (size > 0) {
            if (m_fill == 0 && !awaitRoom())
                return false;
            char *buffer = m_ring + (m_handed % kBuffers) * kBufferBytes;
            const std::size_t part = std::min(size, kBufferBytes - m_fill);
            std::memcpy(buffer + m_fill, data, part);
            m_fill += part;
            data += part;
            size -= part;
            if (m_fill == kBufferBytes)
                hand();
        }
        return true;
    }

    /// Writes what was taken and waits for every write; false when one failed.
    bool finish()
    {
        if (m_fill > 0)
            hand();
        stop(false);
        return !failed();
    }

    /// Stops the writing after the write under way; the rest is dropped.
    void abandon() { stop(true); }

    bool failed() const { return m_failed.load(std::memory_order_acquire); }

    /// Lets a wait for room look at the cancel request again. Any thread.
    void wake()
    {
        {
            const std::lock_guard lock(m_mutex);
        }
        m_room.notify_all();
    }

private:
    static constexpr std::size_t kBufferBytes = std::size_t(256) << 10;
    static constexpr std::size_t kBuffers = 8;
    static constexpr std::size_t kRingBytes = kBufferBytes * kBuffers;

    /// False when there is no memory or no thread for it: the calling
    /// thread then writes the rest too.
    bool start()
    {
        m_alone = true;
        m_ring = SpareRing::take();
        try {
            if (!m_ring)
                m_ring = static_cast<char *>(allocateScratch(kRingBytes));
            m_thread = std::thread([this] { writeRing(); });
        } catch (const std::bad_alloc &) {
            return false;
        } catch (const std::system_error &) {
            return false;
        }
        m_alone = false;
        return true;
    }

    /// Waits until the next buffer is free; false when a write failed or a
    /// cancel came first.
    bool awaitRoom()
    {
        std::unique_lock lock(m_mutex);
        const auto free = [&] { return m_handed - m_written < kBuffers; };
        if (!free()) {
            m_callerWaits = true;
            m_room.wait(lock, [&] {
                return free() || m_failed.load(std::memory_order_relaxed) || (m_control && m_control->isCancelled());
            });
            m_callerWaits = false;
        }
        return free() && !m_failed.load(std::memory_order_relaxed);
    }

    /// Hands the buffer being filled to the writer.
    void hand()
    {
        const std::lock_guard lock(m_mutex);
        m_sizes[m_handed % kBuffers] = m_fill;
        ++m_handed;
        m_fill = 0;
        if (m_writerWaits)
            m_work.notify_one();
    }

    void stop(bool abandon)
    {
        if (!m_thread.joinable())
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_abandoned = abandon;
            m_work.notify_one();
        }
        m_thread.join();
    }

    void writeRing()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_written == m_handed) {
                if (m_stopping)
                    return;
                m_writerWaits = true;
                m_work.wait(lock, [&] { return m_written < m_handed || m_stopping; });
                m_writerWaits = false;
                continue;
            }
            if (m_abandoned)
                return;
            const std::size_t slot = m_written % kBuffers;
            const std::size_t size = m_sizes[slot];
            lock.unlock();
            const bool fine = m_file.write(m_ring + slot * kBufferBytes, size);
            lock.lock();
            if (!fine)
                m_failed.store(true, std::memory_order_release);
            else
                ++m_written;
            if (m_callerWaits)
                m_room.notify_one();
            if (!fine)
                return;
        }
    }

    TemporaryFile &m_file;
    const TransferControl *m_control;
    std::size_t m_direct = 0; ///< bytes written on the calling thread
    bool m_alone = false;     ///< no writer thread could be had
    char *m_ring = nullptr;
    std::size_t m_fill = 0; ///< bytes in the buffer being filled, the caller's
    std::thread m_thread;
    std::atomic<bool> m_failed{false};
    // The rest under m_mutex. The buffer being filled is number m_handed;
    // the writer's next is number m_written.
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_room;
    std::size_t m_sizes[kBuffers] = {};
    std::size_t m_handed = 0;
    std::size_t m_written = 0;
    bool m_writerWaits = false;
    bool m_callerWaits = false;
    bool m_stopping = false;
    bool m_abandoned = false;
};

/// Undoes the gzip or deflate content coding of a body as it arrives, and
/// knows whether the compressed stream reached its end.
class BodyDecoder {
public:
    enum class Coding { Identity, Gzip, Deflate, Unsupported };

    ~BodyDecoder() { end(); }

    /// Takes the value of a Content-Encoding header.
    void setCoding(std::string_view value)
    {
        const auto trimmed = [](std::string_view text) {
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
                text.remove_prefix(1);
            while (!text.empty()
                   && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
                text.remove_suffix(1);
            return text;
        };
        const std::string_view coding = trimmed(value);
        const auto is = [&](const char *name) {
            return coding.size() == std::strlen(name) && strncasecmp(coding.data(), name, coding.size()) == 0;
        };
        if (coding.empty() || is("identity"))
            m_coding = Coding::Identity;
        else if (is("gzip") || is("x-gzip"))
            m_coding = Coding::Gzip;
        else if (is("deflate"))
            m_coding = Coding::Deflate;
        else
            m_coding = Coding::Unsupported;
    }

    void reset() { m_coding = Coding::Identity; }
    bool hasStarted() const { return m_started; }
    Coding coding() const { return m_coding; }

    /// Decodes `size` bytes and hands the result to `sink`, which returns false
    /// to stop. False when the sink stopped or the bytes do not decode.
    template<typename Sink>
    bool feed(const char *data, std::size_t size, Sink &&sink)
    {
        m_started = true;
        if (m_coding == Coding::Identity)
            return sink(data, size);
        if (m_coding == Coding::Unsupported) {
            m_broken = true;
            return false;
        }
        if (!m_open) {
            // "deflate" is a zlib stream, but some servers send raw deflate:
            // the first two bytes tell, as browsers judge.
            if (m_coding == Coding::Deflate && m_pending.size() + size < 2) {
                m_pending.append(data, size);
                return true;
            }
            std::string first = std::move(m_pending);
            first.append(data, size);
            int windowBits = 15 + 32; // gzip, or zlib
            if (m_coding == Coding::Deflate) {
                const auto cmf = static_cast<unsigned char>(first[0]);
                const auto flg = static_cast<unsigned char>(first[1]);
                const bool zlibHeader = (cmf & 0x0F) == 8 && (cmf * 256 + flg) % 31 == 0;
                windowBits = zlibHeader ? 15 : -15;
            }
            if (inflateInit2(&m_stream, windowBits) != Z_OK) {
                m_broken = true;
                return false;
            }
            m_open = true;
            m_windowBits = windowBits;
            return inflateAll(first.data(), first.size(), sink);
        }
        return inflateAll(data, size, sink);
    }

    /// True when the body, as far as it came, is whole: an encoded body must
    /// end exactly at the end of a compressed stream (or be empty).
    bool isComplete() const
    {
        if (m_broken)
            return false;
        if (m_coding == Coding::Identity)
            return true;
        if (m_coding == Coding::Unsupported)
            return !m_started;
        if (!m_open)
            return m_pending.empty();
        return m_atStreamEnd;
    }

    bool isBroken() const { return m_broken; }

private:
    static constexpr std::size_t kOutBytes = 64 * 1024;

    template<typename Sink>
    bool inflateAll(const char *data, std::size_t size, Sink &&sink)
    {
        char out[kOutBytes];
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_stream.avail_in = static_cast<uInt>(size);
        std::size_t produced = 0;
        while (m_stream.avail_in > 0) {
            if (m_atStreamEnd) {
                // Another gzip member follows; anything else after the end is ignored.
                if (m_windowBits != 15 + 32 || *m_stream.next_in != 0x1f) {
                    m_stream.avail_in = 0;
                    break;
                }
                inflateReset(&m_stream);
                m_atStreamEnd = false;
            }
            int rc = Z_OK;
            if (!inflateInto(out, sink, rc, produced))
                return false;
            if (rc == Z_BUF_ERROR && produced == 0)
                break; // needs more input than there is
        }
        // Output zlib still holds back at a full buffer comes with the next bytes.
        while (!m_atStreamEnd && m_stream.avail_out == 0) {
            int rc = Z_OK;
            if (!inflateInto(out, sink, rc, produced))
                return false;
            if (produced == 0)
                break;
        }
        return true;
    }

    /// One inflate() into `out` (kOutBytes), what it gave handed to `sink`.
    /// False when the stream is broken or the sink refuses; `rc` is inflate()'s
    /// result and `produced` the bytes it gave.
    template<typename Sink>
    bool inflateInto(char *out, Sink &sink, int &rc, std::size_t &produced)
    {
        m_stream.next_out = reinterpret_cast<Bytef *>(out);
        m_stream.avail_out = kOutBytes;
        rc = inflate(&m_stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            m_broken = true;
            return false;
        }
        produced = kOutBytes - m_stream.avail_out;
        if (produced > 0 && !sink(out, produced))
            return false;
        if (rc == Z_STREAM_END)
            m_atStreamEnd = true;
        return true;
    }

    void end()
    {
        if (m_open)
            inflateEnd(&m_stream);
        m_open = false;
    }

    Coding m_coding = Coding::Identity;
    z_stream m_stream{};
    std::string m_pending;
    int m_windowBits = 0;
    bool m_open = false;
    bool m_started = false;
    bool m_atStreamEnd = false;
    bool m_broken = false;
};

/// Where the body goes: decoded, checked against the limit, into the file and
/// to DownloadOptions::bodyWritten.
struct BodySink {
    BodyWriter &file;
    const DownloadOptions &options;
    BodyDecoder decoder;
    std::uint64_t written = 0;
    std::string head;
    /// Why the write callback stopped the transfer; Ok when it did not.
    DownloadStatus stopped = DownloadStatus::Ok;

    bool writeDecoded(const char *data, std::size_t size)
    {
        if (head.size() < 3)
            head.append(data, std::min(size, 3 - head.size()));
        written += size;
        if (options.tooLarge && options.tooLarge(written, head)) {
            stopped = DownloadStatus::TooLarge;
            return false;
        }
        if (!file.write(data, size)) {
            stopped = file.failed() ? DownloadStatus::FileError : DownloadStatus::Cancelled;
            return false;
        }
        if (options.bodyWritten)
            options.bodyWritten(std::string_view(data, size));
        return true;
    }
};

std::size_t writeBody(char *data, std::size_t size, std::size_t count, void *userData)
{
    auto &sink = *static_cast<BodySink *>(userData);
    const std::size_t bytes = size * count;
    if (sink.options.control && sink.options.control->isCancelled()) {
        sink.stopped = DownloadStatus::Cancelled;
        return 0;
    }
    const bool fine = sink.decoder.feed(
        data, bytes, [&](const char *out, std::size_t length) { return sink.writeDecoded(out, length); });
    if (!fine && sink.stopped == DownloadStatus::Ok)
        sink.stopped = DownloadStatus::BadEncoding;
    // Anything but `bytes` makes libcurl stop with CURLE_WRITE_ERROR.
    return fine ? bytes : 0;
}

std::size_t readHeader(char *data, std::size_t size, std::size_t count, void *userData)
{
    auto &sink = *static_cast<BodySink *>(userData);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    // Each response (a redirect, say) brings its own headers; only the last
    // one's body is written, and trailers after a body change nothing.
    if (!sink.decoder.hasStarted()) {
        constexpr std::string_view kName = "content-encoding:";
        if (line.size() >= 5 && strncasecmp(line.data(), "HTTP/", 5) == 0)
            sink.decoder.reset();
        else if (line.size() >= kName.size() && strncasecmp(line.data(), kName.data(), kName.size()) == 0)
            sink.decoder.setCoding(line.substr(kName.size()));
    }
    return bytes;
}

int reportProgress(void *userData, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto *control = static_cast<TransferControl *>(userData);
    control->setProgress(static_cast<std::uint64_t>(std::max<curl_off_t>(now, 0)),
                         static_cast<std::uint64_t>(std::max<curl_off_t>(total, 0)));
    // Non-zero makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
    return control->isCancelled() ? 1 : 0;
}

struct EasyHandle {
    CURL *handle = curl_easy_init();
    ~EasyHandle()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
};

/// Runs one easy handle to its end in a multi handle, looking at the cancel
/// request whenever a cancel wakes it and at least every
/// kCancelPollMilliseconds, so that a silent server cannot hold a cancel up;
/// a cancel calls `alsoWake` too. Cancelled: CURLE_ABORTED_BY_CALLBACK.
CURLcode performCancellable(CURL *easy, TransferControl *control, const std::function<void()> &alsoWake)
{
    if (!control)
        return curl_easy_perform(easy);
    CURLM *multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    control->setWake([multi, &alsoWake] {
        curl_multi_wakeup(multi);
        alsoWake();
    });
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int left = 0;
            result = CURLE_RECV_ERROR;
            while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    result = message->data.result;
            }
            break;
        }
        if (control->isCancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, kCancelPollMilliseconds, nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    control->setWake({});
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return result;
}

DownloadResult transferFailed(CURLcode code, const char *detail)
{
    DownloadResult result =
        DownloadResult::failure(DownloadStatus::TransferFailed, detail && *detail ? detail : curl_easy_strerror(code));
    result.curlCode = code;
    return result;
}

DownloadResult transfer(const CurlDownloadOptions &curlOptions, const Text &address, TemporaryFile &file,
                        const DownloadOptions &options)
{
    EasyHandle easy;
    if (!easy.handle)
        return transferFailed(CURLE_FAILED_INIT, nullptr);
    CURL *curl = easy.handle;
    const std::string url = percentEncodeAddress(address);
    const std::string userAgent = "linkgrab/" LINKGRAB_VERSION;
    BodyWriter body(file, options.control);
    BodySink sink{body, options, {}, 0, {}, DownloadStatus::Ok};
    char errorBuffer[CURL_ERROR_SIZE] = {};

    CURLcode rc = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, kProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, curlOptions.maxRedirects);
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT, curlOptions.connectTimeoutSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, curlOptions.lowSpeedBytes);
    set(CURLOPT_LOW_SPEED_TIME, curlOptions.lowSpeedSeconds);
    // The body is decoded here, not by libcurl, which takes a compressed
    // stream that stops short of its end for a whole one.
    set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_USERAGENT, userAgent.c_str());
    set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    if (!curlOptions.caFile.empty())
        set(CURLOPT_CAINFO, curlOptions.caFile.c_str());
    set(CURLOPT_WRITEFUNCTION, &writeBody);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&sink));
    set(CURLOPT_HEADERFUNCTION, &readHeader);
    set(CURLOPT_HEADERDATA, static_cast<void *>(&sink));
    if (options.control) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &reportProgress);
        set(CURLOPT_XFERINFODATA, static_cast<void *>(options.control));
    }
    if (rc != CURLE_OK)
        return transferFailed(rc, nullptr);

    rc = performCancellable(curl, options.control, [&body] { body.wake(); });
    // Before anything is decided the file holds every byte taken, or a write
    // has failed; a write that failed comes first, as it would have stopped
    // the transfer had it been seen.
    if (sink.stopped == DownloadStatus::Ok && rc == CURLE_OK)
        body.finish();
    else
        body.abandon();
    if (body.failed() && sink.stopped == DownloadStatus::Ok)
        sink.stopped = DownloadStatus::FileError;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    DownloadResult result;
    switch (sink.stopped) {
    case DownloadStatus::Ok:
        break;
    case DownloadStatus::FileError:
        result = DownloadResult::failure(DownloadStatus::FileError, systemError(file.error()));
        break;
    case DownloadStatus::TooLarge:
        result = DownloadResult::failure(DownloadStatus::TooLarge, "the body is larger than allowed");
        break;
    case DownloadStatus::BadEncoding:
        result = DownloadResult::failure(DownloadStatus::BadEncoding,
                                         sink.decoder.coding() == BodyDecoder::Coding::Unsupported
                                             ? "unsupported content encoding"
                                             : "the compressed body does not decode");
        break;
    default:
        result = DownloadResult::failure(sink.stopped, "cancelled");
        break;
    }
    if (result.ok()) {
        if (rc == CURLE_ABORTED_BY_CALLBACK && options.control && options.control->isCancelled())
            result = DownloadResult::failure(DownloadStatus::Cancelled, "cancelled");
        else if (rc == CURLE_HTTP_RETURNED_ERROR)
            result = DownloadResult::failure(DownloadStatus::HttpError, "HTTP status " + std::to_string(status));
        else if (rc != CURLE_OK)
            result = transferFailed(rc, errorBuffer);
    }
    result.httpStatus = status;
    if (!result.ok())
        return result;
    const char *contentType = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        result.contentType = contentType;

    // FAILONERROR lets some statuses through (401 and 407 with authentication).
    // A redirect still standing after the redirects were followed had no
    // usable Location: its body is not the resource.
    const char *scheme = nullptr;
    curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
    if (scheme && strncasecmp(scheme, "http", 4) == 0 && status >= 300) {
        result = DownloadResult::failure(DownloadStatus::HttpError, "HTTP status " + std::to_string(status));
        result.httpStatus = status;
        return result;
    }
    if (!sink.decoder.isComplete()) {
        result = DownloadResult::failure(DownloadStatus::BadEncoding, "the compressed body ends before its end");
        result.httpStatus = status;
    }
    return result;
}

DownloadResult downloadNow(const CurlDownloadOptions &curlOptions, const Text &address, const std::string &target,
                           const DownloadOptions &options)
{
    // libcurl takes the address as a C string: a zero byte would silently cut it short.
    if (address.find('\0') != Text::npos)
        return transferFailed(CURLE_URL_MALFORMAT, "the address holds a zero byte");
    if (const CURLcode init = ensureCurlInitialised(); init != CURLE_OK)
        return transferFailed(init, nullptr);
    TemporaryFile file;
    if (!file.isOpen())
        return DownloadResult::failure(DownloadStatus::FileError, systemError(file.error()));
    DownloadResult result = transfer(curlOptions, address, file, options);
    if (!result.ok())
        return result;
    // A cancel that came after the last byte still cancels: nothing is replaced.
    if (options.control && options.control->isCancelled())
        return DownloadResult::failure(DownloadStatus::Cancelled, "cancelled");
    if (!file.commit(target, options.syncBeforeReplace)) {
        const long status = result.httpStatus;
        result = DownloadResult::failure(DownloadStatus::FileError, systemError(file.error()));
        result.httpStatus = status;
        return result;
    }
    if (options.keepFileOpen)
        result.file = file.takeHandle();
    return result;
}

} // namespace

CurlDownloadService::CurlDownloadService(CurlDownloadOptions options)
    : m_options(std::move(options))
{
}

DownloadResult CurlDownloadService::download(const Text &address, const Text &fileName, const DownloadOptions &options)
{
    const std::optional<std::string> target = diskFileName(fileName, options.fileNameEncoding);
    if (!target)
        return DownloadResult::failure(DownloadStatus::BadFileName, "not a plain file name");
    return downloadNow(m_options, address, *target, options);
}

int removeStaleTemporaryFiles(const std::string &directory)
{
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        FileHandle file(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (!file.isOpen() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
            continue;
        // A writer holds its lock until the file is put in place or removed.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat named {};
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev
            || named.st_ino != opened.st_ino)
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

const char *downloadStatusName(DownloadStatus status)
{
    switch (status) {
    case DownloadStatus::Ok:
        return "ok";
    case DownloadStatus::BadFileName:
        return "bad file name";
    case DownloadStatus::FileError:
        return "file error";
    case DownloadStatus::Cancelled:
        return "cancelled";
    case DownloadStatus::TooLarge:
        return "too large";
    case DownloadStatus::TransferFailed:
        return "transfer failed";
    case DownloadStatus::HttpError:
        return "HTTP error";
    case DownloadStatus::BadEncoding:
        return "bad content encoding";
    }
    return "unknown";
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The download queue's transfer thread.
#include "platform/net/queue/transferengine.h"

#include "core/http/contentdisposition.h"
#include "platform/net/failurereason.h"
#include "platform/net/queue/queuenames.h"
#include "platform/net/sessioncookies.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace linkgrab {

namespace {

constexpr const char *kProtocols = "http,https,ftp";
constexpr long kMaxRedirects = 10;
constexpr long kReceiveBufferBytes = 512L << 10;
constexpr const char kPartSuffix[] = ".part";
/// Threads that make finished files durable before they are renamed.
constexpr int kSyncThreads = 16;
constexpr std::int64_t kMaxBackoffMs = 60'000;
/// The first bytes of a body are kept in memory up to this size and written by
/// the thread that puts the file in place: a small file costs the transfer
/// thread no write at all.
constexpr std::size_t kBufferedBodyBytes = std::size_t(256) << 10;
/// How much of a body is written before its writing out to the disk is started.
constexpr std::int64_t kWriteBackBytes = std::int64_t(8) << 20;

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CURLcode ensureCurlInitialised()
{
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

bool hasPrefixNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

/// False when `name` in `dirFd` exists and the process may not write it: by
/// the kernel's rule, and for root when no write bit is set at all.
bool mayReplace(int dirFd, const std::string &name)
{
    struct stat status {};
    if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISLNK(status.st_mode))
        return true; // the link itself is replaced, not what it leads to
    if (!S_ISREG(status.st_mode))
        return false;
    if (::geteuid() == 0)
        return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return ::faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

bool existsIn(int dirFd, const std::string &name)
{
    struct stat status {};
    return ::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

/// Writes all of `data` at the file's position; 0, or the system's error.
int writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

bool isTransientStatus(long status)
{
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

bool isTransientCurl(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return true;
    default:
        return false;
    }
}

/// The moment a Retry-After value names, in milliseconds since the epoch; 0 when none.
std::int64_t retryAfterMs(const std::string &value, std::int64_t now)
{
    if (value.empty())
        return 0;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const std::int64_t seconds = value.size() > 9 ? 999'999'999 : std::stoll(value);
        return now + std::min<std::int64_t>(seconds, 86'400) * 1000;
    }
    const time_t when = curl_getdate(value.c_str(), nullptr);
    if (when < 0)
        return 0;
    return std::min<std::int64_t>(std::int64_t(when) * 1000, now + 86'400'000);
}

struct HostState {
    int active = 0;
    std::int64_t notBeforeMs = 0; ///< Retry-After or the per-host delay
    std::deque<qint64> pending;
};

/// A job the worker holds, with what its transfers learnt.
struct Job {
    EngineJob data;
    QueueItemState state = QueueItemState::Waiting;
    std::string host;
    bool queued = false; ///< in its host's pending list
    bool over = false;   ///< Done, Failed or Skipped
    /// What is told of the job beside its data.
    struct Shown {
        QueueItemState state = QueueItemState::Waiting;
        bool htmlFlag = false;
        int httpStatus = 0;
        qint64 size = -1;
        qint64 received = 0;
        qint64 speed = 0;
        std::string reason;
    } last;
};

struct Transfer {
    qint64 id = 0;
    std::string host;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    int dirFd = -1; ///< held in the worker's open folders under dirKey
    std::string dirKey;
    int partFd = -1;
    std::string partName;
    std::string fileName;
    std::int64_t offset = 0;  ///< bytes of the ".part" kept and asked to be continued
    std::int64_t written = 0; ///< bytes of the ".part" (those of `buffer` included)
    /// The body's bytes not written yet; once it would pass kBufferedBodyBytes
    /// it is written and the rest goes straight to the file.
    std::string buffer;
    bool buffering = true;
    bool rangeAsked = false;
    bool bodyStarted = false;
    bool restartFromZero = false; ///< the answer to a range was no continuation: try again at 0
    int writeError = 0;
    bool redirected = false;
    long status = 0;
    std::string phrase;
    std::string etag;
    std::string lastModified;
    std::string contentType;
    std::string contentRange;
    std::string retryAfter;
    std::string contentDisposition;
    std::int64_t contentLength = -1;
    bool sessionCookies = false;          ///< the cookie engine runs with the session's cookies
    std::vector<std::string> sentCookies; ///< the lines it was given
    /// With durable files: the bytes handed to the disk so far, so that the
    /// sync at the end has little left to wait for.
    bool writeBack = false;
    std::int64_t writtenBack = 0;
    std::int64_t lastProgressMs = 0;
    std::int64_t lastProgressBytes = 0;
    qint64 speed = 0;
    char error[CURL_ERROR_SIZE] = {};
};

/// A finished file on its way to durability.
struct SyncItem {
    qint64 id = 0;
    int fd = -1;                             ///< the ".part", closed by the thread that puts it in place
    std::shared_ptr<const std::string> tail; ///< bytes still to write at its end; may be null
    int dirFd = -1;                          ///< its folder, held for it
    std::string dirKey;
    std::string part;
    std::string name;
    std::string baseName; ///< the name numbered when `name` is taken meanwhile
    bool replace = false; ///< may replace a file of that name
};

/// An open folder and how many transfers use it.
struct OpenFolder {
    int fd = -1;
    int users = 0;
};

} // namespace

std::string httpReason(int status, const std::string &phrase)
{
    // The download command's table of standard phrases, when the server sent none (HTTP/2 never does).
    const std::string words = phrase.empty() ? httpStatusPhrase(status) : phrase;
    return words.empty() ? std::to_string(status) : std::to_string(status) + " " + words;
}

std::string curlReason(int curlCode, bool redirected, int systemError)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
        return {};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "ホストが見つかりません";
    case CURLE_COULDNT_CONNECT:
        return "接続できません";
    case CURLE_OPERATION_TIMEDOUT:
        return "タイムアウトしました";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return "接続が切断されました";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return "証明書を確認できません";
    case CURLE_TOO_MANY_REDIRECTS:
        return "リダイレクトが多すぎます";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return redirected ? "対応していないプロトコルへのリダイレクトです" : "対応していないプロトコルです";
    case CURLE_URL_MALFORMAT:
        return "アドレスの形が正しくありません";
    case CURLE_ABORTED_BY_CALLBACK:
        return "中止しました";
    case CURLE_WRITE_ERROR:
        if (systemError == ENOSPC || systemError == EDQUOT)
            return "ディスクがいっぱいです";
        if (systemError != 0)
            return std::string("書き込めません: ") + std::strerror(systemError);
        return "書き込めません";
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return "ファイルが見つかりません";
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
        return "アクセスが拒否されました";
    default:
        return curl_easy_strerror(static_cast<CURLcode>(curlCode));
    }
}

class TransferEngine::Worker {
public:
    Worker(EngineOptions options, std::function<void()> notify)
        : m_options(std::move(options))
        , m_notify(std::move(notify))
    {
        ensureCurlInitialised();
        m_multi = curl_multi_init();
        for (int i = 0; i < kSyncThreads; ++i)
            m_syncThreads.emplace_back([this] { syncLoop(); });
        m_renameThread = std::thread([this] { renameLoop(); });
        m_thread = std::thread([this] { run(); });
    }

    ~Worker()
    {
        stop();
        for (CURL *easy : m_spareHandles)
            curl_easy_cleanup(easy);
        for (const auto &[key, folder] : m_folders)
            ::close(folder.fd);
        curl_multi_cleanup(m_multi);
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi);
        m_thread.join();
        {
            const std::lock_guard lock(m_syncMutex);
            m_syncStopping = true;
        }
        m_syncWake.notify_all();
        for (std::thread &thread : m_syncThreads)
            thread.join();
        // What was synced goes in place before the renaming thread ends.
        {
            const std::lock_guard lock(m_syncMutex);
            m_renameStopping = true;
        }
        m_renameWake.notify_all();
        m_renameThread.join();
        // Files not made durable yet stay ".part" files, resumed on the next start.
        for (SyncItem &item : m_syncQueue) {
            ::close(item.fd);
            releaseFolder(item.dirKey);
        }
        m_syncQueue.clear();
        // Files made durable meanwhile go in place now.
        std::vector<std::function<void()>> commands;
        {
            const std::lock_guard lock(m_mutex);
            commands.swap(m_commands);
        }
        for (auto &command : commands)
            command();
    }

    /// Runs `command` on the transfer thread, soon.
    void post(std::function<void()> command)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_commands.push_back(std::move(command));
        }
        curl_multi_wakeup(m_multi);
    }

    std::vector<EngineEvent> takeEvents()
    {
        const std::lock_guard lock(m_eventMutex);
        std::vector<EngineEvent> events;
        events.swap(m_events);
        return events;
    }

    // The rest runs on the transfer thread.

    void submit(std::vector<EngineJob> &jobs)
    {
        m_jobs.reserve(m_jobs.size() + jobs.size());
        for (EngineJob &data : jobs) {
            if (m_jobs.count(data.id) != 0)
                continue; // held already
            // Jobs stay where they are made: references to them last until they are erased.
            Job &job = m_jobs[data.id];
            job.host = urlHost(data.url);
            job.state = data.paused ? QueueItemState::Paused : QueueItemState::Waiting;
            job.data = std::move(data);
            job.last.state = job.state;
            if (!job.data.fileName.empty())
                reserve(job, job.data.fileName);
            if (job.state == QueueItemState::Waiting)
                enqueue(job);
        }
    }

    void setSettings(const EngineSettings &settings)
    {
        m_settings = settings;
        m_settings.totalLimit = std::max(1, m_settings.totalLimit);
        m_settings.perHostLimit = std::max(1, m_settings.perHostLimit);
        m_settings.retries = std::max(0, m_settings.retries);
        m_settings.perHostDelayMs = std::max(0, m_settings.perHostDelayMs);
    }

    void setPaused(const std::vector<qint64> &ids, bool paused)
    {
        for (const qint64 id : ids) {
            Job *job = findJob(id);
            if (!job || job->over)
                continue;
            if (paused && job->state != QueueItemState::Paused) {
                if (Transfer *transfer = transferOf(id))
                    endTransfer(*transfer, false);
                job->state = QueueItemState::Paused;
                job->last.state = QueueItemState::Paused;
                job->last.speed = 0;
                tell(*job);
            } else if (!paused && job->state == QueueItemState::Paused) {
                job->state = QueueItemState::Waiting;
                job->last.state = QueueItemState::Waiting;
                tell(*job);
                enqueue(*job);
            }
        }
    }

    void cancel(const std::vector<qint64> &ids)
    {
        for (const qint64 id : ids) {
            Job *job = findJob(id);
            if (!job || job->over)
                continue;
            if (Transfer *transfer = transferOf(id))
                endTransfer(*transfer, true);
            else
                removePart(*job);
            finishJob(*job, QueueItemState::Failed, "中止しました");
        }
    }

private:
    Job *findJob(qint64 id)
    {
        const auto found = m_jobs.find(id);
        return found == m_jobs.end() ? nullptr : &found->second;
    }

    Transfer *transferOf(qint64 id)
    {
        const auto found = m_transfers.find(id);
        return found == m_transfers.end() ? nullptr : found->second.get();
    }

    /// Tells the job's state and fields as they are now.
    void tell(const Job &job)
    {
        EngineEvent event;
        event.id = job.data.id;
        event.state = job.last.state;
        event.fileName = job.data.fileName;
        event.size = job.last.size;
        event.received = job.last.received;
        event.speed = job.last.speed;
        event.httpStatus = job.last.httpStatus;
        event.reason = job.last.reason;
        event.htmlFlag = job.last.htmlFlag;
        event.attempts = job.data.attempts;
        event.nextAttemptMs = job.last.state == QueueItemState::Waiting ? job.data.notBeforeMs : 0;
        event.validator = job.data.validator;
        tell(std::move(event));
    }

    void tell(EngineEvent event)
    {
        bool wasEmpty = false;
        {
            const std::lock_guard lock(m_eventMutex);
            wasEmpty = m_events.empty();
            m_events.push_back(std::move(event));
        }
        if (wasEmpty && m_notify)
            m_notify();
    }

    void enqueue(Job &job)
    {
        if (job.queued)
            return;
        job.queued = true;
        m_hosts[job.host].pending.push_back(job.data.id);
    }

    static const std::string &dirKey(const Job &job) { return job.data.folder->key; }

    void reserve(Job &job, const std::string &name) { m_reserved[dirKey(job) + '/' + name] = job.data.id; }

    void release(Job &job)
    {
        if (job.data.fileName.empty())
            return;
        const auto found = m_reserved.find(dirKey(job) + '/' + job.data.fileName);
        if (found != m_reserved.end() && found->second == job.data.id)
            m_reserved.erase(found);
    }

    bool reservedByOther(const Job &job, const std::string &name) const
    {
        const auto found = m_reserved.find(dirKey(job) + '/' + name);
        return found != m_reserved.end() && found->second != job.data.id;
    }

    /// The job's folder, made where missing, never through a symbolic link
    /// below the base folder; -1 with errno on failure.
    int openFolder(const Job &job)
    {
        int fd = ::open(job.data.folder->base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const std::string &segment : job.data.folder->subfolders) {
            if (fd < 0)
                return -1;
            if (::mkdirat(fd, segment.c_str(), 0777) != 0 && errno != EEXIST) {
                const int error = errno;
                ::close(fd);
                errno = error;
                return -1;
            }
            const int next = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int error = errno;
            ::close(fd);
            errno = error;
            fd = next;
        }
        return fd;
    }

    void removePart(Job &job)
    {
        if (job.data.fileName.empty())
            return;
        const int dirFd = openFolder(job);
        if (dirFd < 0)
            return;
        ::unlinkat(dirFd, (job.data.fileName + kPartSuffix).c_str(), 0);
        ::close(dirFd);
    }

    void finishJob(Job &job, QueueItemState state, std::string reason)
    {
        job.over = true;
        job.state = state;
        if (job.queued)
            job.queued = false; // dropped lazily from its host's list
        job.last.state = state;
        job.last.reason = std::move(reason);
        job.last.speed = 0;
        tell(job);
        // Done and skipped rows leave the worker; failed ones may come back
        // through submit() and keep nothing here meanwhile.
        release(job);
        m_jobs.erase(job.data.id);
    }

    /// Starts what the limits let start; returns when the next job may start
    /// (milliseconds since the epoch), or 0 when nothing waits for a time.
    std::int64_t startJobs()
    {
        std::int64_t wake = 0;
        const std::int64_t now = nowMs();
        bool progress = true;
        while (progress && static_cast<int>(m_transfers.size()) < m_settings.totalLimit) {
            progress = false;
            for (auto it = m_hosts.begin(); it != m_hosts.end();) {
                HostState &host = it->second;
                if (host.pending.empty() && host.active == 0 && host.notBeforeMs <= now) {
                    it = m_hosts.erase(it);
                    continue;
                }
                if (static_cast<int>(m_transfers.size()) >= m_settings.totalLimit)
                    break;
                if (host.active >= m_settings.perHostLimit || host.pending.empty()) {
                    ++it;
                    continue;
                }
                if (host.notBeforeMs > now) {
                    wake = wake == 0 ? host.notBeforeMs : std::min(wake, host.notBeforeMs);
                    ++it;
                    continue;
                }
                // The first job of the host that may go now; later ones wait behind it
                // only when it waits for its own time.
                Job *chosen = nullptr;
                for (std::size_t i = 0; i < host.pending.size() && i < 64;) {
                    Job *job = findJob(host.pending[i]);
                    if (!job || !job->queued || job->state != QueueItemState::Waiting) {
                        if (job)
                            job->queued = false;
                        host.pending.erase(host.pending.begin() + static_cast<std::ptrdiff_t>(i));
                        continue;
                    }
                    if (job->data.notBeforeMs > now) {
                        wake = wake == 0 ? job->data.notBeforeMs : std::min(wake, job->data.notBeforeMs);
                        ++i;
                        continue;
                    }
                    chosen = job;
                    job->queued = false;
                    host.pending.erase(host.pending.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
                if (chosen) {
                    start(*chosen);
                    progress = true;
                }
                ++it;
            }
        }
        return wake;
    }

    /// Picks the job's name and opens its ".part"; false when the job is over
    /// (failed or skipped) instead.
    bool openPart(Job &job, Transfer &transfer)
    {
        transfer.dirKey = dirKey(job);
        transfer.dirFd = acquireFolder(job, transfer.dirKey);
        if (transfer.dirFd < 0) {
            finishJob(job, QueueItemState::Failed, std::string("フォルダを開けません: ") + std::strerror(errno));
            return false;
        }
        if (!job.data.fileName.empty()) {
            transfer.fileName = job.data.fileName;
            transfer.partName = transfer.fileName + kPartSuffix;
            transfer.partFd =
                ::openat(transfer.dirFd, transfer.partName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (transfer.partFd >= 0) {
                struct stat status {};
                if (::fstat(transfer.partFd, &status) == 0 && S_ISREG(status.st_mode)) {
                    transfer.offset = status.st_size;
                    if (transfer.offset > 0 && job.data.validator.empty()) {
                        // Nothing tells whether the bytes kept are still the resource's.
                        if (::ftruncate(transfer.partFd, 0) == 0)
                            transfer.offset = 0;
                    }
                    ::lseek(transfer.partFd, transfer.offset, SEEK_SET);
                    transfer.written = transfer.offset;
                    return true;
                }
                ::close(transfer.partFd);
                transfer.partFd = -1;
            }
            // The name chosen before is gone or taken by something else: choose again.
            release(job);
            job.data.fileName.clear();
            job.data.validator.clear();
        }
        const std::string &base = job.data.linkName;
        const QueueExistingFiles policy = m_settings.existingFiles;
        for (int n = 0; n < 10'000; ++n) {
            const std::string name = n == 0 ? base : numberedFileName(base, n);
            const std::string part = name + kPartSuffix;
            if (reservedByOther(job, name))
                continue;
            // Numbering needs no look first: the ".part" is made exclusively,
            // and a final name taken by then gets the next number when the
            // file is put in place.
            if (policy != QueueExistingFiles::Number && existsIn(transfer.dirFd, name)) {
                if (policy == QueueExistingFiles::Skip && n == 0) {
                    finishJob(job, QueueItemState::Skipped, "同じ名前のファイルがあります");
                    return false;
                }
                if (policy == QueueExistingFiles::Replace && n == 0) {
                    if (!mayReplace(transfer.dirFd, name)) {
                        finishJob(job, QueueItemState::Failed, "書き込みが許可されていないファイルです");
                        return false;
                    }
                } else {
                    continue;
                }
            }
            transfer.partFd =
                ::openat(transfer.dirFd, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (transfer.partFd < 0) {
                if (errno == EEXIST)
                    continue;
                const int error = errno;
                finishJob(job, QueueItemState::Failed,
                          error == ENOSPC || error == EDQUOT ? std::string("ディスクがいっぱいです")
                                                             : std::string("書き込めません: ") + std::strerror(error));
                return false;
            }
            transfer.fileName = name;
            transfer.partName = part;
            job.data.fileName = name;
            job.data.validator.clear();
            reserve(job, name);
            return true;
        }
        finishJob(job, QueueItemState::Failed, "空いている名前がありません");
        return false;
    }

    void start(Job &job)
    {
        auto owned = std::make_unique<Transfer>();
        Transfer &transfer = *owned;
        transfer.id = job.data.id;
        transfer.host = job.host;
        if (!openPart(job, transfer)) {
            if (transfer.dirFd >= 0)
                releaseFolder(transfer.dirKey);
            return;
        }
        ++job.data.attempts;
        job.state = QueueItemState::Running;
        // Handles are kept for the next transfer: their receive buffer and
        // state need not be made again.
        CURL *easy = nullptr;
        if (m_spareHandles.empty()) {
            easy = curl_easy_init();
        } else {
            easy = m_spareHandles.back();
            m_spareHandles.pop_back();
        }
        transfer.easy = easy;
        const std::string url(job.data.url.constData(), static_cast<std::size_t>(job.data.url.size()));
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void *>(&transfer));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, m_options.connectTimeoutSeconds);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, m_options.lowSpeedBytes);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, m_options.lowSpeedSeconds);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
        const bool session = m_settings.useSession && m_options.cookies;
        const std::string &agent =
            m_settings.useSession && !m_settings.sessionAgent.empty() ? m_settings.sessionAgent : m_options.userAgent;
        curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
        if (!m_options.caFile.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, m_options.caFile.c_str());
        if (m_settings.sendReferer && !job.data.referer.isEmpty())
            curl_easy_setopt(easy, CURLOPT_REFERER, job.data.referer.constData());
        if (session) {
            // libcurl's cookie engine picks the cookies for each request by the
            // cookie rules (domain, path, Secure, expiry), also for every
            // address a redirect leads to, and keeps those the responses set.
            curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
            transfer.sessionCookies = true;
            transfer.sentCookies = m_options.cookies->cookieLines(nowMs() / 1000);
            for (const std::string &line : transfer.sentCookies)
                curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::writeBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void *>(&transfer));
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::readHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void *>(&transfer));
        if (transfer.offset > 0) {
            transfer.rangeAsked = true;
            if (urlScheme(job.data.url) == "ftp") {
                curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, curl_off_t(transfer.offset));
            } else {
                const std::string range = std::to_string(transfer.offset) + "-";
                curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
                transfer.headers = curl_slist_append(nullptr, ("If-Range: " + job.data.validator).c_str());
                curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
            }
        }
        transfer.writeBack = m_options.syncFiles;
        transfer.writtenBack = transfer.written;
        transfer.lastProgressMs = steadyMs();
        transfer.lastProgressBytes = transfer.written;
        ++m_hosts[job.host].active;
        curl_multi_add_handle(m_multi, easy);
        m_transfers[transfer.id] = std::move(owned);

        job.last.state = QueueItemState::Running;
        job.last.received = transfer.written;
        job.last.reason.clear();
        job.last.htmlFlag = false;
        tell(job);
    }

    static std::size_t readHeader(char *data, std::size_t size, std::size_t count, void *userData)
    {
        auto &transfer = *static_cast<Transfer *>(userData);
        const std::size_t bytes = size * count;
        const std::string_view line(data, bytes);
        if (hasPrefixNoCase(line, "HTTP/")) {
            // Each response (a redirect, say) brings its own headers.
            if (transfer.status >= 300 && transfer.status < 400)
                transfer.redirected = true;
            const std::string status = trimmed(line);
            const std::size_t space = status.find(' ');
            transfer.status = space == std::string::npos ? 0 : std::atol(status.c_str() + space + 1);
            const std::size_t second = space == std::string::npos ? std::string::npos : status.find(' ', space + 1);
            transfer.phrase = second == std::string::npos ? std::string() : trimmed(status.substr(second + 1));
            transfer.etag.clear();
            transfer.lastModified.clear();
            transfer.contentType.clear();
            transfer.contentRange.clear();
            transfer.retryAfter.clear();
            transfer.contentDisposition.clear();
            transfer.contentLength = -1;
            return bytes;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return bytes;
        const std::string_view name = line.substr(0, colon);
        const std::string value = trimmed(line.substr(colon + 1));
        const auto is = [&](std::string_view header) {
            return name.size() == header.size() && strncasecmp(name.data(), header.data(), header.size()) == 0;
        };
        if (is("etag"))
            transfer.etag = value;
        else if (is("last-modified"))
            transfer.lastModified = value;
        else if (is("content-type"))
            transfer.contentType = value;
        else if (is("content-range"))
            transfer.contentRange = value;
        else if (is("retry-after"))
            transfer.retryAfter = value;
        else if (is("content-disposition"))
            transfer.contentDisposition = value;
        else if (is("content-length") && !value.empty() && value.size() < 19
                 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            transfer.contentLength = std::stoll(value);
        return bytes;
    }

    /// Decides, at the first byte of the body, whether it continues the
    /// ".part" or starts it over; false when the body is not the resource's.
    static bool beginBody(Transfer &transfer)
    {
        transfer.bodyStarted = true;
        if (!transfer.rangeAsked)
            return true;
        const bool http = transfer.status != 0;
        if (!http)
            return true; // FTP continued at the offset asked
        if (transfer.status == 206) {
            // "bytes START-END/TOTAL": only a continuation at our offset will do.
            const std::string &range = transfer.contentRange;
            const std::size_t space = range.find(' ');
            const std::int64_t start = space == std::string::npos ? -1 : std::atoll(range.c_str() + space + 1);
            if (start == transfer.offset)
                return true;
            transfer.restartFromZero = true;
            return false;
        }
        // A whole body (the range ignored, or the validator no longer
        // matching): the ".part" starts over with it.
        if (::ftruncate(transfer.partFd, 0) != 0 || ::lseek(transfer.partFd, 0, SEEK_SET) != 0) {
            transfer.writeError = errno;
            return false;
        }
        transfer.offset = 0;
        transfer.written = 0;
        transfer.writtenBack = 0;
        transfer.buffer.clear();
        return true;
    }

    static std::size_t writeBody(char *data, std::size_t size, std::size_t count, void *userData)
    {
        auto &transfer = *static_cast<Transfer *>(userData);
        const std::size_t bytes = size * count;
        if (transfer.status >= 300 && transfer.status < 400)
            return bytes; // a redirect's own body
        if (transfer.status >= 400)
            return 0;
        if (!transfer.bodyStarted && !beginBody(transfer))
            return 0;
        transfer.written += static_cast<std::int64_t>(bytes);
        if (transfer.buffering) {
            if (transfer.buffer.size() + bytes <= kBufferedBodyBytes) {
                transfer.buffer.append(data, bytes);
                return bytes;
            }
            transfer.buffering = false;
            const int error = writeAll(transfer.partFd, transfer.buffer.data(), transfer.buffer.size());
            transfer.buffer = std::string();
            if (error != 0) {
                transfer.writeError = error;
                return 0;
            }
        }
        if (const int error = writeAll(transfer.partFd, data, bytes); error != 0) {
            transfer.writeError = error;
            return 0;
        }
        if (transfer.writeBack && transfer.written - transfer.writtenBack >= kWriteBackBytes) {
            ::sync_file_range(transfer.partFd, transfer.writtenBack, transfer.written - transfer.writtenBack,
                              SYNC_FILE_RANGE_WRITE);
            transfer.writtenBack = transfer.written;
        }
        return bytes;
    }

    /// Takes a transfer out of the multi handle; `removePartFile` removes its
    /// ".part"; `keepFolder` keeps its folder held for who takes the file on.
    void endTransfer(Transfer &transfer, bool removePartFile, bool keepFolder = false)
    {
        curl_multi_remove_handle(m_multi, transfer.easy);
        // A reset keeps a handle's cookies: the next transfer on it gets only its own.
        curl_easy_setopt(transfer.easy, CURLOPT_COOKIELIST, "ALL");
        if (m_spareHandles.size() < 64) {
            curl_easy_reset(transfer.easy);
            m_spareHandles.push_back(transfer.easy);
        } else {
            curl_easy_cleanup(transfer.easy);
        }
        curl_slist_free_all(transfer.headers);
        // A ".part" kept for later holds every byte that came.
        if (transfer.partFd >= 0 && !removePartFile && !transfer.buffer.empty())
            writeAll(transfer.partFd, transfer.buffer.data(), transfer.buffer.size());
        transfer.buffer = std::string();
        if (transfer.partFd >= 0)
            ::close(transfer.partFd);
        if (removePartFile && !transfer.partName.empty())
            ::unlinkat(transfer.dirFd, transfer.partName.c_str(), 0);
        if (!keepFolder)
            releaseFolder(transfer.dirKey);
        const auto host = m_hosts.find(transfer.host);
        if (host != m_hosts.end()) {
            --host->second.active;
            // One more millisecond: nowMs() drops the fraction of this one,
            // and the next request must not come a fraction early.
            if (m_settings.perHostDelayMs > 0)
                host->second.notBeforeMs = std::max(host->second.notBeforeMs, nowMs() + m_settings.perHostDelayMs + 1);
        }
        if (Job *job = findJob(transfer.id))
            job->last.received = transfer.written;
        m_transfers.erase(transfer.id);
    }

    std::string validatorOf(const Transfer &transfer) const
    {
        if (!transfer.etag.empty() && !hasPrefixNoCase(transfer.etag, "W/"))
            return transfer.etag;
        return transfer.lastModified;
    }

    /// Hands the cookies the responses of `transfer` set or deleted to the session.
    void takeResponseCookies(Transfer &transfer)
    {
        if (!transfer.sessionCookies || !m_options.cookies)
            return;
        curl_slist *list = nullptr;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_COOKIELIST, &list) != CURLE_OK)
            return;
        std::vector<std::string> after;
        for (const curl_slist *item = list; item; item = item->next)
            after.emplace_back(item->data);
        curl_slist_free_all(list);
        m_options.cookies->takeResponseCookies(transfer.sentCookies, after, nowMs() / 1000);
    }

    /// With server names on, renames the reservation of a whole `transfer` to
    /// the safe Content-Disposition name of its response (`baseName` becomes
    /// it), under the queue's policy for existing files. False when that ends
    /// the job (skipped, or a file it may not replace).
    bool chooseServerName(Job &job, Transfer &transfer, std::string &baseName)
    {
        if (!m_settings.serverNames || transfer.contentDisposition.empty())
            return true;
        const std::optional<std::string> given =
            contentDispositionFileName(transfer.contentDisposition, job.data.encoding);
        const std::optional<std::string> safe = given ? safeFileName(*given) : std::nullopt;
        if (!safe || *safe == job.data.linkName)
            return true;
        const QueueExistingFiles policy = m_settings.existingFiles;
        for (int n = 0; n < 10'000; ++n) {
            const std::string name = n == 0 ? *safe : numberedFileName(*safe, n);
            if (name == transfer.fileName) {
                baseName = *safe;
                return true;
            }
            if (reservedByOther(job, name))
                continue;
            if (existsIn(transfer.dirFd, name)) {
                if (n == 0 && policy == QueueExistingFiles::Skip) {
                    endTransfer(transfer, true);
                    release(job);
                    job.data.fileName.clear();
                    job.data.validator.clear();
                    finishJob(job, QueueItemState::Skipped, "同じ名前のファイルがあります");
                    return false;
                }
                if (n != 0 || policy != QueueExistingFiles::Replace)
                    continue;
                if (!mayReplace(transfer.dirFd, name)) {
                    endTransfer(transfer, true);
                    release(job);
                    job.data.fileName.clear();
                    job.data.validator.clear();
                    finishJob(job, QueueItemState::Failed, "書き込みが許可されていないファイルです");
                    return false;
                }
            }
            release(job);
            job.data.fileName = name;
            reserve(job, name);
            transfer.fileName = name;
            baseName = *safe;
            return true;
        }
        return true;
    }

    void transferDone(Transfer &transfer, CURLcode code)
    {
        Job *job = findJob(transfer.id);
        if (!job) {
            endTransfer(transfer, false);
            return;
        }
        takeResponseCookies(transfer);
        // The last HTTP response's status; 0 for FTP.
        const long status = transfer.status;
        long redirects = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_COUNT, &redirects);
        const bool redirected = transfer.redirected || redirects > 0 || (status >= 300 && status < 400);
        job->last.httpStatus = static_cast<int>(status);
        const std::string validator = validatorOf(transfer);
        bool whole = code == CURLE_OK && (status == 0 || (status >= 200 && status < 300)) && transfer.writeError == 0
            && !transfer.restartFromZero;
        if (status == 416 && transfer.rangeAsked && transfer.offset > 0 && !job->data.validator.empty()) {
            // "bytes */SIZE": the ".part" holds all of it already (it was
            // complete when the program stopped).
            const std::size_t slash = transfer.contentRange.find("*/");
            if (slash != std::string::npos && std::atoll(transfer.contentRange.c_str() + slash + 2) == transfer.offset)
                whole = true;
        }
        if (whole) {
            job->last.size = transfer.written;
            job->last.received = transfer.written;
            std::string baseName = job->data.linkName;
            if (!chooseServerName(*job, transfer, baseName))
                return;
            job->last.htmlFlag =
                hasPrefixNoCase(transfer.contentType, "text/html") && namesBinaryDocument(transfer.fileName);
            // The file is made durable and put in place on a thread of its own.
            SyncItem item;
            item.id = transfer.id;
            item.fd = transfer.partFd;
            item.dirFd = transfer.dirFd;
            item.dirKey = transfer.dirKey;
            item.part = transfer.partName;
            item.name = transfer.fileName;
            item.baseName = baseName;
            item.replace = m_settings.existingFiles == QueueExistingFiles::Replace && transfer.fileName == baseName;
            if (!transfer.buffer.empty())
                item.tail = std::make_shared<const std::string>(std::move(transfer.buffer));
            transfer.buffer = std::string();
            transfer.partFd = -1;
            endTransfer(transfer, false, true);
            job->state = QueueItemState::Running;
            {
                const std::lock_guard lock(m_syncMutex);
                if (m_options.syncFiles)
                    m_syncQueue.push_back(std::move(item));
                else
                    m_renameQueue.emplace_back(std::move(item), 0);
            }
            if (m_options.syncFiles)
                m_syncWake.notify_one();
            else
                m_renameWake.notify_one();
            return;
        }
        const std::int64_t now = nowMs();
        std::string reason;
        bool transient = false;
        bool keepPart = true;
        std::int64_t notBefore = 0;
        if (transfer.restartFromZero) {
            reason = "続きを受け取れませんでした";
            transient = true;
            if (transfer.partFd >= 0 && ::ftruncate(transfer.partFd, 0) == 0)
                transfer.written = 0;
        } else if (transfer.writeError != 0) {
            reason = curlReason(CURLE_WRITE_ERROR, false, transfer.writeError);
        } else if (status >= 400 && (code == CURLE_OK || code == CURLE_WRITE_ERROR)) {
            reason = httpReason(static_cast<int>(status), transfer.phrase);
            transient = isTransientStatus(status);
            notBefore = retryAfterMs(transfer.retryAfter, now);
            if (status == 416) {
                // A ".part" the server cannot continue: start over.
                transient = true;
                if (transfer.partFd >= 0 && ::ftruncate(transfer.partFd, 0) == 0)
                    transfer.written = 0;
            }
            keepPart = transient;
        } else if (code == CURLE_OK && status >= 300) {
            reason = httpReason(static_cast<int>(status), transfer.phrase) + " (移動先がありません)";
            keepPart = false;
        } else {
            reason = curlReason(code, redirected, 0);
            transient = isTransientCurl(code);
        }
        if (notBefore > 0) {
            const auto host = m_hosts.find(job->host);
            if (host != m_hosts.end())
                host->second.notBeforeMs = std::max(host->second.notBeforeMs, notBefore);
        }
        if (!validator.empty() && transfer.written > 0)
            job->data.validator = validator;
        const bool retrying = transient && job->data.attempts <= m_settings.retries;
        // A row that fails for good keeps its ".part" only when a retry could
        // continue it: bytes under a validator.
        if (!retrying && (transfer.written == 0 || job->data.validator.empty()))
            keepPart = false;
        endTransfer(transfer, !keepPart);
        if (!keepPart) {
            release(*job);
            job->data.fileName.clear();
            job->data.validator.clear();
            job->last.received = 0;
        }
        if (retrying) {
            const std::int64_t backoff = std::min<std::int64_t>(
                kMaxBackoffMs, std::int64_t(m_options.backoffMs) << std::min(job->data.attempts - 1, 16));
            job->data.notBeforeMs = std::max(now + backoff, notBefore);
            job->state = QueueItemState::Waiting;
            job->last.state = QueueItemState::Waiting;
            job->last.reason = reason;
            job->last.speed = 0;
            tell(*job);
            enqueue(*job);
            return;
        }
        finishJob(*job, QueueItemState::Failed, reason);
    }

    /// Writes what is left of the file of `item` unless it was written and
    /// synced already (`syncError` 0 then), renames it into place and hands
    /// the outcome to the transfer thread. On the renaming thread.
    void putInPlace(const SyncItem &item, int syncError)
    {
        if (syncError == 0 && item.tail && !m_options.syncFiles)
            syncError = writeAll(item.fd, item.tail->data(), item.tail->size());
        ::close(item.fd);
        int renameError = 0;
        if (syncError == 0) {
            if (item.replace) {
                if (!mayReplace(item.dirFd, item.name))
                    renameError = EACCES;
                else if (::renameat(item.dirFd, item.part.c_str(), item.dirFd, item.name.c_str()) != 0)
                    renameError = errno;
            } else if (::renameat2(item.dirFd, item.part.c_str(), item.dirFd, item.name.c_str(), RENAME_NOREPLACE)
                       != 0) {
                renameError = errno;
            }
        }
        post([this, item, syncError, renameError] { committed(item, syncError, renameError); });
    }

    /// The file of `item` was made durable (`syncError` 0) and put in place
    /// (`renameError` 0), or not; the row ends accordingly.
    void committed(const SyncItem &item, int syncError, int renameError)
    {
        Job *job = findJob(item.id);
        const bool renamed = syncError == 0 && renameError == 0;
        if (!job) {
            // Cancelled meanwhile: a file put in place is whole and stays.
            if (!renamed)
                ::unlinkat(item.dirFd, item.part.c_str(), 0);
            releaseFolder(item.dirKey);
            return;
        }
        if (job->state == QueueItemState::Paused && !renamed) {
            // Paused meanwhile: the ".part" stays for the resume.
            releaseFolder(item.dirKey);
            return;
        }
        if (renamed) {
            releaseFolder(item.dirKey);
            finishJob(*job, QueueItemState::Done, {});
            return;
        }
        int failure = syncError != 0 ? syncError : renameError;
        std::string name = item.name;
        if (syncError == 0 && renameError == EEXIST && !item.replace) {
            // A file of that name came meanwhile.
            if (m_settings.existingFiles == QueueExistingFiles::Skip && name == item.baseName) {
                ::unlinkat(item.dirFd, item.part.c_str(), 0);
                releaseFolder(item.dirKey);
                finishJob(*job, QueueItemState::Skipped, "同じ名前のファイルがあります");
                return;
            }
            for (int number = 1; number <= 10'000; ++number) {
                name = numberedFileName(item.baseName, number);
                if (reservedByOther(*job, name))
                    continue;
                if (::renameat2(item.dirFd, item.part.c_str(), item.dirFd, name.c_str(), RENAME_NOREPLACE) == 0) {
                    failure = 0;
                    break;
                }
                failure = errno;
                if (failure != EEXIST)
                    break;
            }
        }
        if (failure != 0) {
            ::unlinkat(item.dirFd, item.part.c_str(), 0);
            releaseFolder(item.dirKey);
            finishJob(*job, QueueItemState::Failed,
                      failure == EACCES ? std::string("書き込みが許可されていないファイルです")
                                        : curlReason(CURLE_WRITE_ERROR, false, failure));
            return;
        }
        releaseFolder(item.dirKey);
        release(*job);
        job->data.fileName = name;
        finishJob(*job, QueueItemState::Done, {});
    }

    void syncLoop()
    {
        std::unique_lock lock(m_syncMutex);
        for (;;) {
            m_syncWake.wait(lock, [&] { return m_syncStopping || !m_syncQueue.empty(); });
            if (m_syncStopping)
                return;
            SyncItem item = m_syncQueue.front();
            m_syncQueue.pop_front();
            lock.unlock();
            int syncError = item.tail ? writeAll(item.fd, item.tail->data(), item.tail->size()) : 0;
            if (syncError == 0 && ::fdatasync(item.fd) != 0)
                syncError = errno;
            lock.lock();
            // Names go in place on one thread: renames in one folder from many
            // threads only wait for each other.
            m_renameQueue.emplace_back(std::move(item), syncError);
            m_renameWake.notify_one();
        }
    }

    void renameLoop()
    {
        std::unique_lock lock(m_syncMutex);
        for (;;) {
            m_renameWake.wait(lock, [&] { return m_renameStopping || !m_renameQueue.empty(); });
            if (m_renameQueue.empty())
                return;
            auto [item, syncError] = std::move(m_renameQueue.front());
            m_renameQueue.pop_front();
            lock.unlock();
            putInPlace(item, syncError);
            lock.lock();
        }
    }

    /// The job's folder, from those open or opened now, held until releaseFolder(key).
    int acquireFolder(const Job &job, const std::string &key)
    {
        const auto found = m_folders.find(key);
        if (found != m_folders.end()) {
            ++found->second.users;
            return found->second.fd;
        }
        const int fd = openFolder(job);
        if (fd >= 0)
            m_folders[key] = OpenFolder{fd, 1};
        return fd;
    }

    /// Lets go of a folder; the last user closes it, so a folder replaced
    /// meanwhile is opened afresh by the next transfer.
    void releaseFolder(const std::string &key)
    {
        const auto found = m_folders.find(key);
        if (found == m_folders.end())
            return;
        if (--found->second.users == 0) {
            ::close(found->second.fd);
            m_folders.erase(found);
        }
    }

    void reportProgress()
    {
        const std::int64_t now = steadyMs();
        for (auto &[id, transfer] : m_transfers) {
            if (now - transfer->lastProgressMs < m_options.progressIntervalMs)
                continue;
            Job *job = findJob(id);
            if (!job)
                continue;
            const std::int64_t elapsed = now - transfer->lastProgressMs;
            const qint64 speed =
                (transfer->written - transfer->lastProgressBytes) * 1000 / std::max<std::int64_t>(elapsed, 1);
            transfer->lastProgressMs = now;
            const bool changed = transfer->written != transfer->lastProgressBytes || speed != job->last.speed;
            transfer->lastProgressBytes = transfer->written;
            if (!changed)
                continue;
            job->last.received = transfer->written;
            job->last.speed = speed;
            if (transfer->bodyStarted) {
                job->last.size = transfer->contentLength >= 0 ? transfer->contentLength + transfer->offset : -1;
                job->last.httpStatus = static_cast<int>(transfer->status);
                const std::string validator = validatorOf(*transfer);
                if (!validator.empty())
                    job->data.validator = validator;
            }
            tell(*job);
        }
    }

    void run()
    {
        for (;;) {
            std::vector<std::function<void()>> commands;
            {
                const std::lock_guard lock(m_mutex);
                if (m_stopping)
                    break;
                commands.swap(m_commands);
            }
            for (auto &command : commands)
                command();
            const std::int64_t wakeAt = startJobs();
            int running = 0;
            curl_multi_perform(m_multi, &running);
            int left = 0;
            while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                void *pointer = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &pointer);
                const CURLcode code = message->data.result;
                transferDone(*static_cast<Transfer *>(pointer), code);
            }
            reportProgress();
            if (!m_commandsWaiting()) {
                int timeout = m_transfers.empty() ? 1000 : std::min(m_options.progressIntervalMs, 1000);
                if (wakeAt > 0)
                    timeout = static_cast<int>(std::clamp<std::int64_t>(wakeAt - nowMs(), 0, timeout));
                if (m_startsFreed())
                    timeout = 0;
                curl_multi_poll(m_multi, nullptr, 0, timeout, nullptr);
            }
        }
        // Stopping: what runs keeps its ".part" and is told Waiting, to resume later.
        while (!m_transfers.empty()) {
            Transfer &transfer = *m_transfers.begin()->second;
            endTransfer(transfer, false);
        }
    }

    bool m_commandsWaiting()
    {
        const std::lock_guard lock(m_mutex);
        return !m_commands.empty() || m_stopping;
    }

    /// True when a transfer ended and a slot is free for a job that waits.
    bool m_startsFreed()
    {
        if (static_cast<int>(m_transfers.size()) >= m_settings.totalLimit)
            return false;
        for (const auto &[name, host] : m_hosts) {
            if (!host.pending.empty() && host.active < m_settings.perHostLimit && host.notBeforeMs <= nowMs()) {
                for (std::size_t i = 0; i < host.pending.size() && i < 64; ++i) {
                    const auto found = m_jobs.find(host.pending[i]);
                    if (found != m_jobs.end() && found->second.queued && found->second.state == QueueItemState::Waiting
                        && found->second.data.notBeforeMs <= nowMs())
                        return true;
                }
            }
        }
        return false;
    }

    EngineOptions m_options;
    std::function<void()> m_notify;
    EngineSettings m_settings;
    CURLM *m_multi = nullptr;
    std::thread m_thread;

    std::mutex m_mutex;
    std::vector<std::function<void()>> m_commands;
    bool m_stopping = false;

    std::mutex m_eventMutex;
    std::vector<EngineEvent> m_events;

    std::unordered_map<qint64, Job> m_jobs;
    std::unordered_map<qint64, std::unique_ptr<Transfer>> m_transfers;
    std::map<std::string, HostState> m_hosts;
    std::unordered_map<std::string, qint64> m_reserved;
    std::vector<CURL *> m_spareHandles;
    std::unordered_map<std::string, OpenFolder> m_folders;

    std::mutex m_syncMutex;
    std::condition_variable m_syncWake;
    std::deque<SyncItem> m_syncQueue;
    bool m_syncStopping = false;
    std::vector<std::thread> m_syncThreads;
    std::condition_variable m_renameWake;
    std::deque<std::pair<SyncItem, int>> m_renameQueue; ///< with the error of its sync
    bool m_renameStopping = false;
    std::thread m_renameThread;
};

TransferEngine::TransferEngine(EngineOptions options, std::function<void()> notify)
    : m_worker(std::make_unique<Worker>(std::move(options), std::move(notify)))
{
}

TransferEngine::~TransferEngine() = default;

void TransferEngine::submit(std::vector<EngineJob> jobs)
{
    auto shared = std::make_shared<std::vector<EngineJob>>(std::move(jobs));
    Worker *worker = m_worker.get();
    m_worker->post([worker, shared] { worker->submit(*shared); });
}

void TransferEngine::setSettings(const EngineSettings &settings)
{
    Worker *worker = m_worker.get();
    m_worker->post([worker, settings] { worker->setSettings(settings); });
}

void TransferEngine::setPaused(const std::vector<qint64> &ids, bool paused)
{
    Worker *worker = m_worker.get();
    m_worker->post([worker, ids, paused] { worker->setPaused(ids, paused); });
}

void TransferEngine::cancel(const std::vector<qint64> &ids)
{
    Worker *worker = m_worker.get();
    m_worker->post([worker, ids] { worker->cancel(ids); });
}

std::vector<EngineEvent> TransferEngine::takeEvents()
{
    return m_worker->takeEvents();
}

void TransferEngine::stop()
{
    m_worker->stop();
}

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The download queue's transfers: one libcurl multi handle on a thread of its
// own, with the limits, retries, names and files of the queue.
#pragma once

#include "core/text/encoding.h"
#include "platform/net/queue/queuetypes.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace linkgrab {

class SessionCookies;

/// Where the files of jobs go; shared by the jobs of one folder.
struct EngineFolder {
    std::string base;                    ///< UTF-8, absolute
    std::vector<std::string> subfolders; ///< under base, each a safe name
    std::string key;                     ///< base and subfolders joined by "/"
};

/// One row as the transfer thread takes it.
struct EngineJob {
    qint64 id = 0;
    QByteArray url;
    QByteArray referer;
    std::shared_ptr<const EngineFolder> folder; ///< never null
    std::string linkName;                       ///< UTF-8, safe
    std::string fileName;                       ///< chosen by an earlier transfer; empty: choose one
    std::string validator;                      ///< of the ".part" file's bytes
    /// The page's encoding: bytes of a server's file name that are not UTF-8 are read in it.
    PageEncoding encoding = PageEncoding::ShiftJis;
    int attempts = 0;
    std::int64_t notBeforeMs = 0; ///< milliseconds since the epoch; 0: at once
    bool paused = false;
};

/// What the transfer thread tells about one row: its state and fields after
/// the change, whole.
struct EngineEvent {
    qint64 id = 0;
    QueueItemState state = QueueItemState::Waiting;
    std::string fileName;
    qint64 size = -1;
    qint64 received = 0;
    qint64 speed = 0;
    int httpStatus = 0;
    std::string reason;
    bool htmlFlag = false;
    int attempts = 0;
    std::int64_t nextAttemptMs = 0;
    std::string validator;
};

struct EngineSettings {
    int totalLimit = 6;
    int perHostLimit = 2;
    int retries = 3;
    int perHostDelayMs = 0;
    QueueExistingFiles existingFiles = QueueExistingFiles::Number;
    /// Send the session's cookies (EngineOptions::cookies) and take back those
    /// responses set; send sessionAgent as User-Agent when it is not empty.
    bool useSession = true;
    std::string sessionAgent;
    /// Send the job's referer.
    bool sendReferer = true;
    /// Name a file after the response's Content-Disposition file name, when it
    /// gives one that can be made safe, instead of the link's name.
    bool serverNames = true;
};

struct EngineOptions {
    long connectTimeoutSeconds = 30;
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 60;
    std::string caFile;
    int backoffMs = 1000;
    int progressIntervalMs = 250;
    std::string userAgent;
    /// The browser session's cookie jar; null: no cookie is sent or kept.
    std::shared_ptr<SessionCookies> cookies;
    /// False: a finished file is put in place without waiting for its bytes to
    /// reach the disk (after a power cut it may stand there short).
    bool syncFiles = true;
};

/// Runs the transfers of the jobs it is given, at most EngineSettings'
/// limits at once, in the order given within a host. Every call may come from
/// any thread; events come through `notify`, which is called on the transfer
/// thread whenever takeEvents() has something new after being emptied.
class TransferEngine {
public:
    TransferEngine(EngineOptions options, std::function<void()> notify);
    /// Stops every transfer; their ".part" files stay.
    ~TransferEngine();
    TransferEngine(const TransferEngine &) = delete;
    TransferEngine &operator=(const TransferEngine &) = delete;

    void submit(std::vector<EngineJob> jobs);
    void setSettings(const EngineSettings &settings);
    /// Pauses (or resumes) jobs; a running one stops and keeps its ".part".
    void setPaused(const std::vector<qint64> &ids, bool paused);
    /// Stops jobs not over yet: they fail with "中止しました", their ".part" removed.
    void cancel(const std::vector<qint64> &ids);
    /// The events since the last call, in order.
    std::vector<EngineEvent> takeEvents();
    /// Stops every transfer and the thread; their ".part" files stay. Events
    /// told before it are still taken by takeEvents(); nothing comes after.
    void stop();

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

/// The reason the queue gives for a libcurl result, in words.
std::string curlReason(int curlCode, bool redirected, int systemError);

/// "404 Not Found": the status and its reason phrase (the server's, or the
/// usual one when it sent none).
std::string httpReason(int status, const std::string &phrase);

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The download queue's records, requests and settings: plain values shared by
// the queue, its store, its transfer thread and the window over it.
#pragma once

#include "core/text/encoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace linkgrab {

/// What became of a row so far. The numbers are kept in the store: never renumber.
enum class QueueItemState : int {
    Waiting = 0, ///< 待機: queued, or waiting for its next attempt
    Running = 1, ///< ダウンロード中
    Done = 2,    ///< 完了: the file stands under its final name, whole
    Failed = 3,  ///< 失敗: see QueueRecord::reason
    Skipped = 4, ///< スキップ: a file of that name existed and the policy is Skip
    Paused = 5,  ///< 一時停止: stopped by the user; its ".part" file is kept for resuming
};

/// The word the window shows for `state`: "待機", "ダウンロード中", "完了", "失敗",
/// "スキップ" or "一時停止".
QString queueStateText(QueueItemState state);

/// One link handed to the queue.
struct QueueRequest {
    /// The absolute address, ASCII (non-ASCII bytes percent-encoded from the
    /// page's own bytes); http, https or ftp. Any other address becomes a row
    /// that fails with its reason.
    QByteArray url;
    /// The page the link was found on, sent as Referer; empty: none.
    QByteArray referer;
    /// The encoding the page's bytes were in: the percent-decoded bytes of the
    /// file name are read in it.
    PageEncoding encoding = PageEncoding::ShiftJis;
};

/// One row of the queue, as the window shows it and the store keeps it.
struct QueueRecord {
    qint64 id = 0; ///< unique within the queue's store, never reused; rows are in id order
    QByteArray url;
    QByteArray referer;
    PageEncoding encoding = PageEncoding::ShiftJis;
    /// The folder the file goes in (the queue's folder, plus the host or host
    /// and path subfolders when chosen), absolute; set when the row is added.
    QString folder;
    /// The queue's folder when the row was added: `folder` lies inside it, and
    /// nothing of the row is ever written outside it.
    QString baseFolder;
    /// The name the link gives (last path segment, decoded and made safe),
    /// before any " (N)" for an existing file; empty when it cannot be made safe.
    QString linkName;
    /// The name written in `folder`, " (N)" included; empty until a transfer
    /// has chosen it. While running the bytes go to fileName + ".part".
    QString fileName;
    QueueItemState state = QueueItemState::Waiting;
    qint64 size = -1;    ///< the whole size (Content-Length, or what came when done); -1 unknown
    qint64 received = 0; ///< bytes in the file so far (".part" included)
    qint64 speed = 0;    ///< bytes per second over the last moments; 0 when not running
    int httpStatus = 0;  ///< the last HTTP status; 0 when none (FTP, no answer)
    /// Why the row failed, or why it waits for another attempt, in words
    /// ("404 Not Found", "接続が切断されました", ...); empty otherwise.
    QString reason;
    /// True when the body came as text/html though the name says image,
    /// archive, audio, video or document: the file is saved and flagged
    /// "要確認: HTML を受信".
    bool htmlFlag = false;
    int attempts = 0;      ///< transfers started for the current try (retryFailed() starts over)
    QDateTime nextAttempt; ///< UTC; no transfer before it; invalid when none is set
    /// The ETag (or, without one, the Last-Modified) of the response the
    /// ".part" holds; sent as If-Range when resuming. Empty when none.
    QByteArray validator;
};

/// The text of the HTML flag.
QString queueHtmlFlagText();

enum class QueueSubfolders : int {
    None = 0,        ///< folder/name
    Host = 1,        ///< folder/host/name
    HostAndPath = 2, ///< folder/host/dir/dir/name
};

/// What happens when a file of the chosen name exists already.
enum class QueueExistingFiles : int {
    Number = 0,  ///< 番号を付ける: "name (1).ext", "name (2).ext", ...
    Skip = 1,    ///< スキップ: the row ends Skipped, nothing is fetched
    Replace = 2, ///< 置き換える: the complete file replaces it
};

struct QueueSettings {
    /// The folder for the files; empty: the working folder at the time a row is added.
    QString folder;
    int totalLimit = 6;     ///< transfers at once, at least 1
    int perHostLimit = 2;   ///< transfers at once to one host, at least 1
    int retries = 3;        ///< further attempts after a transient failure, 0 or more
    int perHostDelayMs = 0; ///< the pause between the end of one request to a host and the next
    QueueSubfolders subfolders = QueueSubfolders::None;
    QueueExistingFiles existingFiles = QueueExistingFiles::Number;
    /// Send the browser window's cookies and User-Agent, and keep the cookies
    /// responses set in its profile: the queue downloads in the browser's session.
    bool useSession = true;
    /// Send the page a link was listed from as Referer.
    bool sendReferer = true;
    /// Name a file as the server's Content-Disposition says, made safe, when it says.
    bool serverNames = true;

    bool operator==(const QueueSettings &) const = default;
};

/// Counts for the summary line ("完了 N・失敗 K・スキップ S・残り W").
struct QueueSummary {
    int done = 0;
    int failed = 0;
    int skipped = 0;
    int remaining = 0; ///< waiting, running or paused
    int htmlFlagged = 0;

    bool operator==(const QueueSummary &) const = default;
};

/// "完了 N・失敗 K・スキップ S・残り W", with "・要確認 H" when some are flagged.
QString queueSummaryText(const QueueSummary &summary);

} // namespace linkgrab

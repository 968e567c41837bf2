// SPDX-License-Identifier: MIT
// The download queue's naming rules: the file name and subfolders an address
// gives, made safe for the file system. Pure: no file is looked at.
#pragma once

#include "core/text/encoding.h"
#include "platform/net/queue/queuetypes.h"

#include <QByteArray>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linkgrab {

/// The longest final name, in UTF-8 bytes: 255 less ".part", so the name being
/// written fits too.
inline constexpr std::size_t kQueueNameBytes = 250;

/// A name, or why none could be made.
struct QueueNameResult {
    std::string name;  ///< UTF-8; empty on failure
    std::string error; ///< in words; empty on success
    bool ok() const { return error.empty(); }
};

/// `utf8` made a safe plain name: control characters (U+0000-U+001F, U+007F,
/// U+0080-U+009F), "/" and "\" become "_"; leading dots and spaces and trailing
/// spaces are dropped; a name longer than `maxBytes` is cut at a character,
/// keeping its extension. Nothing when nothing is left (".", "..", "...").
std::optional<std::string> safeFileName(std::string_view utf8, std::size_t maxBytes = kQueueNameBytes);

/// The file name of an absolute address: the last segment of its path,
/// percent-decoded, its bytes read in `encoding`, without query or fragment;
/// "index.html" when that segment is empty; made safe by safeFileName(). Fails
/// when it cannot be made safe.
QueueNameResult queueLinkName(const QByteArray &url, PageEncoding encoding);

/// The subfolders of `url` under `mode`: none; its host (lower case, without
/// port or user); or its host and the directories of its path, each
/// percent-decoded and made safe (empty segments are skipped). Fails naming the
/// segment that cannot be made safe.
struct QueueFolderResult {
    std::vector<std::string> segments;
    std::string error;
    bool ok() const { return error.empty(); }
};
QueueFolderResult queueSubfolders(const QByteArray &url, QueueSubfolders mode, PageEncoding encoding);

/// `name` with " (n)" before its extension ("a.txt" -> "a (1).txt", "a.tar.gz"
/// -> "a (1).tar.gz", "README" -> "README (1)"), the stem cut at a character
/// so the whole stays within `maxBytes`.
std::string numberedFileName(std::string_view name, int n, std::size_t maxBytes = kQueueNameBytes);

/// True when `name`'s extension names an image, archive, audio, video or
/// document file (a response of text/html for it is flagged).
bool namesBinaryDocument(std::string_view name);

/// The scheme of `url` in lower case ("http", "mailto", ...); empty when it has none.
std::string urlScheme(const QByteArray &url);

/// The host of `url` in lower case, without user or port; empty when it has none.
std::string urlHost(const QByteArray &url);

} // namespace linkgrab

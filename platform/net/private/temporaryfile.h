// SPDX-License-Identifier: MIT
// The download's temporary file: created locked beside the target, renamed onto it on success.
//
// Does:    creates ".linkgrab-XXXXXXXX" in the working directory, exclusively locked (flock) from
//          before its name appears until it is closed, so that a starting instance can tell it
//          from one left by a killed program (removeStale()); writes it; puts it in place.
//          Removed unless it has been put in place.
// Needs:   the working directory is the target's; commit() at most once.
// Threads: one thread at a time per file; removeStale() from any thread.
// Cost:    one file; commit() frees the replaced file's storage on a thread of its own.
#pragma once

#include "platform/os/files.h"

#include <cstddef>
#include <string>

namespace linkgrab::net {

/// A locked temporary file beside a download's target.
class TemporaryFile {
public:
    /// Creates the file; isOpen() tells whether that worked, error() why not.
    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    /// Writes all of `data`; false (with the error kept) on any failure.
    bool write(const char *data, std::size_t size);

    /// The system's error number of the last failure; 0 when there was none.
    int error() const { return m_error; }

    /// Syncs the file (with `sync`) and renames it onto `target`, unless
    /// `target` exists and is a file the process may not write; it stays open
    /// (and locked) for takeHandle(). On failure the temporary file is still
    /// removed by the destructor.
    bool commit(const std::string &target, bool sync);

    /// The descriptor of the file put in place by commit().
    FileHandle takeHandle();

    /// Removes the temporary files that no process holds locked from
    /// `directory`; a file another running instance is writing stays, and so
    /// does anything that is not a regular file of a temporary file's name.
    /// Returns how many it removed.
    static int removeStale(const std::string &directory);

private:
    int m_fd = -1;
    std::string m_name;
    int m_error = 0;
};

} // namespace linkgrab::net

// SPDX-License-Identifier: MIT
// The pane text made while the page file is written, with a thread that follows it as it grows.
#pragma once

#include "core/page/panetext.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace linkgrab {

class PaneTextBuilder;

/// The pane text of a page file made from its bytes as they arrive, while the
/// file is written, so that it need not be read back. It takes the bytes of an
/// unmarked file only: the first bytes of a UTF-16LE one, a text longer than
/// the limit or a failure make it give up, and the file is read instead.
class PaneTextStream {
public:
    /// `limit`: the longest text wanted; `encoding`: the file's.
    PaneTextStream(std::size_t limit, PageEncoding encoding);
    ~PaneTextStream();
    PaneTextStream(const PaneTextStream &) = delete;
    PaneTextStream &operator=(const PaneTextStream &) = delete;

    /// Takes the next bytes of the file. Never throws: any failure only makes
    /// take() give none.
    void append(TextView bytes) noexcept;
    /// The pane text of the file, when every one of its `fileSize` bytes, and
    /// nothing else, was appended and the stream did not give up; else none.
    /// Ends following first.
    std::optional<PaneText> take(std::size_t fileSize);
    /// True once take() gave the text.
    bool taken() const { return m_taken; }

    /// Hands the text made so far to `reader`, on a thread of its own, each
    /// time another stretch of it is made, until stopFollowing(): a view of
    /// bytes that neither change nor move while the call lasts (those made
    /// meanwhile lie after them). Following ends of itself before the text
    /// moves to grow or the stream gives up. Once only; nothing happens where
    /// no thread can be started.
    void follow(std::function<void(TextView)> reader);
    /// Ends following: returns once `reader` runs no more and is never called
    /// again. The bytes made since its last call are not handed to it.
    void stopFollowing();

private:
    struct Following;

    void publish();
    void endFollowing();

    std::size_t m_limit;
    PageEncoding m_encoding;
    std::unique_ptr<PaneTextBuilder> m_builder;
    std::size_t m_received = 0;
    bool m_gaveUp = false;
    bool m_taken = false;
    std::unique_ptr<Following> m_following;
    bool m_followed = false; // the writer's: the reader may still be handed the text
};

} // namespace linkgrab

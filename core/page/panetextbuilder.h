// SPDX-License-Identifier: MIT
// The page file as text, and the rules by which the source pane takes a text.
#pragma once

#include "core/editor/linetable.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace linkgrab {

/// Turns the whole content of a page file into the page text.
///
/// A file of at least 3 bytes that begins with FF FE is UTF-16LE: the code units
/// after the mark are converted to `encoding` (an odd last byte is ignored, a
/// code unit 0 stays a zero byte). Every other file, whatever its first bytes,
/// is in `encoding` already: its zero bytes become blanks, in place, so the
/// bytes are not copied.
Text pageTextFromFile(std::string fileBytes, PageEncoding encoding = PageEncoding::ShiftJis);

/// The text the source pane holds after being given `text`: it ends before the
/// first zero byte, and every line break is CR LF (a lone CR and a lone LF each
/// become CR LF; LF CR is two line breaks). A character of `encoding` is carried
/// whole, so a second byte never counts as a line break.
Text paneText(TextView text, PageEncoding encoding = PageEncoding::ShiftJis);

/// True when a file that begins with `head` (its first bytes, at least 3 of
/// them when the file has that many) and is `fileSize` bytes long is UTF-16LE.
bool isMarkedPageFile(TextView head, std::size_t fileSize);

/// The source pane's text with the index of its lines.
struct PaneText {
    Text text;
    LineTable lines;
};

/// The source pane's text of an unmarked page file, made in one pass over the
/// file's bytes as they are read, straight into the text's own buffer: the
/// same text as paneText(pageTextFromFile(file)), with its lines.
class PaneTextBuilder {
public:
    /// `fileSize`: the bytes to come, so that the text is allocated once;
    /// `limit`: the longest text wanted; `encoding`: the file's.
    PaneTextBuilder(std::size_t fileSize, std::size_t limit, PageEncoding encoding = PageEncoding::ShiftJis);
    ~PaneTextBuilder();

    /// Takes the next bytes of the file. Returns false, and takes nothing
    /// more, once the text would be longer than the limit.
    bool append(TextView bytes);
    /// The text and its lines, once every byte is appended.
    PaneText finish();

    /// The text made so far.
    TextView textSoFar() const { return m_pane.text; }
    /// True when `bytes` more bytes of the file, whatever they are, are made
    /// into text without moving what is made.
    bool hasRoomFor(std::size_t bytes) const { return bytes <= (m_pane.text.capacity() - m_pane.text.size()) / 2; }

private:
    char *convert(const char *from, const char *end, char *out);
    bool startsCharacter(const char *out) const;

    PaneText m_pane;
    std::size_t m_limit;
    std::unique_ptr<char[]> m_staging;
    bool m_afterCr = false; // the last byte taken was a CR that ended a line
    bool m_tooLong = false;
    PageEncoding m_encoding;
};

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

/// True when the pane text of an unmarked page file of `bytes` is `bytes`
/// itself (no zero byte, every line break already CR LF), so that a reader
/// may take the file's bytes as they lie.
bool isPaneText(TextView bytes);

/// The pane text of a whole page file, marked or not, with its lines; none
/// when the page text or the pane text is longer than `limit`.
std::optional<PaneText> paneTextFromFile(std::string fileBytes, std::size_t limit,
                                         PageEncoding encoding = PageEncoding::ShiftJis);

} // namespace linkgrab

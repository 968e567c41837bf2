// SPDX-License-Identifier: MIT
// The body decoder: undoes a body's gzip or deflate content coding (zlib) as it arrives.
//
// Does:    takes the Content-Encoding value, then the body piece by piece, and hands what it
//          decodes to a sink; knows whether a compressed stream reached its end. "deflate" is
//          taken as a zlib stream or raw deflate, as its first two bytes tell; gzip members may
//          follow one another; bytes after the end of a stream are ignored.
// Needs:   setCoding() before the first feed(); reset() between responses.
// Threads: one at a time.
// Cost:    one 64 KiB output buffer on the stack per feed(); identity bodies pass through.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace linkgrab::net {

/// Undoes the content coding of one body.
class BodyDecoder {
public:
    enum class Coding { Identity, Gzip, Deflate, Unsupported };

    BodyDecoder() = default;
    ~BodyDecoder() { end(); }
    BodyDecoder(const BodyDecoder &) = delete;
    BodyDecoder &operator=(const BodyDecoder &) = delete;

    /// Takes the value of a Content-Encoding header (blanks around it ignored,
    /// names in any case); an empty value or "identity" is no coding.
    void setCoding(std::string_view value);

    void reset() { m_coding = Coding::Identity; }
    bool hasStarted() const { return m_started; }
    Coding coding() const { return m_coding; }

    /// Decodes `size` bytes and hands the result to `sink(const char *, std::size_t)`,
    /// which returns false to stop. False when the sink stopped or the bytes do
    /// not decode.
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
            std::string first;
            if (!open(data, size, first))
                return !m_broken;
            return inflateAll(first.data(), first.size(), sink);
        }
        return inflateAll(data, size, sink);
    }

    /// True when the body, as far as it came, is whole: an encoded body must
    /// end exactly at the end of a compressed stream (or be empty).
    bool isComplete() const;

    bool isBroken() const { return m_broken; }

private:
    static constexpr std::size_t kOutBytes = 64 * 1024;

    /// Opens the stream once its first two bytes are there; `first` gets
    /// what was held back and `data`. False when it is not open yet (the
    /// bytes are kept) or could not be opened (broken).
    bool open(const char *data, std::size_t size, std::string &first);

    template<typename Sink>
    bool inflateAll(const char *data, std::size_t size, Sink &&sink)
    {
        char out[kOutBytes];
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_stream.avail_in = static_cast<uInt>(size);
        std::size_t produced = 0;
        while (m_stream.avail_in > 0) {
            if (m_atStreamEnd && !nextMember())
                break;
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

    /// At the end of a stream with input left: true when another gzip member
    /// follows (the stream is reset for it); else the rest is dropped.
    bool nextMember();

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

    void end();

    Coding m_coding = Coding::Identity;
    z_stream m_stream{};
    std::string m_pending;
    int m_windowBits = 0;
    bool m_open = false;
    bool m_started = false;
    bool m_atStreamEnd = false;
    bool m_broken = false;
};

} // namespace linkgrab::net

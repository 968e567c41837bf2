// SPDX-License-Identifier: MIT
// The second pass over a source text: the candidates of srcset values and the
// addresses of CSS url() and @import in style attributes and <style> blocks.
#pragma once

#include "core/text/encoding.h"
#include "core/text/text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace linkgrab {

/// One address the second pass found.
struct ExtraLink {
    /// The offset in the source of the address's first byte (or of the
    /// escape or reference it begins with).
    std::size_t position;
    /// The address with the escapes of where it stands undone: character
    /// references in an attribute value, CSS escapes in CSS.
    TextView value;
};

/// The addresses of one second pass: views into the source where an address
/// stands there as it is, else bytes of their own. Valid while the source is.
class ExtraLinks {
public:
    explicit ExtraLinks(TextView source = {})
        : m_source(source)
    {
    }

    std::size_t size() const { return m_entries.size() + (m_next ? m_next->size() : 0); }
    bool empty() const { return size() == 0; }
    /// The address at `index` (< size()); valid while this object lives unchanged.
    ExtraLink operator[](std::size_t index) const
    {
        if (index >= m_entries.size())
            return (*m_next)[index - m_entries.size()];
        const Entry &entry = m_entries[index];
        const char *bytes = entry.own == kInSource ? m_source.data() + entry.position : m_bytes.data() + entry.own;
        return {static_cast<std::size_t>(entry.position), TextView(bytes, entry.size)};
    }
    /// Appends an address found at `position`: a view of it when it is the
    /// source's bytes there, else a copy. Throws std::length_error when the
    /// copies come to 4 GiB.
    void add(std::size_t position, TextView value);
    /// Appends every address of `other` (of the same source), in its order, without a copy.
    void append(ExtraLinks &&other);

private:
    static constexpr std::uint32_t kInSource = 0xFFFFFFFFu;
    struct Entry {
        std::uint64_t position;
        std::uint32_t size;
        std::uint32_t own; ///< where its bytes lie in m_bytes, or kInSource
    };

    TextView m_source;
    Text m_bytes;
    std::vector<Entry> m_entries;
    std::unique_ptr<ExtraLinks> m_next;
};

/// The second pass over `source` (the source pane's whole text), whose
/// characters are those of `encoding`. It looks for three places, in any
/// ASCII letter case, and reads each as a browser reads it:
///  - a name ending in "srcset" ("srcset", "imagesrcset", "data-srcset") with
///    "=" and a value after it (blanks around "=" allowed): the value is split
///    into its candidates by the rules of HTML's srcset parsing, and each
///    candidate's address is one link;
///  - a "style" attribute (the name after a blank, a quote or "/", then "=")
///    and a <style> element, up to its "</style" (or the next "<style", or the
///    end of the text): the address of each CSS url(), quoted or not, and of
///    each @import of a string. Comments and other strings in the CSS are
///    passed over; a url() the CSS rules call bad (a quote, a blank or "(" in
///    an unquoted one, a line break in a quoted one, no ")") gives nothing;
///    an empty one gives nothing.
/// Attribute values lose their character references (&amp;, &#38;, &#x26;
/// and the like); CSS escapes are undone; a character either gives that the
/// page's encoding lacks is written as percent-encoded UTF-8.
///
/// Returns the addresses in the order of the places that gave them, each
/// place's in the order they stand; the same address may come more than once.
/// Nothing is normalised. They are valid while `source` is. Time is linear in the length of `source`; a large
/// text is gone through in two halves side by side where the process may use
/// two cores. Throws std::bad_alloc.
ExtraLinks findExtraLinks(TextView source, PageEncoding encoding = PageEncoding::ShiftJis);

namespace detail {
/// findExtraLinks() on one thread, whatever the text's size. Tests only.
ExtraLinks findExtraLinksOnOneThread(TextView source, PageEncoding encoding);
} // namespace detail

} // namespace linkgrab

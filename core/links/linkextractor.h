// SPDX-License-Identifier: MIT
// The link extractor: the values of every SRC and HREF of a source text.
#pragma once

#include "core/support/scratch.h"
#include "core/text/encoding.h"
#include "core/text/text.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace linkgrab {

/// Receives the progress figures (0-100) of a run, in the order the status
/// line shows them, one per keyword occurrence whether or not it gave a
/// value: each call gives a figure and how many occurrences in a row (at
/// least one) have it.
using ProgressSink = std::function<void(int figure, std::size_t times)>;

/// Links as views into the text they were found in.
using LinkViews = ScratchVector<TextView>;

/// One run of the extractor over `source` (the source pane's whole text): the
/// values of every SRC and HREF in it.
///
/// Rule: the keywords match in any ASCII letter case, anywhere; "=" and the
/// quotes count only among the four bytes after a keyword or "="; `apostrophe`
/// is the second quote character. A quoted value without its closing quote is
/// empty; a bare value with no blank or ">" after it gives nothing. A value's
/// characters, for the "/" at its end, are those of `encoding`.
///
/// Returns the links in the order the run adds them: each normalised value once
/// (byte for byte, letter case kept), none beginning with "#"; an empty value
/// counts as a link. The views point into `source` and live as long as it does.
///
/// Progress: `progress` (may be empty) gets ((k+1)*L - R)*100/(2*L) per
/// occurrence, in the run's order, those of the "HREF" pass only once the whole
/// text is read; an empty text gives no figure.
///
/// Errors: an exception from `progress` or an allocation leaves the call; no
/// links are returned.
///
/// Threads: on a large text, where the process may use two cores, much of the
/// work runs on a second thread; `progress` is only ever called on the calling one.
///
/// Cost: time linear in the length of `source`, whatever the text holds.
LinkViews findLinks(TextView source, char apostrophe, const ProgressSink &progress = {},
                    PageEncoding encoding = PageEncoding::ShiftJis);

/// A run of the extractor over a text that is still being written: each
/// occurrence is taken as soon as the bytes so far decide its value, so that
/// the links of the whole text are ready soon after its last byte. One thread
/// at a time may call it.
class LinkRunAhead {
public:
    LinkRunAhead(char apostrophe, PageEncoding encoding);
    ~LinkRunAhead();
    LinkRunAhead(LinkRunAhead &&) noexcept;
    LinkRunAhead &operator=(LinkRunAhead &&) noexcept;

    char apostrophe() const { return m_apostrophe; }
    PageEncoding encoding() const { return m_encoding; }

    /// Takes the text so far, which begins with the bytes of every text given
    /// before (wherever they lie now). Never throws: a failure only leaves the
    /// whole run to finish().
    void follow(TextView textSoFar) noexcept;

    /// findLinks(text, apostrophe(), progress, encoding()) for the whole text,
    /// which begins with the bytes of every text given to follow(): the same
    /// links and the same figures, those of the occurrences taken before
    /// included. Ends the run.
    LinkViews finish(TextView text, const ProgressSink &progress = {});

private:
    struct State;

    char m_apostrophe;
    PageEncoding m_encoding;
    std::unique_ptr<State> m_state;
    bool m_failed = false;
};

} // namespace linkgrab

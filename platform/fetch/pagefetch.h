// SPDX-License-Identifier: MIT
// The page fetch: an address in, the page's text and links out, with no window.
//
// Does:    gives the download of a page the options a fetch needs (the size the pane can hold,
//          the fetch's own file kept open, no sync to disk); in an encoding chosen beforehand the
//          page text is made, and its links taken, while the page arrives. After the download
//          it decides the page file's encoding, reads the page text from the file this download
//          wrote (whatever another process puts under its name meanwhile), and hands on the
//          extractor's run that followed the page. fetch() does it all in one call.
// Needs:   one download per PageFetch; the object stays where it is while the download runs
//          (the options point into it); downloadEnded() before the page is read.
// Threads: the download's body callback runs on the transfer's thread and feeds a thread of the
//          stream's own; every other member on the caller's thread.
// Cost:    in a chosen encoding the text is made once, as the bytes come; with "自動判別" the
//          page is read again from the file once it is whole.
#pragma once

#include "core/links/linkextractor.h"
#include "core/page/pagetext.h"
#include "core/page/panetextstream.h"
#include "core/text/encodingdetect.h"
#include "core/text/text.h"
#include "platform/net/downloadservice.h"
#include "platform/os/files.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace linkgrab {

struct PageFetchSettings {
    /// The longest page text wanted (the source pane's): a page whose text
    /// cannot fit stops downloading there, with DownloadStatus::TooLarge.
    std::size_t textLimit = 0;
    EncodingChoice encodingChoice = EncodingChoice::ShiftJis;
    /// The extractor's second quote character.
    char apostrophe = '\'';
};

/// What PageFetch::fetch() gives.
struct FetchedPage {
    /// The download's result; on Ok, `file` is the page file it wrote, open.
    DownloadResult download;
    EncodingDecision encoding;
    /// The page text; none when the download failed or the text is longer
    /// than the limit.
    std::shared_ptr<const PaneText> text;
    /// The links of `text`, views into it, as findLinks() gives them.
    LinkViews links;
};

/// One fetch of a page.
class PageFetch {
public:
    explicit PageFetch(const PageFetchSettings &settings);
    ~PageFetch();
    PageFetch(const PageFetch &) = delete;
    PageFetch &operator=(const PageFetch &) = delete;

    /// The options to download the page with; the caller may add a control.
    const DownloadOptions &downloadOptions() const { return m_options; }

    /// The download has ended, whatever its result: the text stops following
    /// the page.
    void downloadEnded();

    /// The page text in `encoding`: the text made while the page arrived when
    /// it is that of every byte of `file` in that encoding, else read from
    /// `file` (by `fileName` when it is not open). None: longer than the limit.
    /// Throws UserFacingError when the file cannot be read, as readPaneText() does.
    std::optional<PaneText> takeText(const Text &fileName, const FileHandle &file, PageEncoding encoding);

    /// The extractor's run that followed the page as it arrived, when
    /// takeText() gave the text made meanwhile; its finish() on that text then
    /// gives findLinks()'s links at once. Else none.
    std::optional<LinkRunAhead> takeLinkRunAhead();

    /// The encoding of the page file: decidePageFileEncoding() of `file` when
    /// it is open, else of `fileName`.
    static EncodingDecision decideEncoding(const Text &fileName, const FileHandle &file, EncodingChoice choice,
                                           std::string_view contentType);

    /// readPaneText() of `file` when it is open, else of `fileName`.
    static std::optional<PaneText> readText(const Text &fileName, const FileHandle &file, std::size_t limit,
                                            PageEncoding encoding);

    /// One whole fetch of `address` into `fileName` through `service`, blocking
    /// the calling thread: the download (cancelled through `control`, which also
    /// gets the byte counts), then the page text and its links (their progress
    /// figures to `progress`). A failed download gives no text and no links,
    /// and leaves the file as the service left it. Throws as takeText() does.
    static FetchedPage fetch(DownloadService &service, const Text &address, const Text &fileName,
                             const PageFetchSettings &settings, TransferControl *control = nullptr,
                             const ProgressSink &progress = {});

private:
    PageFetchSettings m_settings;
    PageEncoding m_streamEncoding;
    // Declared before the stream, whose thread feeds it, so that it goes after it.
    std::optional<LinkRunAhead> m_linksAhead;
    PaneTextStream m_stream;
    DownloadOptions m_options;
};

} // namespace linkgrab

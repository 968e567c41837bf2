// SPDX-License-Identifier: MIT
#include "pagefetch.h"

#include "platform/os/pageencoding.h"

#include <cstdint>
#include <limits>

namespace linkgrab {

namespace {

/// The largest page file whose page text can still fit into `paneLimit` bytes.
/// A file marked FF FE is UTF-16LE, where four bytes (a surrogate pair) may
/// become a single byte of text; every other file is its own text.
std::uint64_t pageFileLimit(std::uint64_t paneLimit, std::uint64_t size, std::string_view head)
{
    if (!isMarkedPageFile(head, static_cast<std::size_t>(size)))
        return paneLimit;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    return paneLimit > (kMax - 5) / 4 ? kMax : paneLimit * 4 + 5;
}

} // namespace

PageFetch::PageFetch(const PageFetchSettings &settings)
    : m_settings(settings)
    , m_streamEncoding(chosenEncoding(settings.encodingChoice))
    , m_stream(settings.textLimit, m_streamEncoding)
{
    // The page is read back from the file this download wrote; a page that
    // passes what the pane can hold stops downloading there and is refused as
    // the pane refuses it, the old page file left alone.
    m_options.keepFileOpen = true;
    m_options.tooLarge = [paneLimit = std::uint64_t{settings.textLimit}](std::uint64_t size, std::string_view head) {
        return size > pageFileLimit(paneLimit, size, head);
    };
    // The page file only mirrors the page shown: it is not synced to disk.
    m_options.syncBeforeReplace = false;
    // In an encoding chosen beforehand, the pane text is made while the page
    // arrives; deciding one needs the whole head of the file first. The links
    // are taken from it meanwhile too, as far as its bytes so far decide them.
    if (settings.encodingChoice != EncodingChoice::Auto) {
        m_options.bodyWritten = [this](std::string_view bytes) { m_stream.append(bytes); };
        m_linksAhead.emplace(settings.apostrophe, m_streamEncoding);
        m_stream.follow([this](TextView textSoFar) { m_linksAhead->follow(textSoFar); });
    }
}

PageFetch::~PageFetch()
{
    m_stream.stopFollowing();
}

void PageFetch::downloadEnded()
{
    m_stream.stopFollowing();
}

std::optional<PaneText> PageFetch::takeText(const Text &fileName, const FileHandle &file, PageEncoding encoding)
{
    std::optional<PaneText> pane = file.isOpen() && encoding == m_streamEncoding
        ? m_stream.take(openFileSize(file.get(), fileName))
        : std::nullopt;
    if (!pane)
        pane = readText(fileName, file, m_settings.textLimit, encoding);
    return pane;
}

std::optional<LinkRunAhead> PageFetch::takeLinkRunAhead()
{
    if (!m_stream.taken())
        return std::nullopt;
    return std::exchange(m_linksAhead, std::nullopt);
}

EncodingDecision PageFetch::decideEncoding(const Text &fileName, const FileHandle &file, EncodingChoice choice,
                                           std::string_view contentType)
{
    return file.isOpen() ? decidePageFileEncoding(file.get(), fileName, choice, contentType)
                         : decidePageFileEncoding(fileName, choice, contentType);
}

std::optional<PaneText> PageFetch::readText(const Text &fileName, const FileHandle &file, std::size_t limit,
                                            PageEncoding encoding)
{
    return file.isOpen() ? readPaneText(file.get(), fileName, limit, encoding)
                         : readPaneText(fileName, limit, encoding);
}

FetchedPage PageFetch::fetch(DownloadService &service, const Text &address, const Text &fileName,
                             const PageFetchSettings &settings, TransferControl *control, const ProgressSink &progress)
{
    FetchedPage page;
    PageFetch fetch(settings);
    DownloadOptions options = fetch.downloadOptions();
    options.control = control;
    page.download = service.download(address, fileName, options);
    fetch.downloadEnded();
    if (!page.download.ok())
        return page;
    const FileHandle &file = page.download.file;
    page.encoding = decideEncoding(fileName, file, settings.encodingChoice, page.download.contentType);
    std::optional<PaneText> text = fetch.takeText(fileName, file, page.encoding.encoding);
    if (!text)
        return page;
    auto shown = std::make_shared<const PaneText>(std::move(*text));
    std::optional<LinkRunAhead> ahead = fetch.takeLinkRunAhead();
    page.links = ahead && ahead->encoding() == page.encoding.encoding
        ? ahead->finish(shown->text, progress)
        : findLinks(shown->text, settings.apostrophe, progress, page.encoding.encoding);
    page.text = std::move(shown);
    return page;
}

} // namespace linkgrab

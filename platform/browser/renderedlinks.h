// SPDX-License-Identifier: MIT
// The links of a page as the browser engine has built it: what its scripts
// added, its frames' links and its lazy content, as absolute addresses.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace linkgrab {

/// One link of the rendered page.
struct RenderedLink {
    QString address; ///< absolute, as the engine resolved it (http, https or ftp)
    QString tag;     ///< the element it came from: a, img, source, link, css, frame, script, form, ...
    QString text;    ///< the link text, alt or title, or what else names it; may be empty
};

/// What one collection gave.
struct RenderedLinks {
    /// The links in the order of the page's elements (a frame's after its
    /// frame element), duplicates included.
    std::vector<RenderedLink> links;
    /// The limits the collection met, each once: "time", "links",
    /// "elements", "depth", "frames", "scroll", and "load" when the page
    /// could not be loaded. Empty when nothing was left out.
    QStringList limits;
    /// How long the collection took in the page, from its start to its end.
    int milliseconds = 0;
};

/// Limits and choices of one collection.
struct RenderedLinksOptions {
    /// Scroll the page down step by step until its height stops growing, and
    /// wait until the network has been idle briefly, before collecting.
    bool scrollToEnd = false;
    /// The collection's time in the page (scrolling included); it then ends with what it has.
    int timeLimitMs = 15000;
    /// The time a page of its own may take to load before collecting anyway.
    int loadLimitMs = 20000;
    int maxLinks = 1000000;
    int maxElements = 2000000;
    /// Frames within frames deeper than this are left out.
    int maxDepth = 10;
    int maxFrames = 500;
};

/// Collects the links of a rendered page. One collection at a time.
class RenderedLinkCollector : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~RenderedLinkCollector() override = default;

    /// Starts collecting the links of the page at `address`: from the browser
    /// window's page when it shows that address, else from a page of its own
    /// on the browser's profile that no view shows and whose navigations reach
    /// neither the address box nor the history. Returns at once; finished()
    /// comes once, also when the page cannot be loaded or a limit is met
    /// (and says so). A collection still running is cancelled first.
    virtual void collect(const QUrl &address, const RenderedLinksOptions &options) = 0;
    /// Ends the collection running, if any, without finished().
    virtual void cancel() = 0;

Q_SIGNALS:
    void finished(const linkgrab::RenderedLinks &links);
};

} // namespace linkgrab

// SPDX-License-Identifier: MIT
// The link list's options beside the extractor's list ("srcset と CSS の url()
// も抽出", "ページの順に並べる") and the rendered page's links
// ("表示中のページのリンク", "ページの最後までスクロールして読み込む"), each
// remembered in the program's settings and off unless the user turns it on.
#pragma once

#include "core/links/linkitems.h"
#include "core/links/linklistbuild.h"
#include "core/links/pageaddresses.h"
#include "core/text/text.h"
#include "platform/browser/renderedlinks.h"
#include "platform/widgets/linklist.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace linkgrab {

class BrowserControl;
class HandlerGuard;
class LinkList;

/// The rendered page's links as list items: each address once (its first
/// element's tag and text kept), sorted as the list sorts or in the page's
/// order; each item the source's list lacks (its items made absolute by
/// `addresses` from their values as found) marked with its tag, its text or
/// alt as its tooltip.
struct RenderedListItems {
    LinkItems items;
    std::vector<LinkMark> marks;
    std::size_t missing = 0; ///< items the source's list lacks
};
RenderedListItems renderedListItems(const RenderedLinks &links, const LinkItems &sourceItems, PageAddresses &addresses,
                                    bool pageOrder);

class LinkListModes final : public QObject {
    Q_OBJECT

public:
    /// What the modes need of the main window.
    struct Window {
        std::function<BrowserControl *()> browser; ///< null while there is no browser window
        std::function<Text()> currentPage;
        std::function<PageAddresses()> addresses; ///< of the page the list was made from
    };

    /// Adds the four checkable items to `menu`, checked as the settings say.
    LinkListModes(QMenu *menu, LinkList &list, const HandlerGuard &guard, Window window, QObject *parent);
    ~LinkListModes() override;

    /// The options the source's list is made with.
    LinkListOptions sourceOptions() const;
    /// The counts label's text while the list shows the rendered page's
    /// links (or a collection of them is under way); nothing otherwise.
    std::optional<QString> countsText(int selected) const;
    /// A page was fetched and its source list made: the rendered page's links
    /// are collected again when they are asked for.
    void pageFetched();
    /// The source's list was made again: the rendered page's links collected
    /// before go over it again when they are asked for.
    void sourceListMade();

    QAction *ExtraLinks;    ///< "srcset と CSS の url() も抽出"
    QAction *PageOrder;     ///< "ページの順に並べる"
    QAction *RenderedLinks; ///< "表示中のページのリンク"
    QAction *ScrollToEnd;   ///< "ページの最後までスクロールして読み込む"

    /// The limits and choices of each collection; tests make them short.
    RenderedLinksOptions collectOptions;

Q_SIGNALS:
    /// The source's list must be made again (an option of it changed, or the
    /// rendered page's links were turned off); then sourceListMade().
    void sourceListChanged();
    /// A collection ended and its links fill the list (or it failed and said so).
    void renderedShown();

private:
    void collect();
    void show();
    void finished(const linkgrab::RenderedLinks &links);

    LinkList &m_list;
    const HandlerGuard &m_guard;
    Window m_window;
    QPointer<RenderedLinkCollector> m_collector;
    std::optional<linkgrab::RenderedLinks> m_last;
    bool m_collecting = false;
    bool m_shown = false;
    std::size_t m_missing = 0;
    QString m_failure;
};

} // namespace linkgrab

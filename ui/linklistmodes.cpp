// SPDX-License-Identifier: MIT
#include "linklistmodes.h"

#include "Unit1.h"
#include "core/links/linkorder.h"
#include "platform/browser/browsercontrol.h"
#include "platform/gui/handlerguard.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <memory>
#include <utility>

namespace linkgrab {

namespace {

// Switches the link list between the links of the page's source and those of the page as rendered,
// and remembers four menu choices in the settings. collect() asks the browser's collector for
// links; its signal leads through the guard to finished() and show(), which merges them with the
// source's list by renderedListItems() and puts them into the list. That merge needs the source's
// items in the list, so sourceListChanged() asks for them back first and sourceListMade() reports
// them. m_last keeps the latest collection, so a rebuilt source list can be merged again without
// asking the browser.
constexpr const char *kExtraLinksKey = "links/extraLinks";
constexpr const char *kPageOrderKey = "links/pageOrder";
constexpr const char *kRenderedKey = "links/rendered";
constexpr const char *kScrollKey = "links/scrollToEnd";

/// An absolute address as both sides compare it: QUrl's encoded form, with
/// the "/" a browser gives an empty path of http and https.
QByteArray comparable(const QByteArray &address)
{
    // Only "scheme://host" (or with a port) lacks its path: two "/" at most.
    if (address.count('/') > 2)
        return address;
    QUrl url = QUrl::fromEncoded(address);
    if (url.path().isEmpty() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        url.setPath(QStringLiteral("/"));
    return url.toEncoded();
}

QString limitWords(const QStringList &limits)
{
    // The words come out in this table's order, not the order of `limits`, and a limit without an
    // entry is left out: {"links", "time"} gives "時間・リンク数".
    static const std::pair<const char *, const char *> kWords[] = {
        {"time", "時間"},       {"links", "リンク数"},    {"elements", "要素数"}, {"depth", "フレームの深さ"},
        {"frames", "フレーム"}, {"scroll", "スクロール"}, {"load", "読み込み"}};
    QStringList words;
    for (const auto &[limit, word] : kWords)
        if (limits.contains(QLatin1String(limit)))
            words.append(QString::fromUtf8(word));
    return words.join(QStringLiteral("・"));
}

} // namespace

RenderedListItems renderedListItems(const RenderedLinks &links, const LinkItems &sourceItems, PageAddresses &addresses,
                                    bool pageOrder)
{
    // The source's links as absolute addresses, made from their values as
    // they stand in the page.
    QSet<QByteArray> source;
    source.reserve(static_cast<qsizetype>(sourceItems.size()));
    std::string scratch;
    for (std::size_t i = 0; i < sourceItems.size(); ++i) {
        // A value that does not resolve to an address is skipped. The others are copied into the
        // set, because resolve() returns only a view.
        if (const std::optional<std::string_view> address = addresses.resolve(foundValue(sourceItems, i, scratch)))
            source.insert(comparable(QByteArray(address->data(), static_cast<qsizetype>(address->size()))));
    }
    // Each address once, in one block in the order first met (each followed
    // by a line break, so that nothing beside an item reads as trimmed off
    // it), with the link it first came from.
    auto block = std::make_shared<Text>();
    // Entry i is where address i begins in the block. For "ab" and "cde" the block is "ab\ncde\n"
    // and the offsets are 0, 3 and, after the closing push below, 7; the views then have lengths
    // 3-0-1 = 2 and 7-3-1 = 3.
    std::vector<std::size_t> offsets;
    std::vector<const RenderedLink *> firsts;
    QHash<QByteArray, std::size_t> first;
    first.reserve(static_cast<qsizetype>(links.links.size()));
    for (const RenderedLink &link : links.links) {
        QByteArray address = link.address.toUtf8();
        if (first.contains(address))
            continue;
        first.insert(address, firsts.size());
        offsets.push_back(block->size());
        firsts.push_back(&link);
        block->append(address.constData(), static_cast<std::size_t>(address.size()));
        block->push_back('\n');
    }
    offsets.push_back(block->size());
    // Views are taken only after the last append, since a growing block may move its bytes and
    // leave earlier views dangling.
    LinkViews views;
    views.reserve(firsts.size());
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i)
        views.push_back(TextView(*block).substr(offsets[i], offsets[i + 1] - offsets[i] - 1));
    RenderedListItems result;
    // Sorted as the extractor's links are, where they lie: one run, no copy.
    result.items = pageOrder ? LinkItems(std::vector<Text>(views.begin(), views.end()))
                             : LinkItems::sortedIn(std::move(block), std::move(views));
    // marks[i] belongs to items[i], so the marks are made after the items have their final order.
    result.marks.reserve(result.items.size());
    for (std::size_t i = 0; i < result.items.size(); ++i) {
        const TextView item = result.items[i];
        // fromRawData() copies nothing; this QByteArray is valid only while the item's bytes are,
        // and is used for the lookups of this round alone.
        const QByteArray address = QByteArray::fromRawData(item.data(), static_cast<qsizetype>(item.size()));
        // Each item must still have the bytes it had as a key of `first`: value() gives 0 for an
        // unknown key, which would pick the first link's tag and text.
        const RenderedLink *link = firsts[first.value(address)];
        const bool inSource = source.contains(comparable(address));
        result.missing += inSource ? 0 : 1;
        // An empty tag stands for "also in the source"; the text is kept either way.
        result.marks.push_back({inSource ? QString() : link->tag, link->text});
    }
    return result;
}

LinkListModes::LinkListModes(QMenu *menu, LinkList &list, const HandlerGuard &guard, Window window, QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_guard(guard)
    , m_window(std::move(window))
{
    const QSettings settings = programSettings();
    const auto item = [&](const QString &caption, const char *name, const char *key) {
        auto *action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        // setChecked() does not emit triggered, so restoring a saved choice starts no collection
        // and no rebuild.
        action->setChecked(settings.value(QLatin1String(key), false).toBool());
        menu->addAction(action);
        return action;
    };
    menu->addSeparator();
    ExtraLinks = item(QStringLiteral("srcset と CSS の url() も抽出"), "ExtraLinks", kExtraLinksKey);
    PageOrder = item(QStringLiteral("ページの順に並べる"), "PageOrder", kPageOrderKey);
    RenderedLinks = item(QStringLiteral("表示中のページのリンク"), "RenderedLinks", kRenderedKey);
    ScrollToEnd = item(QStringLiteral("ページの最後までスクロールして読み込む"), "ScrollToEnd", kScrollKey);

    const auto remember = [](const char *key, bool on) {
        QSettings changed = programSettings();
        changed.setValue(QLatin1String(key), on);
        // Writes the choice out now instead of leaving it to a later event loop pass.
        changed.sync();
    };
    guard.bind(ExtraLinks, &QAction::triggered, this, [this, remember] {
        remember(kExtraLinksKey, ExtraLinks->isChecked());
        Q_EMIT sourceListChanged();
    });
    guard.bind(PageOrder, &QAction::triggered, this, [this, remember] {
        remember(kPageOrderKey, PageOrder->isChecked());
        Q_EMIT sourceListChanged();
    });
    guard.bind(ScrollToEnd, &QAction::triggered, this, [this, remember] {
        remember(kScrollKey, ScrollToEnd->isChecked());
        // Scrolling affects only the rendered page's links, so a new collection is needed only
        // when they are shown or being collected.
        if (RenderedLinks->isChecked() && (m_shown || m_collecting))
            collect();
    });
    guard.bind(RenderedLinks, &QAction::triggered, this, [this, remember] {
        remember(kRenderedKey, RenderedLinks->isChecked());
        if (RenderedLinks->isChecked()) {
            collect();
            return;
        }
        if (m_collector)
            m_collector->cancel();
        m_collecting = false;
        m_failure.clear();
        // Only a list that now holds rendered links has to be rebuilt; otherwise the source's list
        // is still in place.
        if (m_shown) {
            m_shown = false;
            Q_EMIT sourceListChanged();
        }
    });
}

LinkListModes::~LinkListModes()
{
    // m_collector is a QPointer, so it is null here if the collector was destroyed earlier.
    if (m_collector)
        m_collector->cancel();
}

LinkListOptions LinkListModes::sourceOptions() const
{
    return {ExtraLinks->isChecked(), PageOrder->isChecked()};
}

std::optional<QString> LinkListModes::countsText(int selected) const
{
    if (!RenderedLinks->isChecked())
        return std::nullopt;
    if (m_collecting)
        return QStringLiteral("表示中のページのリンクを集めています…");
    // Tested before m_shown, because a failed collection leaves m_shown false and its message
    // would otherwise be lost.
    if (!m_failure.isEmpty())
        return QStringLiteral("表示中のページのリンクを集められません: %1").arg(m_failure);
    if (!m_shown)
        return std::nullopt;
    // With 120 items, 7 of them not in the source and 2 selected: "表示中のページ: 120 件（ソースにないもの 7 件）・選択
    // 2 件".
    QString text = QStringLiteral("表示中のページ: %1 件（ソースにないもの %2 件）・選択 %3 件")
                       .arg(m_list.itemCount())
                       .arg(m_missing)
                       .arg(selected);
    if (m_last && !m_last->limits.isEmpty())
        text += QStringLiteral("（%1の上限で打ち切り）").arg(limitWords(m_last->limits));
    return text;
}

void LinkListModes::pageFetched()
{
    // The old page's links must not be merged with the new page's list. Clearing m_shown also
    // tells collect() that the source's list is already in place, so it asks for no rebuild.
    m_last.reset();
    m_shown = false;
    if (RenderedLinks->isChecked())
        collect();
}

void LinkListModes::sourceListMade()
{
    m_shown = false;
    // While a collection is under way m_last is empty, so nothing is shown here and finished()
    // does it later.
    if (RenderedLinks->isChecked() && m_last)
        show();
}

void LinkListModes::collect()
{
    m_failure.clear();
    // Cleared before the signal below: if sourceListMade() is called in answer to it, the old
    // links are not shown again.
    m_last.reset();
    // The marks compare with the source's list: it comes back first.
    if (m_shown) {
        m_shown = false;
        Q_EMIT sourceListChanged();
    }
    const Text page = m_window.currentPage();
    BrowserControl *browser = m_window.browser ? m_window.browser() : nullptr;
    if (page.empty() || !browser)
        return;
    RenderedLinkCollector *collector = nullptr;
    try {
        collector = browser->linkCollector();
    } catch (const BrowserError &error) {
        // The browser's own message is kept; the general text below is used only when no collector
        // came and no message was given.
        m_failure = QString::fromStdString(error.what());
    }
    if (!collector) {
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("ブラウザがリンクを集められません");
        // Emitted on failure too, so that a listener can read the message from countsText().
        Q_EMIT renderedShown();
        return;
    }
    // Connected once per collector. Connecting at every collection would make finished() run
    // several times for one result, and a replaced collector is disconnected so that its late
    // results are ignored.
    if (collector != m_collector) {
        if (m_collector)
            disconnect(m_collector, nullptr, this, nullptr);
        m_collector = collector;
        connect(collector, &RenderedLinkCollector::finished, this, [this](const linkgrab::RenderedLinks &links) {
            // Delivered by the event loop: never in the middle of a handler.
            m_guard.runWhenNoHandlerRuns([this, links] { finished(links); });
        });
    }
    // A copy, so the menu's scroll choice overrides this collection without changing
    // collectOptions.
    RenderedLinksOptions options = collectOptions;
    options.scrollToEnd = ScrollToEnd->isChecked();
    // Set before the call, so that a collection ending within it is not marked as under way
    // afterwards.
    m_collecting = true;
    collector->collect(browserUrl(page), options);
    // Announces the start as well: countsText() now gives the "collecting" text.
    Q_EMIT renderedShown();
}

void LinkListModes::finished(const linkgrab::RenderedLinks &links)
{
    m_collecting = false;
    // The guard may deliver the result late; if the item was unchecked meanwhile, it is dropped.
    if (!RenderedLinks->isChecked())
        return;
    m_last = links;
    show();
}

void LinkListModes::show()
{
    // Needs m_last to be set and m_list to hold the source's items, since they are what the
    // rendered links are compared with.
    PageAddresses addresses = m_window.addresses();
    RenderedListItems shown = renderedListItems(*m_last, m_list.items(), addresses, PageOrder->isChecked());
    // The count and the flag are set before the list changes, so countsText() already describes
    // the new state if it is read during the change.
    m_missing = shown.missing;
    m_shown = true;
    m_list.setMarkedItems(std::move(shown.items), std::move(shown.marks));
    Q_EMIT renderedShown();
}

} // namespace linkgrab

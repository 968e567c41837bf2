// SPDX-License-Identifier: MIT
#include "panelayout.h"

#include <algorithm>
#include <array>

namespace linkgrab {

// Keeps the client size and two panes, and works out the rectangle of each visible one. A toggle
// or a resize changes visibility, docking or height and then runs place(), which rewrites the
// visible panes' geometry. The top edges that place() stores decide the stacking order of its next
// run, so the layouts in between matter as well as the last one. The constructor therefore seeds
// the tops with the source pane above the link list before the first layout.
PaneLayout::PaneLayout(int clientWidth, int clientHeight)
    : m_clientWidth(clientWidth)
    , m_clientHeight(clientHeight)
{
    m_source.height = kSourceHeight;
    m_source.top = kToolBarHeight;
    m_links.top = kToolBarHeight + kSourceHeight;
    resize(clientWidth, clientHeight);
}

int PaneLayout::addressBoxWidth() const
{
    return std::max(0, m_clientWidth - kAddressBoxMargin);
}

Rect PaneLayout::statusRect() const
{
    return {0, std::max(0, m_clientHeight - kStatusHeight), m_clientWidth, kStatusHeight};
}

void PaneLayout::sourceToggled(bool shown, bool linksShown)
{
    if (shown) {
        m_source.visible = true;
        // Laid out once with the docking the pane had when it was hidden; this renews its top
        // edge, and so its rank in the stack, before the docking changes.
        place();
        if (linksShown) {
            m_source.dock = Dock::Top;
            place();
            setHeight(m_source, kSourceHeight);
        } else {
            m_source.dock = Dock::Fill;
            place();
        }
    } else {
        m_source.visible = false;
        place();
        m_links.dock = Dock::Fill;
        place();
    }
}

void PaneLayout::linksToggled(bool shown, bool sourceShown)
{
    if (shown) {
        m_links.visible = true;
        place();
        if (sourceShown) {
            m_links.dock = Dock::Top;
            place();
            setHeight(m_links, outerHeight() - kSourceHeight);
        }
    } else {
        m_links.visible = false;
        place();
        m_source.dock = Dock::Fill;
        place();
    }
}

void PaneLayout::resize(int clientWidth, int clientHeight)
{
    m_clientWidth = clientWidth;
    m_clientHeight = clientHeight;
    place();
    // Holds while the link list is top-docked: a client height of 400 gives 446 - 280 = 166. When
    // the list is shown filling, the place() inside setHeight() overwrites it at once.
    setHeight(m_links, outerHeight() - 280);
}

void PaneLayout::setHeight(Pane &pane, int height)
{
    pane.height = std::max(0, height);
    place();
}

void PaneLayout::place()
{
    // Top-docked panes stack below the tool bar area in the order of their top
    // edges as they stand now; a filling pane takes what is left above the status line.
    std::array<Pane *, 2> stacked{&m_source, &m_links};
    // Stable, so with equal top edges the source pane stays first.
    std::stable_sort(stacked.begin(), stacked.end(), [](const Pane *a, const Pane *b) { return a->top < b->top; });
    int y = kToolBarHeight;
    for (Pane *pane : stacked) {
        if (!pane->visible || pane->dock != Dock::Top)
            continue;
        pane->top = y;
        pane->rect = {0, y, m_clientWidth, pane->height};
        y += pane->height;
    }
    // With a client height of 400 and nothing top-docked this is 381 - 52 = 329; it is 0 when the
    // stack reaches past the status line.
    const int fillHeight = std::max(0, statusRect().y - y);
    for (Pane *pane : stacked) {
        if (!pane->visible || pane->dock != Dock::Fill)
            continue;
        pane->top = y;
        pane->height = fillHeight;
        pane->rect = {0, y, m_clientWidth, fillHeight};
    }
}

} // namespace linkgrab

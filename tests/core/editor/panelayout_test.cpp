// SPDX-License-Identifier: MIT
#include "core/editor/panelayout.h"

#include <gtest/gtest.h>

using namespace linkgrab;
using Dock = PaneLayout::Dock;

namespace {

// The window at its first size: outer 706 x 653, client 698 x 607.
constexpr int kWidth = 698;
constexpr int kHeight = 607;
constexpr int kStatusTop = kHeight - PaneLayout::kStatusHeight; // 588

// Drives the layout with two check boxes, as the window does.
struct Window {
    PaneLayout layout{kWidth, kHeight};
    bool sourceChecked = true;
    bool linksChecked = true;

    Window &source(bool checked)
    {
        sourceChecked = checked;
        layout.sourceToggled(checked, linksChecked);
        return *this;
    }
    Window &links(bool checked)
    {
        linksChecked = checked;
        layout.linksToggled(checked, sourceChecked);
        return *this;
    }
    Window &resize(int width, int height)
    {
        layout.resize(width, height);
        return *this;
    }
};

TEST(PaneLayout, InitialArrangementLeavesAStripAboveTheStatusLine)
{
    Window w;
    EXPECT_EQ(w.layout.addressBoxWidth(), 598);
    EXPECT_EQ(w.layout.source().rect, (Rect{0, 52, kWidth, 150}));
    EXPECT_EQ(w.layout.links().rect, (Rect{0, 202, kWidth, 373}));
    EXPECT_EQ(kStatusTop - (202 + 373), 13);
    EXPECT_EQ(w.layout.statusRect(), (Rect{0, kStatusTop, kWidth, 19}));
}

// Expected rectangles per arrangement, for the client height `h`.
Rect fillFrom(int top, int h = kHeight)
{
    return {0, top, kWidth, h - 19 - top};
}

TEST(PaneLayout, EveryTransitionOfTheCheckBoxes)
{
    // A -> E -> B: the source pane comes back on top, 150 high; the list fills.
    Window ab;
    ab.source(false);
    EXPECT_FALSE(ab.layout.source().visible);
    EXPECT_EQ(ab.layout.links().dock, Dock::Fill);
    EXPECT_EQ(ab.layout.links().rect, fillFrom(52)) << "E: the list fills the area";
    ab.source(true);
    EXPECT_EQ(ab.layout.source().rect, (Rect{0, 52, kWidth, 150})) << "B";
    EXPECT_EQ(ab.layout.links().rect, fillFrom(202)) << "B";

    // A -> D -> C: the list comes back on top, outer height - 150 high; the source fills below.
    Window ac;
    ac.links(false);
    EXPECT_EQ(ac.layout.source().rect, fillFrom(52)) << "D";
    ac.links(true);
    EXPECT_EQ(ac.layout.links().rect, (Rect{0, 52, kWidth, 653 - 150})) << "C";
    EXPECT_EQ(ac.layout.source().dock, Dock::Fill);
    EXPECT_EQ(ac.layout.source().rect, fillFrom(52 + 503)) << "C";
    // C -> E -> B restores the source pane on top.
    ac.source(false).source(true);
    EXPECT_EQ(ac.layout.source().rect, (Rect{0, 52, kWidth, 150}));
    EXPECT_EQ(ac.layout.links().rect, fillFrom(202));

    // D -> F -> E and F -> D: either pane alone fills the whole area.
    Window f;
    f.links(false).source(false);
    EXPECT_FALSE(f.layout.source().visible);
    EXPECT_FALSE(f.layout.links().visible);
    Window fe = f;
    fe.links(true);
    EXPECT_EQ(fe.layout.links().rect, fillFrom(52)) << "F -> E";
    EXPECT_FALSE(fe.layout.source().visible);
    Window fd = f;
    fd.source(true);
    EXPECT_EQ(fd.layout.source().rect, fillFrom(52)) << "F -> D";
    EXPECT_FALSE(fd.layout.links().visible);

    // E -> F (unchecking the list) and A -> D (unchecking the list).
    Window ef;
    ef.source(false).links(false);
    EXPECT_FALSE(ef.layout.links().visible);
    Window ad;
    ad.links(false);
    EXPECT_EQ(ad.layout.source().dock, Dock::Fill);
}

TEST(PaneLayout, ResizeInEachArrangement)
{
    const int h = kHeight + 100;
    Window a;
    a.resize(kWidth, h);
    EXPECT_EQ(a.layout.links().rect, (Rect{0, 202, kWidth, 473})) << "A: the list grows by 100";

    Window c;
    c.links(false).links(true).resize(kWidth, h);
    EXPECT_EQ(c.layout.links().rect, (Rect{0, 52, kWidth, h + 46 - 280})) << "C: outer height - 280";
    EXPECT_EQ(c.layout.source().rect, fillFrom(52 + h + 46 - 280, h));

    Window b;
    b.source(false).source(true).resize(kWidth, h);
    EXPECT_EQ(b.layout.links().rect, fillFrom(202, h)) << "B";

    Window e;
    e.source(false).resize(kWidth, h);
    EXPECT_EQ(e.layout.links().rect, fillFrom(52, h)) << "E";

    Window d;
    d.links(false).resize(kWidth, h);
    EXPECT_EQ(d.layout.source().rect, fillFrom(52, h)) << "D";
    EXPECT_FALSE(d.layout.links().visible) << "resizing changes no visibility";
    EXPECT_EQ(d.layout.source().dock, Dock::Fill) << "nor a docking mode";
    d.links(true);
    EXPECT_EQ(d.layout.links().rect, (Rect{0, 52, kWidth, h + 46 - 150}));
}

TEST(PaneLayout, SizesBelowZeroClampToZero)
{
    Window w;
    w.resize(80, 200);
    EXPECT_EQ(w.layout.addressBoxWidth(), 0);
    EXPECT_EQ(w.layout.links().rect.height, 0);
    w.source(false);
    EXPECT_EQ(w.layout.links().rect.height, 200 - 19 - 52);
    w.resize(80, 40);
    EXPECT_EQ(w.layout.links().rect.height, 0);
}

} // namespace

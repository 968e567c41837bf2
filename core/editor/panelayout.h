// SPDX-License-Identifier: MIT
// Where the source pane and the link list stand in the main window.
#pragma once

namespace linkgrab {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect &, const Rect &) = default;
};

/// The docking model of the main window's client area: the tool bar area on
/// top, the status line at the bottom, and between them the source pane and the
/// link list, each top-docked (stacked in the order of their top edges) or
/// filling what the top-docked controls leave. The three operations are the
/// rules of the "ソースの表示" and "リンクの表示" check boxes and of a resize;
/// the window only applies the rectangles this model gives.
class PaneLayout {
public:
    static constexpr int kToolBarHeight = 52;
    static constexpr int kStatusHeight = 19;
    static constexpr int kSourceHeight = 150;
    /// The layout rules count in the window's outer height; the window at its
    /// first size is 46 pixels higher than its client area (title bar, menu bar, borders),
    /// and the model keeps that difference whatever the window manager draws.
    static constexpr int kFrameHeight = 46;
    static constexpr int kAddressBoxMargin = 100;

    enum class Dock { Top, Fill };

    struct Pane {
        bool visible = true;
        Dock dock = Dock::Top;
        int height = 0;
        int top = 0; ///< as the last layout left it; a hidden pane keeps it
        Rect rect;   ///< where the pane is shown; meaningful while visible
    };

    /// The initial arrangement: both panes shown and top-docked, the source pane
    /// 150 high, then the resize rule for the given client size.
    PaneLayout(int clientWidth, int clientHeight);

    /// "ソースの表示" changed to `shown`; `linksShown` is "リンクの表示".
    void sourceToggled(bool shown, bool linksShown);
    /// "リンクの表示" changed to `shown`; `sourceShown` is "ソースの表示".
    void linksToggled(bool shown, bool sourceShown);
    /// The window's client area changed size.
    void resize(int clientWidth, int clientHeight);

    const Pane &source() const { return m_source; }
    const Pane &links() const { return m_links; }
    int clientWidth() const { return m_clientWidth; }
    int clientHeight() const { return m_clientHeight; }
    int outerHeight() const { return m_clientHeight + kFrameHeight; }
    /// Width of the address box; never below 0.
    int addressBoxWidth() const;
    /// The status line's rectangle at the bottom of the client area.
    Rect statusRect() const;

private:
    void setHeight(Pane &pane, int height);
    void place();

    int m_clientWidth;
    int m_clientHeight;
    Pane m_source;
    Pane m_links;
};

} // namespace linkgrab

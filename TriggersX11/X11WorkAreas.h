// SPDX-License-Identifier: GPL-3.0-or-later
// Per-monitor usable areas from the docks' struts. `_NET_WORKAREA` is one rectangle for the whole root
// window, so on several monitors a panel along one monitor's bottom would cut every monitor; the struts say
// which part of which edge each dock reserves.
#pragma once

#include "X11Connection.h"

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace quillory::x11 {

// `_NET_WM_STRUT_PARTIAL`: reserved widths along the root window's edges and the range each one covers.
struct StrutPartial {
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
    std::uint32_t leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    std::uint32_t topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;

    // From the property's 12 (partial) or 4 (plain `_NET_WM_STRUT`, whole edges) values.
    [[nodiscard]] static std::optional<StrutPartial> fromValues(const std::vector<std::uint32_t>& values,
                                                                QSize root);
};

// The monitor less every reservation that overlaps it, all in X pixels.
[[nodiscard]] QRect usableArea(const QRect& monitor, const std::vector<StrutPartial>& struts, QSize root);

struct MonitorArea {
    QRect geometry;
    QRect usable;
};

class X11WorkAreas {
public:
    explicit X11WorkAreas(X11Connection& connection) : x_(connection) {}

    // Every monitor with its usable area; none when no window reserves space (then the desktop's own work
    // area is all there is to go by).
    [[nodiscard]] std::optional<std::vector<MonitorArea>> read();
    // The windows that reserved space at the last read(), whose changes matter.
    [[nodiscard]] const std::vector<xcb_window_t>& strutWindows() const { return strutWindows_; }

private:
    X11Connection& x_;
    std::vector<xcb_window_t> strutWindows_;
};

} // namespace quillory::x11

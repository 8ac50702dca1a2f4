// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11WorkAreas.h"

#include "X11FullScreenDetector.h"

#include <algorithm>
#include <set>

namespace quillory::x11 {

// Turns the space that docks reserve along the root window's edges into a usable rectangle per
// monitor. read() gathers candidate windows, fetches their strut properties and keeps the viewable
// ones that reserve something. fromValues() brings both property forms into one struct, and
// usableArea() then cuts each monitor by the struts that touch it. Each successful read also
// leaves the reserving windows in strutWindows_.
std::optional<StrutPartial> StrutPartial::fromValues(const std::vector<std::uint32_t>& v, QSize root) {
    if (v.size() >= 12) {
        // Filled by position, so the struct's fields must stay declared in the property's order.
        return StrutPartial{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
    }
    if (v.size() >= 4) {
        // Ranges are inclusive: a root 1920 wide gives 0 to 1919. The clamp keeps an empty root
        // from wrapping to a huge unsigned value.
        const auto maxX = static_cast<std::uint32_t>(std::max(root.width() - 1, 0));
        const auto maxY = static_cast<std::uint32_t>(std::max(root.height() - 1, 0));
        return StrutPartial{v[0], v[1], v[2], v[3], 0, maxY, 0, maxY, 0, maxX, 0, maxX};
    }
    return std::nullopt;
}

// Struts count from the root's edges, not the monitor's. With a 3840x1080 root and two 1920-wide
// monitors, a bottom strut of 40 over x 1920 to 3839 becomes the rectangle (1920, 1040, 1920, 40):
// it misses the left monitor and cuts the right one to a height of 1040.
QRect usableArea(const QRect& monitor, const std::vector<StrutPartial>& struts, QSize root) {
    int left = monitor.left();
    int top = monitor.top();
    int right = monitor.left() + monitor.width();  // exclusive
    int bottom = monitor.top() + monitor.height(); // exclusive
    const auto span = [](std::uint32_t start, std::uint32_t end) { return int(end) - int(start) + 1; };
    for (const auto& s : struts) {
        if (s.left > 0 &&
            QRect(0, int(s.leftStartY), int(s.left), span(s.leftStartY, s.leftEndY)).intersects(monitor)) {
            // Struts on the same edge don't add up; the deepest one wins.
            left = std::max(left, int(s.left));
        }
        if (s.right > 0 && QRect(root.width() - int(s.right), int(s.rightStartY), int(s.right),
                                 span(s.rightStartY, s.rightEndY))
                               .intersects(monitor)) {
            right = std::min(right, root.width() - int(s.right));
        }
        if (s.top > 0 &&
            QRect(int(s.topStartX), 0, span(s.topStartX, s.topEndX), int(s.top)).intersects(monitor)) {
            top = std::max(top, int(s.top));
        }
        if (s.bottom > 0 && QRect(int(s.bottomStartX), root.height() - int(s.bottom),
                                  span(s.bottomStartX, s.bottomEndX), int(s.bottom))
                                .intersects(monitor)) {
            bottom = std::min(bottom, root.height() - int(s.bottom));
        }
    }
    // Reservations that meet or cross give an empty size, never a negative one.
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

std::optional<std::vector<MonitorArea>> X11WorkAreas::read() {
    // Cleared before any early return, so a failed read leaves no windows from the previous one.
    strutWindows_.clear();
    if (!x_.isValid() || x_.screen() == nullptr) {
        return std::nullopt;
    }
    xcb_connection_t* c = x_.get();
    const QSize root(x_.screen()->width_in_pixels, x_.screen()->height_in_pixels);
    x_.internAtoms({"_NET_CLIENT_LIST", "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"});

    // Docks are managed clients under a window manager; without one they are the root's own children.
    std::set<xcb_window_t> candidates;
    for (const auto window : x_.property32(x_.root(), x_.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        candidates.insert(window);
    }
    // A window found in both places is kept once, as the candidates are a set.
    if (Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, x_.root()), nullptr)}) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        candidates.insert(children, children + xcb_query_tree_children_length(tree.get()));
    }

    struct Pending {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t partial;
        xcb_get_property_cookie_t plain;
    };
    // All requests go out before the first reply is awaited, which spares a round trip per window
    // and property.
    std::vector<Pending> pending;
    for (const auto window : candidates) {
        pending.push_back(
            {window, xcb_get_window_attributes(c, window),
             xcb_get_property(c, 0, window, x_.atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 0, 12),
             xcb_get_property(c, 0, window, x_.atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 0, 4)});
    }
    const auto values = [&](xcb_get_property_cookie_t cookie) {
        std::vector<std::uint32_t> result;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
        // A missing property has format 0 and gives an empty vector. The value length is in bytes,
        // hence the division by 4.
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
            result.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
        }
        return result;
    };
    std::vector<StrutPartial> struts;
    for (const auto& p : pending) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        // Both replies are collected before the window can be skipped, so none stays queued on the
        // connection.
        auto partial = values(p.partial);
        const auto plain = values(p.plain);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        const auto strut = StrutPartial::fromValues(partial.size() >= 12 ? partial : plain, root);
        if (strut && (strut->left | strut->right | strut->top | strut->bottom) != 0) {
            struts.push_back(*strut);
            strutWindows_.push_back(p.window);
        }
    }
    if (struts.empty()) {
        return std::nullopt;
    }
    std::vector<MonitorArea> areas;
    for (const auto& bounds : X11FullScreenDetector::monitorBounds(x_)) {
        const QRect monitor(int(bounds.x), int(bounds.y), int(bounds.width), int(bounds.height));
        areas.push_back({monitor, usableArea(monitor, struts, root)});
    }
    return areas;
}

} // namespace quillory::x11

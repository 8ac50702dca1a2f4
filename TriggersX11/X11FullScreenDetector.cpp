// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11FullScreenDetector.h"

#include <xcb/randr.h>
#include <xcb/res.h>

#include <algorithm>

namespace quillory::x11 {

namespace {

// Decides whether the application that owns the active window fills a screen, asking the X server
// anew on each call. The active window's own full-screen state settles the question at once.
// Failing that, the viewable windows of the same process are gathered with their bounds, layer,
// maximised state and decoration, and isFrontmostAppFullScreen judges them against the monitor
// bounds. Without an active window, or when its process cannot be found, the answer is false.
bool contains(const std::vector<std::uint32_t>& values, xcb_atom_t atom) {
    return atom != XCB_ATOM_NONE && std::find(values.begin(), values.end(), atom) != values.end();
}

} // namespace

std::vector<Rect> X11FullScreenDetector::monitorBounds(X11Connection& x) {
    std::vector<Rect> bounds;
    xcb_connection_t* c = x.get();
    if (x.extension(&xcb_randr_id).present) {
        // The monitor request came with RandR 1.5, so the version is asked first: 1.4 falls
        // through to the root window, while 1.5 and any 2.x go on.
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            // The last argument asks for active monitors only.
            Reply<xcb_randr_get_monitors_reply_t> monitors(
                xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x.root(), 1), nullptr));
            if (monitors) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
                     xcb_randr_monitor_info_next(&it)) {
                    bounds.push_back({double(it.data->x), double(it.data->y), double(it.data->width),
                                      double(it.data->height)});
                }
            }
        }
    }
    // Reached without RandR 1.5, and also when its reply fails or lists no monitor. The whole root
    // window then counts as one monitor; with no screen either, the list stays empty.
    if (bounds.empty() && x.screen() != nullptr) {
        bounds.push_back({0, 0, double(x.screen()->width_in_pixels), double(x.screen()->height_in_pixels)});
    }
    return bounds;
}

std::optional<std::int32_t> X11FullScreenDetector::processOf(xcb_window_t window) {
    const auto pid = x_.property32(window, x_.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
    // A published process of 0 counts as not published and goes on to the server's answer.
    if (!pid.empty() && pid.front() != 0) {
        return static_cast<std::int32_t>(pid.front());
    }
    // Local clients that do not publish their process: ask the server who owns the window.
    xcb_connection_t* c = x_.get();
    if (!x_.extension(&xcb_res_id).present) {
        return std::nullopt;
    }
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        // The reply may hold other kinds of id, so the mask is checked, and an entry without a
        // value is passed over before its first word is read.
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
            return static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data));
        }
    }
    return std::nullopt;
}

bool X11FullScreenDetector::isPresentingFullScreen() {
    if (!x_.isValid()) {
        return false;
    }
    x_.internAtoms({"_NET_ACTIVE_WINDOW", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE",
                    "_NET_WM_STATE_HIDDEN", "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_WM_PID",
                    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS",
                    "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
    const auto active = x_.property32(x_.root(), x_.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
    if (active.empty() || active.front() == XCB_WINDOW_NONE) {
        return false;
    }
    const xcb_window_t activeWindow = active.front();
    const xcb_atom_t stateAtom = x_.atom("_NET_WM_STATE");
    if (contains(x_.property32(activeWindow, stateAtom, XCB_ATOM_ATOM),
                 x_.atom("_NET_WM_STATE_FULLSCREEN"))) {
        return true;
    }

    // The stacking list is preferred; the plain client list only stands in when the first is
    // missing or empty. The windows are passed on in the order of the list.
    auto windows = x_.property32(x_.root(), x_.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (windows.empty()) {
        windows = x_.property32(x_.root(), x_.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    }
    const auto frontmostPID = processOf(activeWindow);
    if (!frontmostPID) {
        return false;
    }

    xcb_connection_t* c = x_.get();
    std::vector<OnScreenWindowInfo> infos;
    for (const xcb_window_t window : windows) {
        // Only the front application's windows can decide; the others need no more reading.
        const auto pid = processOf(window);
        // frontmostPID holds a value here, so a window whose process is unknown (nullopt) never
        // equals it and is skipped.
        if (pid != frontmostPID) {
            continue;
        }
        // All three requests go out before the first reply is awaited, so a window costs one wait
        // for them instead of three.
        const auto attributesCookie = xcb_get_window_attributes(c, window);
        const auto geometryCookie = xcb_get_geometry(c, window);
        // A window's geometry is relative to its parent, which may be the window manager's frame.
        // Translating the point 0,0 to the root gives the position that can be compared with the
        // monitors.
        const auto translateCookie = xcb_translate_coordinates(c, window, x_.root(), 0, 0);
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, translateCookie, nullptr));
        // A window may be destroyed while the list is walked. Its replies are then null and it is
        // left out, like one that is not viewable.
        if (!attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        const auto states = x_.property32(window, stateAtom, XCB_ATOM_ATOM);
        if (contains(states, x_.atom("_NET_WM_STATE_HIDDEN"))) {
            continue;
        }
        const auto types = x_.property32(window, x_.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
        // A window without a type counts as normal. Where several types are listed, the first one
        // decides.
        const bool normal = types.empty() || types.front() == x_.atom("_NET_WM_WINDOW_TYPE_NORMAL");
        // Layer 0 is for normal windows that are not kept above others; a dock, or a normal window
        // with the ABOVE state, gets 1.
        const int layer = normal && !contains(states, x_.atom("_NET_WM_STATE_ABOVE")) ? 0 : 1;
        const bool maximized = contains(states, x_.atom("_NET_WM_STATE_MAXIMIZED_VERT")) &&
                               contains(states, x_.atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
        // The frame the window manager draws around the client (left, right, top, bottom): a title bar or
        // borders make it an ordinary window.
        const auto extents = x_.property32(window, x_.atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
        // Missing extents give an empty list and so no decoration, the same as 0,0,0,0; extents of
        // 0,0,24,0 make the window decorated.
        const bool decorated =
            std::any_of(extents.begin(), extents.end(), [](std::uint32_t side) { return side > 0; });
        infos.push_back({*pid,
                         layer,
                         {double(origin->dst_x), double(origin->dst_y), double(geometry->width),
                          double(geometry->height)},
                         maximized,
                         decorated});
    }
    return isFrontmostAppFullScreen(infos, monitorBounds(x_), frontmostPID);
}

} // namespace quillory::x11

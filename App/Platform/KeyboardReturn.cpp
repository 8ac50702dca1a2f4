// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyboardReturn.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillory {

namespace {

// Moves the X input focus back from one of our windows to the one that had it. remember() must run
// before our window takes the focus, and giveBack() while ours is still mapped and focused; the
// noted window in previous_ links the two. Each helper waits for the X server's reply and treats a
// missing one as "no window", so a window that has vanished leads to the next fallback. Replies
// are allocated with malloc, hence the deleter.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t* connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

bool isViewable(xcb_connection_t* c, xcb_window_t window) {
    // 0 and 1 are special focus values, not windows whose attributes could be asked for.
    if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT) {
        return false;
    }
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The window manager's active window, when it publishes one.
xcb_window_t activeWindow(xcb_connection_t* c) {
    static constexpr char kName[] = "_NET_ACTIVE_WINDOW";
    // The 1 asks for the atom only if it already exists, so no window manager support gives
    // XCB_ATOM_NONE.
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(kName), kName), nullptr));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!atom || atom->atom == XCB_ATOM_NONE || screen == nullptr) {
        return XCB_WINDOW_NONE;
    }
    Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // One 32-bit window id takes 4 bytes; an absent property has format 0 and stops here.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4) {
        return XCB_WINDOW_NONE;
    }
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
}

} // namespace

std::uint32_t KeyboardReturn::focusWindow() {
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return XCB_WINDOW_NONE;
    }
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return focus ? focus->focus : xcb_window_t{XCB_WINDOW_NONE};
}

void KeyboardReturn::remember(std::uint32_t own) {
    const std::uint32_t focus = focusWindow();
    // When ours already holds the focus, the window noted earlier is kept.
    if (focus != own && focus != XCB_WINDOW_NONE) {
        previous_ = focus;
    }
}

bool KeyboardReturn::giveBack(std::uint32_t own) {
    const std::uint32_t previous = previous_;
    // Cleared before any early return, so a stale window can't be used by a later call.
    previous_ = XCB_WINDOW_NONE;
    xcb_connection_t* c = connection();
    if (c == nullptr || own == XCB_WINDOW_NONE || focusWindow() != own) {
        return false;
    }
    xcb_window_t target = XCB_INPUT_FOCUS_POINTER_ROOT;
    if (isViewable(c, previous)) {
        target = previous;
    } else if (const xcb_window_t active = activeWindow(c); active != own && isViewable(c, active)) {
        target = active;
    }
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, target, XCB_CURRENT_TIME);
    // xcb queues requests; without the flush the focus change could wait.
    xcb_flush(c);
    return true;
}

} // namespace quillory

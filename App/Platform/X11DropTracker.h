// SPDX-License-Identifier: GPL-3.0-or-later
// What Qt keeps to itself of an XDND drop on one of our windows: the source's window and the drop's time stamp
// travel only in XDND's client messages, which Qt does not pass on. A native event filter on the application's
// xcb connection notes them as the XdndDrop arrives and forgets them at the next XdndEnter or XdndLeave; Qt
// handles the drag itself. Inside the drop event, whoever acts on the drop takes them, once, and asks the
// source for more (its data, a direct save) on the drop's own time stamp.
#pragma once

#include "XcbBasics.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

namespace quillory {

class X11DropTracker final : private QAbstractNativeEventFilter {
public:
    struct Drop {
        xcb_window_t source = XCB_NONE;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
    };

    // Needs the GUI application on the xcb platform (see hasX11Connection()); without it nothing is noted.
    X11DropTracker();
    ~X11DropTracker() override;
    X11DropTracker(const X11DropTracker&) = delete;
    X11DropTracker& operator=(const X11DropTracker&) = delete;

    // Qt's connection; null off the xcb platform.
    [[nodiscard]] xcb_connection_t* connection() const { return connection_; }
    [[nodiscard]] xcb_atom_t xdndSelection() const { return xdndSelection_; }

    // The source of the drop being delivered, left in place; XCB_NONE when no drop is noted.
    [[nodiscard]] xcb_window_t dropSource() const { return drop_.source; }
    // The drop being delivered, taken: until the next XdndDrop there is none.
    [[nodiscard]] Drop takeDrop();

    // The owner of XdndSelection now; XCB_NONE without one.
    [[nodiscard]] xcb_window_t selectionOwner() const;
    // Whether a drop noted from `source` belongs to the drag still under way: its source owns the drag
    // selection until the drop is finished.
    [[nodiscard]] bool isUnderWay(xcb_window_t source) const;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t xdndEnter_ = XCB_NONE;
    xcb_atom_t xdndLeave_ = XCB_NONE;
    xcb_atom_t xdndDrop_ = XCB_NONE;
    xcb_atom_t xdndSelection_ = XCB_NONE;
    Drop drop_;
};

} // namespace quillory

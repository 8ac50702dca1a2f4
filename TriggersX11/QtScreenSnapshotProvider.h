// SPDX-License-Identifier: GPL-3.0-or-later
// Screen snapshots from QScreen, in the y-up global space, with a virtual notch on every screen that has no
// screen above it. With an X connection, each screen's usable area comes from the docks' struts on that
// monitor (Qt's available geometry is cut by the one desktop-wide work area); without one, or when no dock
// reserves space, from Qt. Rebuilt once after a burst of changes, then the change handler runs.
#pragma once

#include "ScreenSnapshotProvider.h"
#include "X11Connection.h"
#include "X11WorkAreas.h"

#include <QObject>
#include <QTimer>

#include <optional>

class QScreen;

namespace quillory::x11 {

class QtScreenSnapshotProvider final : public QObject, public ScreenSnapshotProvider, private X11Listener {
public:
    // Needs a QGuiApplication. `connection` may be null; it must outlive the provider.
    explicit QtScreenSnapshotProvider(X11Connection* connection);
    ~QtScreenSnapshotProvider() override;

    [[nodiscard]] std::vector<ScreenSnapshot> snapshots() const override { return snapshots_; }
    [[nodiscard]] YUpSpace space() const override { return space_; }
    [[nodiscard]] Point pointerLocation() const override;
    // Over no X11 window, on an X display that sees the pointer only over its own windows, nothing.
    [[nodiscard]] std::optional<Point> knownPointerLocation() const override;
    // The X display is XWayland on a Wayland desktop: it sees the pointer only while it is over an X11
    // window, and keeps the last position it saw while it is elsewhere.
    void setPointerSeenOnlyOverWindows(bool onlyOverWindows) { pointerSeenOnlyOverWindows_ = onlyOverWindows; }
    void setChangeHandler(std::function<void()> handler) override { onChange_ = std::move(handler); }

    // A root-window position in X pixels, in the y-up space (screens may be scaled).
    [[nodiscard]] Point fromNative(int rootX, int rootY) const;
    // Rebuilds now (normally done on the next event-loop turn after a change).
    void rebuild();

private:
    void handleEvent(const xcb_generic_event_t& event) override;
    void watchScreen(QScreen* screen);
    void scheduleRebuild() { rebuildTimer_.start(); }

    X11Connection* x_;
    std::optional<X11WorkAreas> workAreas_;
    QTimer rebuildTimer_;
    std::vector<ScreenSnapshot> snapshots_;
    YUpSpace space_;
    std::function<void()> onChange_;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
    xcb_atom_t workArea_ = XCB_ATOM_NONE;
    xcb_atom_t strutPartial_ = XCB_ATOM_NONE;
    xcb_atom_t strut_ = XCB_ATOM_NONE;
    bool pointerSeenOnlyOverWindows_ = false;
};

} // namespace quillory::x11

// SPDX-License-Identifier: GPL-3.0-or-later
// Full-screen detection from the window manager's published state (EWMH): the active window in the
// full-screen state counts at once; otherwise the window-list rule runs over the stacking list, with each
// window's process (`_NET_WM_PID`, else the X-Resource extension), its layer (normal windows only; desktops,
// docks and keep-above windows are not), whether it is maximised, whether the window manager frames it, and
// its bounds, against the RandR monitors. Without a window manager there is no active window, so nothing is
// full screen. Everything is in X pixels.
#pragma once

#include "FullScreenPresentationDetector.h"
#include "X11Connection.h"

#include <optional>

namespace quillory::x11 {

class X11FullScreenDetector final : public FullScreenPresentationDetector {
public:
    // `connection` must outlive the detector.
    explicit X11FullScreenDetector(X11Connection& connection) : x_(connection) {}

    [[nodiscard]] bool isPresentingFullScreen() override;

    // The monitors' bounds in X pixels (RandR monitors, else the root window).
    [[nodiscard]] static std::vector<Rect> monitorBounds(X11Connection& connection);

private:
    [[nodiscard]] std::optional<std::int32_t> processOf(xcb_window_t window);

    X11Connection& x_;
};

} // namespace quillory::x11

// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a full-screen presentation (a slide show, a game, a video) is in front, so that a drag inside it
// leaves the island alone. The platform answers from the window manager's full-screen state and, failing
// that, from the window list: the frontmost application counts as full screen when one of its normal windows
// covers a whole screen, within 1 pixel, without being maximised or decorated. A maximised window covers a
// whole screen wherever no panel reserves an edge (a second monitor, a tiling window manager), and a window
// with a title bar is an ordinary window however large: neither is a presentation.
#pragma once

#include "Geometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillory {

// One on-screen window. Window and screen bounds share one coordinate space (the window system's own), so
// they are compared directly.
struct OnScreenWindowInfo {
    std::int32_t ownerPID = 0;
    int layer = 0; // 0 for normal windows; panels, docks, menus, desktops and keep-above windows have others
    Rect bounds;
    bool maximized = false; // maximised both ways by the window manager
    bool decorated = false; // the window manager draws a frame (title bar, borders) around it

    bool operator==(const OnScreenWindowInfo&) const = default;
};

class FullScreenPresentationDetector {
public:
    virtual ~FullScreenPresentationDetector() = default;

    // Read fresh on every call (once per drag, main thread); anything it cannot find counts as "not full
    // screen".
    [[nodiscard]] virtual bool isPresentingFullScreen() = 0;

    // The window-list test on given data.
    [[nodiscard]] static bool isFrontmostAppFullScreen(const std::vector<OnScreenWindowInfo>& windows,
                                                       const std::vector<Rect>& displayBounds,
                                                       std::optional<std::int32_t> frontmostPID);
};

} // namespace quillory

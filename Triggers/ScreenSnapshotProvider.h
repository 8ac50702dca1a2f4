// SPDX-License-Identifier: GPL-3.0-or-later
// The current screens as snapshots in the y-up global space, the pointer in that space, and one call after
// the configuration changed. The island controller rebuilds its zones from here.
#pragma once

#include "Geometry.h"
#include "ScreenSnapshot.h"

#include <functional>
#include <optional>
#include <vector>

namespace quillory {

class ScreenSnapshotProvider {
public:
    virtual ~ScreenSnapshotProvider() = default;

    // Every screen in the system's order (the primary first), virtual notches included.
    [[nodiscard]] virtual std::vector<ScreenSnapshot> snapshots() const = 0;
    // The conversion between the y-up space and Qt's logical coordinates for the current configuration.
    [[nodiscard]] virtual YUpSpace space() const = 0;
    // The pointer's current position.
    [[nodiscard]] virtual Point pointerLocation() const = 0;
    // The pointer's position where it is really known, else nothing. On XWayland without a desktop that
    // reports the pointer, X sees it only over X11 windows: elsewhere `pointerLocation()` is where X last saw
    // it, which may be far from where it is.
    [[nodiscard]] virtual std::optional<Point> knownPointerLocation() const { return pointerLocation(); }
    // Called on the main thread once after screens, their geometry or their usable areas changed; a burst of
    // changes gives one call.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

// Screens given by hand: no display at all, or tests.
class FixedScreenSnapshotProvider final : public ScreenSnapshotProvider {
public:
    [[nodiscard]] std::vector<ScreenSnapshot> snapshots() const override { return screens_; }
    [[nodiscard]] YUpSpace space() const override { return space_; }
    [[nodiscard]] Point pointerLocation() const override { return pointer_; }
    [[nodiscard]] std::optional<Point> knownPointerLocation() const override {
        return pointerKnown_ ? std::optional<Point>(pointer_) : std::nullopt;
    }
    void setChangeHandler(std::function<void()> handler) override { onChange_ = std::move(handler); }

    // Replaces the screens and reports the change (synchronously).
    void setScreens(std::vector<ScreenSnapshot> screens, YUpSpace space = {});
    void setPointerLocation(Point p) { pointer_ = p; }
    // False: the pointer is somewhere the display does not see (its location is the last one seen).
    void setPointerKnown(bool known) { pointerKnown_ = known; }

private:
    std::vector<ScreenSnapshot> screens_;
    YUpSpace space_;
    Point pointer_;
    bool pointerKnown_ = true;
    std::function<void()> onChange_;
};

} // namespace quillory

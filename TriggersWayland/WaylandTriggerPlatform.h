// SPDX-License-Identifier: GPL-3.0-or-later
// The drag triggers on a Wayland session of KWin or a wlroots compositor (sway and its kin): the X11 platform
// of the island's XWayland display, joined by the Wayland drag sensor. Both compositors take the X11 drag
// selection at the start of every Wayland drag they bridge, which the X11 watcher sees; that is when the
// sensor maps its strips and, on KWin, a KWin script follows the pointer for the drag's first moments (for a
// wiggle). Drags come from both (a DragWatcherGroup of the X11 watcher and the sensor's), and while the sensor
// follows a drag its positions are the pointer's. The strips sit on the overlay layer (sway 1.7 brings no drag to
// the top layer's), above full-screen windows too: only X11 full-screen windows keep the triggers silent here.
#pragma once

#include "KWinPointerReporter.h"
#include "ReportedPointerScreens.h"
#include "TriggerPlatform.h"
#include "WaylandDragSensor.h"
#include "WaylandSensorDragWatcher.h"

#include <memory>

namespace quillory::wayland {

// A Wayland display is named and the session is not GNOME's (whose shell extension reports its drags).
[[nodiscard]] bool isWaylandSensorSession();
// XDG_CURRENT_DESKTOP names KDE (whose compositor is KWin).
[[nodiscard]] bool isKWinSession();

class WaylandTriggerPlatform final : public TriggerPlatform {
public:
    // `base`: the X11 platform; `mapper`: from the compositor's logical pixels to the y-up space.
    // `pointer`: KWin's pointer during a drag's first moments, none elsewhere.
    WaylandTriggerPlatform(std::unique_ptr<TriggerPlatform> base, SensorPointMapper mapper,
                           WaylandDragSensor::Launcher launcher,
                           std::unique_ptr<KWinPointerReporter> pointer = nullptr);
    ~WaylandTriggerPlatform() override;

    [[nodiscard]] std::string_view name() const override { return "wayland-sensor"; }
    [[nodiscard]] std::unique_ptr<GlobalDragWatcher> makeDragWatcher(ShakeSensitivity sensitivity) override;
    [[nodiscard]] HotKeyRegistry& hotKeys() override { return base_->hotKeys(); }
    [[nodiscard]] FullScreenPresentationDetector& fullScreenDetector() override {
        return base_->fullScreenDetector();
    }
    [[nodiscard]] ScreenSnapshotProvider& screens() override { return screens_; }
    // The sensor covers the island while a drag is under way: these compositors bridge no Wayland drag into
    // the island's override-redirect X11 window.
    void setIslandFrame(std::optional<Rect> frame) override;
    void setDragRelay(std::function<void(const RelayedDrag&)> relay) override { relay_ = std::move(relay); }

    [[nodiscard]] WaylandDragSensor& sensor() { return sensor_; }
    [[nodiscard]] KWinPointerReporter* pointer() { return pointer_.get(); }

private:
    std::unique_ptr<TriggerPlatform> base_;
    SensorPointMapper mapper_;
    WaylandDragSensor sensor_;
    std::unique_ptr<KWinPointerReporter> pointer_;
    ReportedPointerScreens screens_;
    std::function<void(const RelayedDrag&)> relay_;
};

} // namespace quillory::wayland

// SPDX-License-Identifier: GPL-3.0-or-later
// The drag triggers' window-system services behind one seam: the drag watcher, the global hot keys, the
// full-screen detector and the screens. The X11 implementation lives in its own library; the null one here
// stands in where there is no X11 display (Wayland-only sessions, tests): it sees no drags, its hot keys
// never fire, nothing is ever full screen, and its screens are whatever it is given.
#pragma once

#include "QuilloryPreferences.h"
#include "FullScreenPresentationDetector.h"
#include "GlobalDragWatcher.h"
#include "GlobalHotKey.h"
#include "ScreenSnapshotProvider.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// A drag over the island that the window system does not bring to the island's window itself, caught by the
// platform above it instead: it moved (to `point`, y-up space), left, or was dropped with `uris`.
struct RelayedDrag {
    enum class Kind { moved, left, dropped };
    Kind kind;
    Point point;
    std::vector<std::string> uris;
};

class TriggerPlatform {
public:
    virtual ~TriggerPlatform() = default;

    [[nodiscard]] virtual std::string_view name() const = 0; // "x11", "gnome-shell", "kde", "wayland-sensor" or "null"
    // The consumer makes one and keeps it for the life of the process.
    [[nodiscard]] virtual std::unique_ptr<GlobalDragWatcher>
    makeDragWatcher(ShakeSensitivity sensitivity) = 0;
    [[nodiscard]] virtual HotKeyRegistry& hotKeys() = 0;
    [[nodiscard]] virtual FullScreenPresentationDetector& fullScreenDetector() = 0;
    [[nodiscard]] virtual ScreenSnapshotProvider& screens() = 0;

    // Where the island is shown (y-up space), or none while it is hidden, and who takes the drags the platform
    // catches over it. Platforms whose window system brings every drag to the island ignore both.
    virtual void setIslandFrame(std::optional<Rect> frame) { (void)frame; }
    virtual void setDragRelay(std::function<void(const RelayedDrag&)> relay) { (void)relay; }
};

// A watcher that sees no drags by itself; tests drive it through the simulate calls.
class NullDragWatcher final : public GlobalDragWatcher {
public:
    using GlobalDragWatcher::GlobalDragWatcher;

    [[nodiscard]] bool isRunning() const override { return running_; }
    void start() override;
    void stop() override { running_ = false; }

    // A sample as the platform would report it (only while running). `changeCount` counts drag selections.
    void simulateDragged(Point p, double time, std::uint64_t changeCount, bool carriesFiles,
                         bool ownSource = false);
    void simulateMouseUp(Point p, std::uint64_t changeCount);
    // A press of a pointer button, and the release of the last one.
    void simulateButtonPressed(Point p);
    void simulateButtonsReleased(Point p);

private:
    bool running_ = false;
    std::uint64_t changeCount_ = 0;
};

// Takes every combination; presses and losses come only from the simulate calls. `setRefusing(true)` makes
// grabs fail.
class NullHotKeyGrabber final : public HotKeyGrabber {
public:
    void setPressHandler(std::function<void(std::uint32_t)> handler) override {
        onPress_ = std::move(handler);
    }
    void setLossHandler(std::function<void(std::uint32_t)> handler) override { onLoss_ = std::move(handler); }
    bool grab(std::uint32_t id, const HotKeyCombination& combination) override;
    void ungrab(std::uint32_t id) override;

    void setRefusing(bool refusing) { refusing_ = refusing; }
    // Presses every grabbed combination equal to `combination`.
    void simulatePress(const HotKeyCombination& combination);
    // Another program takes every grabbed combination equal to `combination`.
    void simulateLoss(const HotKeyCombination& combination);

private:
    std::function<void(std::uint32_t)> onPress_;
    std::function<void(std::uint32_t)> onLoss_;
    std::map<std::uint32_t, HotKeyCombination> grabbed_;
    bool refusing_ = false;
};

class NullFullScreenDetector final : public FullScreenPresentationDetector {
public:
    [[nodiscard]] bool isPresentingFullScreen() override { return false; }
};

class NullTriggerPlatform final : public TriggerPlatform {
public:
    // Without `screens`, the screens are a FixedScreenSnapshotProvider that starts empty.
    explicit NullTriggerPlatform(std::unique_ptr<ScreenSnapshotProvider> screens = nullptr);

    [[nodiscard]] std::string_view name() const override { return "null"; }
    [[nodiscard]] std::unique_ptr<GlobalDragWatcher> makeDragWatcher(ShakeSensitivity sensitivity) override;
    [[nodiscard]] HotKeyRegistry& hotKeys() override { return hotKeys_; }
    [[nodiscard]] FullScreenPresentationDetector& fullScreenDetector() override { return fullScreen_; }
    [[nodiscard]] ScreenSnapshotProvider& screens() override { return *screens_; }

    [[nodiscard]] NullHotKeyGrabber& hotKeyGrabber() {
        return static_cast<NullHotKeyGrabber&>(hotKeys_.grabber());
    }

private:
    HotKeyRegistry hotKeys_;
    NullFullScreenDetector fullScreen_;
    std::unique_ptr<ScreenSnapshotProvider> screens_;
};

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The drag triggers on a KDE Plasma session on Wayland: the X11 platform of the island's XWayland display,
// with the hot key bound through KGlobalAccel (KWin's), which hears it whatever window has the focus. The
// drags, the screens and the full-screen state are the base platform's.
#pragma once

#include "KGlobalAccelHotKeyGrabber.h"
#include "TriggerPlatform.h"

#include <memory>

namespace quillory::kde {

// XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP name a KDE session on Wayland.
[[nodiscard]] bool isKdeWaylandSession();

class KdeTriggerPlatform final : public TriggerPlatform {
public:
    // `base`: the X11 platform (or one that wraps it).
    KdeTriggerPlatform(std::unique_ptr<TriggerPlatform> base, QDBusConnection bus,
                       const QString& componentName = QString::fromLatin1(KGlobalAccelHotKeyGrabber::kComponent));

    [[nodiscard]] std::string_view name() const override { return "kde"; }
    [[nodiscard]] std::unique_ptr<GlobalDragWatcher> makeDragWatcher(ShakeSensitivity sensitivity) override {
        return base_->makeDragWatcher(sensitivity);
    }
    [[nodiscard]] HotKeyRegistry& hotKeys() override { return hotKeys_; }
    [[nodiscard]] FullScreenPresentationDetector& fullScreenDetector() override {
        return base_->fullScreenDetector();
    }
    [[nodiscard]] ScreenSnapshotProvider& screens() override { return base_->screens(); }
    void setIslandFrame(std::optional<Rect> frame) override { base_->setIslandFrame(frame); }
    void setDragRelay(std::function<void(const RelayedDrag&)> relay) override {
        base_->setDragRelay(std::move(relay));
    }

    [[nodiscard]] TriggerPlatform& base() { return *base_; }
    [[nodiscard]] KGlobalAccelHotKeyGrabber& grabber() { return *grabber_; }

private:
    std::unique_ptr<TriggerPlatform> base_;
    KGlobalAccelHotKeyGrabber* grabber_; // owned by hotKeys_
    HotKeyRegistry hotKeys_;
};

} // namespace quillory::kde

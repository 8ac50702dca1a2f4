// SPDX-License-Identifier: GPL-3.0-or-later
// The drag triggers on a GNOME Wayland session: the X11 platform of the island's XWayland display, joined by
// what the GNOME Shell extension reports over the session bus. Drags come from both (a DragWatcherGroup of
// the X11 watcher and the shell's), the hot key is also bound in the shell, and the pointer and the
// full-screen state come from the shell where the X display cannot know them: the X display sees the pointer
// only over X11 windows, and knows nothing of Wayland windows. Without the extension (not installed, turned
// off, an unsupported shell) nothing is reported and everything works as on the X11 platform alone.
#pragma once

#include "GnomeShellDragWatcher.h"
#include "GnomeShellHotKeyGrabber.h"
#include "GnomeShellSensorService.h"
#include "ReportedPointerScreens.h"
#include "TriggerPlatform.h"

#include <memory>
#include <optional>

namespace quillory::gnome {

// XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP name a GNOME session on Wayland.
[[nodiscard]] bool isGnomeWaylandSession();

class GnomeShellTriggerPlatform final : public TriggerPlatform {
public:
    // `base`: the X11 platform; `mapper`: from the shell's logical pixels to the y-up space.
    GnomeShellTriggerPlatform(std::unique_ptr<TriggerPlatform> base, QDBusConnection bus,
                              ShellPointMapper mapper,
                              const QString& busName = GnomeShellSensorService::kBusName);
    ~GnomeShellTriggerPlatform() override;

    [[nodiscard]] std::string_view name() const override { return "gnome-shell"; }
    [[nodiscard]] std::unique_ptr<GlobalDragWatcher> makeDragWatcher(ShakeSensitivity sensitivity) override;
    [[nodiscard]] HotKeyRegistry& hotKeys() override { return hotKeys_; }
    [[nodiscard]] FullScreenPresentationDetector& fullScreenDetector() override { return fullScreen_; }
    [[nodiscard]] ScreenSnapshotProvider& screens() override { return screens_; }

    [[nodiscard]] GnomeShellSensorService& service() { return service_; }
    [[nodiscard]] TriggerPlatform& base() { return *base_; }

private:
    // Full screen by the X display, or by the shell for the monitor of a drag it reports.
    class FullScreen final : public FullScreenPresentationDetector {
    public:
        explicit FullScreen(FullScreenPresentationDetector& base) : base_(base) {}
        [[nodiscard]] bool isPresentingFullScreen() override {
            return shellDragOverFullScreen_ || base_.isPresentingFullScreen();
        }
        bool shellDragOverFullScreen_ = false;

    private:
        FullScreenPresentationDetector& base_;
    };

    std::unique_ptr<TriggerPlatform> base_;
    ShellPointMapper mapper_;
    GnomeShellSensorService service_;
    ReportedPointerScreens screens_; // the shell's pointer where the X display can't see it
    FullScreen fullScreen_;
    GnomeShellHotKeyGrabber* grabber_; // owned by hotKeys_
    HotKeyRegistry hotKeys_;
};

} // namespace quillory::gnome

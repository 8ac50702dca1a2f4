// SPDX-License-Identifier: GPL-3.0-or-later
// The drag triggers on an X11 display (XWayland included): one X connection of our own shared by the drag
// watcher, the hot keys, the full-screen detector and the dock struts, read on the main thread.
#pragma once

#include "QtScreenSnapshotProvider.h"
#include "TriggerPlatform.h"
#include "X11Connection.h"
#include "X11FullScreenDetector.h"

#include <memory>

namespace quillory::x11 {

class X11TriggerPlatform final : public TriggerPlatform {
public:
    // Needs a QGuiApplication on the xcb platform. Null when the display cannot be reached.
    [[nodiscard]] static std::unique_ptr<X11TriggerPlatform> connect();
    ~X11TriggerPlatform() override;

    [[nodiscard]] std::string_view name() const override { return "x11"; }
    // The watcher uses this platform's connection: the platform must outlive it.
    [[nodiscard]] std::unique_ptr<GlobalDragWatcher> makeDragWatcher(ShakeSensitivity sensitivity) override;
    [[nodiscard]] HotKeyRegistry& hotKeys() override { return *hotKeys_; }
    [[nodiscard]] FullScreenPresentationDetector& fullScreenDetector() override { return *fullScreen_; }
    [[nodiscard]] ScreenSnapshotProvider& screens() override { return *screens_; }
    // A root-window position in X pixels, in the y-up space.
    [[nodiscard]] Point fromNative(int rootX, int rootY) const { return screens_->fromNative(rootX, rootY); }

private:
    explicit X11TriggerPlatform(std::unique_ptr<X11Connection> connection);

    std::unique_ptr<X11Connection> connection_;
    std::unique_ptr<QtScreenSnapshotProvider> screens_;
    std::unique_ptr<HotKeyRegistry> hotKeys_;
    std::unique_ptr<X11FullScreenDetector> fullScreen_;
};

} // namespace quillory::x11

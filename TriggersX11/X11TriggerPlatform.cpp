// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11TriggerPlatform.h"

#include "X11DragWatcher.h"
#include "X11HotKeyGrabber.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

namespace quillory::x11 {

// Sets up the X11 side of the triggers on one shared connection: screens, hot keys and full-screen
// detection are built with the platform, drag watchers on request. Without a valid connection
// connect returns null, so the constructor can rely on one.
std::unique_ptr<X11TriggerPlatform> X11TriggerPlatform::connect() {
    auto connection = std::make_unique<X11Connection>();
    if (!connection->isValid()) {
        return nullptr;
    }
    return std::unique_ptr<X11TriggerPlatform>(new X11TriggerPlatform(std::move(connection)));
}

X11TriggerPlatform::X11TriggerPlatform(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)),
      screens_(std::make_unique<QtScreenSnapshotProvider>(connection_.get())),
      hotKeys_(std::make_unique<HotKeyRegistry>(std::make_unique<X11HotKeyGrabber>(*connection_))),
      fullScreen_(std::make_unique<X11FullScreenDetector>(*connection_)) {
    // The display of a Wayland session is XWayland.
    screens_->setPointerSeenOnlyOverWindows(
        qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

X11TriggerPlatform::~X11TriggerPlatform() = default;

std::unique_ptr<GlobalDragWatcher> X11TriggerPlatform::makeDragWatcher(ShakeSensitivity sensitivity) {
    // Our own drags start from Qt's connection: its windows are ours.
    OwnWindowFilter own;
    // Null without a Qt application or when Qt does not run on X11; the filter then stays empty.
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        own.addConnection(x11->connection());
    }
    // The watcher keeps this plain pointer and the connection, both owned by the platform, so it
    // must be destroyed before the platform.
    QtScreenSnapshotProvider* screens = screens_.get();
    return std::make_unique<X11DragWatcher>(
        *connection_, sensitivity, [screens](int x, int y) { return screens->fromNative(x, y); }, own);
}

} // namespace quillory::x11

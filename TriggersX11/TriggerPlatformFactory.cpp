// SPDX-License-Identifier: GPL-3.0-or-later
#include "TriggerPlatformFactory.h"

#include "GnomeShellTriggerPlatform.h"
#include "KdeTriggerPlatform.h"
#include "QtScreenSnapshotProvider.h"
#include "WaylandTriggerPlatform.h"
#include "X11TriggerPlatform.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <QtGlobal>

#include <cmath>

namespace quillory {
namespace {

// sway hands its seat to XWayland only once an X11 window has had the focus, and only then announces Wayland
// drags on its X11 side (the drag sensor's cue). A window of ours, one pixel, floating (a utility window),
// that sway maps and focuses for a moment at start is that X11 window; the focus then goes back where it was.
void introduceXWaylandToSway() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    const xcb_setup_t* setup = c != nullptr ? xcb_get_setup(c) : nullptr;
    if (setup == nullptr) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const xcb_window_t window = xcb_generate_id(c);
    // A background: XWayland gives a window a surface only once it has drawn something.
    const std::uint32_t background = screen->black_pixel;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &background);
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    };
    const xcb_atom_t utility = atom("_NET_WM_WINDOW_TYPE_UTILITY");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &utility);
    const char title[] = "Quillory";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1,
                        title);
    xcb_map_window(c, window);
    xcb_flush(c);
    QTimer::singleShot(std::chrono::milliseconds(1500), qGuiApp, [c, window] {
        xcb_destroy_window(c, window);
        xcb_flush(c);
    });
}

} // namespace

std::unique_ptr<TriggerPlatform> makeTriggerPlatform(PlatformChoice choice) {
    const bool forcedNull = choice == PlatformChoice::null;
    const QString qtPlatform = qGuiApp ? QGuiApplication::platformName() : QString();
    if (!forcedNull && qtPlatform == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (auto platform = x11::X11TriggerPlatform::connect()) {
            // The session is asked first: without a bus address, connecting could start a bus of its own.
            if (gnome::isGnomeWaylandSession() && QDBusConnection::sessionBus().isConnected()) {
                // The shell's logical pixels are XWayland's root pixels while mutter lays XWayland's
                // outputs out as its monitors (checked at scale 1); fromNative applies Qt's own scaling.
                const x11::X11TriggerPlatform* x11 = platform.get();
                auto mapper = [x11](QPointF p) {
                    return x11->fromNative(int(std::lround(p.x())), int(std::lround(p.y())));
                };
                return std::make_unique<gnome::GnomeShellTriggerPlatform>(
                    std::move(platform), QDBusConnection::sessionBus(), mapper);
            }
            if (wayland::isWaylandSensorSession()) {
                // As on GNOME: XWayland's root pixels are the compositor's logical pixels at scale 1.
                const x11::X11TriggerPlatform* x11 = platform.get();
                auto mapper = [x11](QPointF p) {
                    return x11->fromNative(int(std::lround(p.x())), int(std::lround(p.y())));
                };
                std::unique_ptr<TriggerPlatform> base = std::move(platform);
                // On KWin, a script of ours follows the pointer for a drag's first moments (the wiggle), and
                // the hot key is bound through KGlobalAccel: the sensor on top of the KDE hot key on top of X11.
                std::unique_ptr<wayland::KWinPointerReporter> pointer;
                if (wayland::isKWinSession() && QDBusConnection::sessionBus().isConnected()) {
                    pointer = std::make_unique<wayland::KWinPointerReporter>(
                        QDBusConnection::sessionBus(),
                        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString() +
                            "/quillory");
                }
                if (kde::isKdeWaylandSession() && QDBusConnection::sessionBus().isConnected()) {
                    base = std::make_unique<kde::KdeTriggerPlatform>(std::move(base), QDBusConnection::sessionBus());
                }
                if (!qEnvironmentVariableIsEmpty("SWAYSOCK")) {
                    introduceXWaylandToSway();
                }
                return std::make_unique<wayland::WaylandTriggerPlatform>(
                    std::move(base), mapper,
                    wayland::WaylandDragSensor::programLauncher(wayland::WaylandDragSensor::installedProgram()),
                    std::move(pointer));
            }
            if (kde::isKdeWaylandSession() && QDBusConnection::sessionBus().isConnected()) {
                return std::make_unique<kde::KdeTriggerPlatform>(std::move(platform),
                                                                 QDBusConnection::sessionBus());
            }
            return platform;
        }
        qWarning("quillory: the X display cannot be reached; drag triggers and the hot key are off");
    }
    if (!forcedNull && qGuiApp && qtPlatform != QLatin1String("offscreen") &&
        qtPlatform != QLatin1String("minimal")) {
        return std::make_unique<NullTriggerPlatform>(
            std::make_unique<x11::QtScreenSnapshotProvider>(nullptr));
    }
    return std::make_unique<NullTriggerPlatform>();
}

} // namespace quillory

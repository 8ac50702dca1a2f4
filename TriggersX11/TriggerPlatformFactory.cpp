// SPDX-License-Identifier: GPL-3.0-or-later
#include "TriggerPlatformFactory.h"

#include "GnomeShellTriggerPlatform.h"
#include "KdeTriggerPlatform.h"
#include "QtScreenSnapshotProvider.h"
#include "X11TriggerPlatform.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QtGlobal>

#include <cmath>

namespace quillory {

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

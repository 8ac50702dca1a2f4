// SPDX-License-Identifier: GPL-3.0-or-later
#include "TriggerPlatformFactory.h"

#include "QtScreenSnapshotProvider.h"
#include "X11TriggerPlatform.h"

#include <QGuiApplication>
#include <QtGlobal>

namespace quillory {

// Chooses the X11 platform when Qt runs on xcb, DISPLAY is set and the connection succeeds. A
// failed connection only warns and falls through, so the caller still gets a null platform instead
// of an empty pointer.
std::unique_ptr<TriggerPlatform> makeTriggerPlatform(PlatformChoice choice) {
    const bool forcedNull = choice == PlatformChoice::null;
    const QString qtPlatform = qGuiApp ? QGuiApplication::platformName() : QString();
    if (!forcedNull && qtPlatform == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (auto platform = x11::X11TriggerPlatform::connect()) {
            return platform;
        }
        qWarning("quillory: the X display cannot be reached; drag triggers and the hot key are off");
    }
    // Other windowing systems, and xcb after a failure, keep Qt's screen snapshots; a forced null
    // choice or a headless Qt platform does not.
    if (!forcedNull && qGuiApp && qtPlatform != QLatin1String("offscreen") &&
        qtPlatform != QLatin1String("minimal")) {
        return std::make_unique<NullTriggerPlatform>(
            std::make_unique<x11::QtScreenSnapshotProvider>(nullptr));
    }
    return std::make_unique<NullTriggerPlatform>();
}

} // namespace quillory

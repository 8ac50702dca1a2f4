// SPDX-License-Identifier: GPL-3.0-or-later
#include "KdeTriggerPlatform.h"

#include <QtGlobal>

namespace quillory::kde {

bool isKdeWaylandSession() {
    if (qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland")) {
        return false;
    }
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return desktops.contains(QLatin1String("KDE"), Qt::CaseInsensitive);
}

KdeTriggerPlatform::KdeTriggerPlatform(std::unique_ptr<TriggerPlatform> base, QDBusConnection bus,
                                       const QString& componentName)
    : base_(std::move(base)),
      // The base's registry is left unused: its grabber now reports to this one.
      grabber_(new KGlobalAccelHotKeyGrabber(base_->hotKeys().grabber(), std::move(bus), componentName)),
      hotKeys_(std::unique_ptr<HotKeyGrabber>(grabber_)) {}

} // namespace quillory::kde

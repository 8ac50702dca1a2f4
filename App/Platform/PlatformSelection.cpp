// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlatformSelection.h"

#include <QGuiApplication>

namespace quillory {

// Tests qGuiApp first, so a call before the GUI application exists answers false instead of
// reaching for its connection.
bool hasX11Connection() {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr && x11->connection() != nullptr;
}

} // namespace quillory

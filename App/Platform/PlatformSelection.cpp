// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlatformSelection.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace quillory {

bool nullPlatformForced() {
    const char* value = std::getenv("QUILLORY_PLATFORM");
    return value != nullptr && std::strcmp(value, "null") == 0;
}

bool hasX11Connection() {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr && x11->connection() != nullptr;
}

} // namespace quillory

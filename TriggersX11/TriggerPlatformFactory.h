// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PlatformChoice.h"
#include "TriggerPlatform.h"

#include <memory>

namespace quillory {

// The trigger platform for this process, chosen once at start-up on the main thread, after the
// QGuiApplication exists: the null one on the null platform, when Qt does not run on X11 (Wayland,
// offscreen) or when the X display cannot be reached; on a GNOME Wayland session with a session bus, the X11
// one joined by the GNOME Shell extension's reports; on another Wayland session (KWin, wlroots compositors),
// the X11 one joined by the Wayland drag sensor, on KDE with its hot key bound through KGlobalAccel between
// the two; the X11 one otherwise. Off the null platform the null
// one still reports Qt's screens when there are real ones, so the island can be shown from the tray icon.
[[nodiscard]] std::unique_ptr<TriggerPlatform> makeTriggerPlatform(PlatformChoice choice);

} // namespace quillory

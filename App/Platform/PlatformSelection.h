// SPDX-License-Identifier: GPL-3.0-or-later
// Which implementation of each desktop service the application gets: the desktop one inside an X11 session,
// the null one when QUILLORY_PLATFORM=null (tests) or when there is no X11 connection to talk to.
#pragma once

namespace quillory {

// True when QUILLORY_PLATFORM is "null".
[[nodiscard]] bool nullPlatformForced();

// True when the GUI application runs on the xcb platform and its connection can be reached.
[[nodiscard]] bool hasX11Connection();

} // namespace quillory

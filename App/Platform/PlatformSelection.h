// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the desktop implementations of the island's services have an X11 connection to talk to; without
// one they fall back to the null ones even when the desktop platform was chosen (PlatformChoice.h).
#pragma once

namespace quillory {

// True when the GUI application runs on the xcb platform and its connection can be reached.
[[nodiscard]] bool hasX11Connection();

} // namespace quillory

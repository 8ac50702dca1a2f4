// SPDX-License-Identifier: GPL-3.0-or-later
// Which implementation the desktop services of a process get: the desktop ones, or the null ones that touch
// nothing outside the process (no sound, no clipboard, no drag triggers, no update check). A program reads
// the choice once where it starts and hands it to every factory that decides by it; test runs ask for the
// null platform with QUILLORY_PLATFORM=null, also for the programs they start. A factory may still fall back
// to its null implementation where the desktop one has nothing to talk to (no X11 connection).
#pragma once

namespace quillory {

enum class PlatformChoice { desktop, null };

// The choice this process was started with: null when QUILLORY_PLATFORM is "null", the desktop otherwise.
// For main() only; everything below it takes the choice as a value.
[[nodiscard]] PlatformChoice platformChoiceFromEnvironment();

} // namespace quillory

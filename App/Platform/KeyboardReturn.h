// SPDX-License-Identifier: GPL-3.0-or-later
// Lending the keyboard to one of our windows that bypass the window manager (the island, the preview) and
// giving it back. Taking the keyboard there moves the X input focus behind the window manager's back: it
// still shows the program the user works in as active, and nothing would ever return the keys to it.
// KeyboardReturn notes the window that held the input focus before ours took it and, when asked, puts the
// focus back there, but only while ours still holds it (a user who has clicked another window since has moved
// on, and that choice stands). Main thread; does nothing off X11.
#pragma once

#include <cstdint>

namespace quillory {

class KeyboardReturn {
public:
    // Notes the window that has the input focus now, unless it is `own` (our window that takes it).
    void remember(std::uint32_t own);
    // When `own` holds the input focus, gives it back to the noted window (or, when that window is gone, to
    // the window manager's active window, else to whatever is under the pointer). Forgets the noted window
    // in any case. Answers whether the focus was moved.
    bool giveBack(std::uint32_t own);

    // The window with the input focus now (0 for none, 1 for the window under the pointer).
    [[nodiscard]] static std::uint32_t focusWindow();

private:
    std::uint32_t previous_ = 0;
};

} // namespace quillory

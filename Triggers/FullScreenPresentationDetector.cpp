// SPDX-License-Identifier: GPL-3.0-or-later
#include "FullScreenPresentationDetector.h"

#include <cmath>

namespace quillory {

// Compares the frontmost process's plain windows with each display and stops at the first that
// covers one; with no known frontmost process the answer is false.
bool FullScreenPresentationDetector::isFrontmostAppFullScreen(const std::vector<OnScreenWindowInfo>& windows,
                                                              const std::vector<Rect>& displayBounds,
                                                              std::optional<std::int32_t> frontmostPID) {
    if (!frontmostPID) {
        return false;
    }
    for (const auto& window : windows) {
        if (window.ownerPID != *frontmostPID || window.layer != 0 || window.maximized || window.decorated) {
            continue;
        }
        // For a display at 0,0 of 1920 by 1080, a window at 0.5,0 of 1919 by 1079 passes, while
        // one whose origin is a full pixel off does not.
        for (const auto& display : displayBounds) {
            // A window larger than the display still counts as long as its origin matches.
            if (std::abs(window.bounds.minX() - display.minX()) < 1 &&
                std::abs(window.bounds.minY() - display.minY()) < 1 &&
                window.bounds.width >= display.width - 1 && window.bounds.height >= display.height - 1) {
                return true;
            }
        }
    }
    return false;
}

} // namespace quillory

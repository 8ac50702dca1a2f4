// SPDX-License-Identifier: GPL-3.0-or-later
// Folding, unfolding and hiding the island, and the timers that do it by themselves: the island goes after a
// drag unless it holds something, folds into its tab after a few idle seconds, and unfolds when the pointer
// or a drag comes back. Three slots hold the pending timers: the dismissal (or the order-out shortly after
// hiding), the fold, and the watch on a pointer that may have left unannounced; a new timer always replaces
// the one in its slot. Owned by the IslandController, whose panel and layout it works on. Main thread only.
#pragma once

#include "Scheduler.h"

#include <chrono>
#include <memory>

namespace quillory {
class AppState;
class ScreenSnapshotProvider;
} // namespace quillory

namespace quillory::island {

class IslandController;

class IslandDismissTimers final {
public:
    using Duration = std::chrono::milliseconds;

    IslandDismissTimers(IslandController& controller, AppState& state, Scheduler& scheduler,
                        ScreenSnapshotProvider& screens);
    IslandDismissTimers(const IslandDismissTimers&) = delete;
    IslandDismissTimers& operator=(const IslandDismissTimers&) = delete;

    // After `delay` the island goes unless it holds something (then it folds later) or is still wanted.
    void scheduleDismiss(Duration delay);
    // Shown with nothing to wait for (the hot key, a menu): it folds, or goes when empty, after the idle
    // delay like an island left after a drag, also when the pointer never comes over it.
    void scheduleIdle();
    // Hides the island; `force` (the hide button, Escape, the hot key) also folds one that holds something.
    void dismiss(bool force);
    void scheduleCollapse();
    void collapse();
    void expand();
    // Drops the pending dismissal (or order-out) and fold: the island is being shown.
    void cancelPending();
    // Takes the hidden panel off the screen now.
    void orderOut();

    // The container's reports: the pointer or a drag entered (true) or left (false) the island; a drag left.
    void pointerInside(bool inside);
    void dragExited();
    // A drag ended: the pointer is compared with the island, which X may not have told it left. (While the
    // pointer is inside, it is compared every 150 ms anyway.)
    void dragEnded();

    [[nodiscard]] bool isMouseInside() const { return mouseInside_; }

private:
    void dismissCheck();
    void idleCheck();
    [[nodiscard]] bool isStillWanted() const;
    [[nodiscard]] bool isPointerNearIsland() const;
    // A drag is over the island: the island says so, or the drag watcher's drag is under way with the
    // pointer on it.
    [[nodiscard]] bool isDragOverIsland() const;
    // The pointer is on the folded island's tab where it comes to rest (not only where it passes by now).
    [[nodiscard]] bool isPointerOnTab() const;
    void collapseCheck();
    void recheckPointer();
    void watchPointer();

    IslandController& controller_;
    AppState& state_;
    Scheduler& scheduler_;
    ScreenSnapshotProvider& screens_;
    TimerHandle islandCollapseTask_;
    TimerHandle dismissTask_;
    TimerHandle pointerWatch_; // follows the pointer while it is inside the island
    bool mouseInside_ = false;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace quillory::island

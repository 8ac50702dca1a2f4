// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller/IslandDismissTimers.h"

#include "Controller/IslandController.h"
#include "Toolkit/IslandMetrics.h"
#include "Windows/IslandPanel.h"

#include "AppState.h"
#include "ScreenSnapshotProvider.h"

namespace quillory::island {

namespace {

// While a drag goes on this near the island (pixels from its edge), the island stays for it. A wiggle swings
// the pointer up to 320 px at the normal sensitivity (360 at the high one), so a hand that keeps wiggling
// after the island appeared 24 px beside it stays within about 180 px of its edge, and moving in and out of
// it to aim at a bubble stays closer still; a drag farther away is headed elsewhere.
constexpr double kNearIslandDistance = 200;

} // namespace

IslandDismissTimers::IslandDismissTimers(IslandController& controller, AppState& state, Scheduler& scheduler,
                                         ScreenSnapshotProvider& screens)
    : controller_(controller), state_(state), scheduler_(scheduler), screens_(screens) {}

void IslandDismissTimers::scheduleDismiss(Duration delay) {
    std::weak_ptr<const bool> alive = alive_;
    dismissTask_ = scheduleOwned(scheduler_, delay, [this, alive] {
        if (alive.lock()) {
            dismissTask_.release();
            dismissCheck();
        }
    });
}

void IslandDismissTimers::scheduleIdle() {
    if (controller_.hasContent()) {
        scheduleCollapse();
        return;
    }
    std::weak_ptr<const bool> alive = alive_;
    dismissTask_ = scheduleOwned(scheduler_, delays::kIslandCollapse, [this, alive] {
        if (alive.lock()) {
            dismissTask_.release();
            idleCheck();
        }
    });
}

void IslandDismissTimers::idleCheck() {
    if (controller_.hasContent()) {
        scheduleCollapse();
        return;
    }
    // An empty island the pointer rests on, that a message still needs, or that a drag under way may be
    // headed for (its end puts the island away as after any drag), waits another while.
    if (mouseInside_ || state_.isPinned() || isStillWanted() || state_.isFileDragActive()) {
        scheduleIdle();
        return;
    }
    dismiss(false);
}

void IslandDismissTimers::dismissCheck() {
    if (controller_.hasContent() || isDragOverIsland()) {
        scheduleCollapse();
        return;
    }
    if (isStillWanted()) {
        scheduleDismiss(delays::kDismissRecheck);
        return;
    }
    dismiss(false);
}

// An empty island is not put away while a drop on it is still being received (its files arrive later), while
// it shows a message the user has yet to read (a drop that brought nothing says why), or while a drag goes on
// near it (the user is aiming at it, or wiggled it up and is still there).
bool IslandDismissTimers::isStillWanted() const {
    const IslandContainerView* container = controller_.containerView();
    if (container != nullptr && container->dropsInFlight() > 0) {
        return true;
    }
    if (state_.banner().has_value()) {
        return true;
    }
    return state_.isFileDragActive() && isPointerNearIsland();
}

bool IslandDismissTimers::isPointerNearIsland() const {
    const std::optional<Rect> frame = controller_.panelFrame();
    const IslandPanel* panel = controller_.islandPanel();
    if (!frame || panel == nullptr || !panel->isVisible()) {
        return false;
    }
    return frame->distanceTo(screens_.pointerLocation()) <= kNearIslandDistance;
}

bool IslandDismissTimers::isPointerOnTab() const {
    const std::optional<Rect> frame = controller_.panelFrame();
    return frame && frame->grownBy(1).contains(screens_.pointerLocation());
}

void IslandDismissTimers::dismiss(bool force) {
    if (!force && (controller_.hasContent() || state_.isPinned())) {
        return;
    }
    islandCollapseTask_.cancel();
    if (force && controller_.hasContent()) {
        collapse();
        return;
    }
    IslandPresentation& presentation = controller_.presentation();
    presentation.setShown(false, motion::kHide);
    state_.setIslandShown(false);
    controller_.triggers().takeIslandKeys(false);
    IslandPanel* panel = controller_.islandPanel();
    if (panel != nullptr) {
        panel->setShadow(false);
    }
    dismissTask_.cancel();
    if (panel != nullptr && !panel->isTranslucent()) {
        // Without a compositor an opaque window cannot fade: it goes at once rather than show a fading hub
        // over its own background.
        orderOut();
        return;
    }
    std::weak_ptr<const bool> alive = alive_;
    dismissTask_ = scheduleOwned(scheduler_, delays::kOrderOut, [this, alive, &presentation] {
        if (alive.lock()) {
            dismissTask_.release();
            if (!presentation.isShown()) {
                orderOut();
            }
        }
    });
}

void IslandDismissTimers::orderOut() {
    IslandPanel* panel = controller_.islandPanel();
    if (panel == nullptr) {
        return;
    }
    controller_.triggers().takeIslandKeys(false);
    panel->orderOut();
    // A window that is gone has no pointer in it, whatever crossing events X did or did not send.
    mouseInside_ = false;
    pointerWatch_.cancel();
}

void IslandDismissTimers::cancelPending() {
    dismissTask_.cancel();
    islandCollapseTask_.cancel();
}

void IslandDismissTimers::scheduleCollapse() {
    islandCollapseTask_.cancel();
    if (state_.isPinned() || mouseInside_) {
        return;
    }
    std::weak_ptr<const bool> alive = alive_;
    islandCollapseTask_ = scheduleOwned(scheduler_, delays::kIslandCollapse, [this, alive] {
        if (alive.lock()) {
            islandCollapseTask_.release();
            collapseCheck();
        }
    });
}

void IslandDismissTimers::collapseCheck() {
    if (mouseInside_ || state_.isPinned()) {
        return;
    }
    // A drag held still over the island may get no word to the island for as long as it is held (some
    // sources stop sending positions, and a window that moves under a still pointer is left by the last
    // position it saw): it stays for the drag as long as the drag lasts.
    if (state_.hasRunningCard() || isDragOverIsland()) {
        scheduleCollapse();
        return;
    }
    collapse();
}

bool IslandDismissTimers::isDragOverIsland() const {
    if (state_.isDragOverIsland()) {
        return true;
    }
    const IslandPanel* panel = controller_.islandPanel();
    if (!state_.isFileDragActive() || panel == nullptr || !panel->isVisible()) {
        return false;
    }
    const QPointF pointer = screens_.space().toTopDown(screens_.pointerLocation());
    return panel->islandFrame().contains(pointer.toPoint());
}

void IslandDismissTimers::collapse() {
    IslandPanel* panel = controller_.islandPanel();
    if (panel == nullptr || !panel->isVisible()) {
        return;
    }
    panel->giveBackKeyboard();
    controller_.triggers().takeIslandKeys(false);
    controller_.moveToRestingPlace();
    controller_.restyleNotch(true, motion::kCollapse);
    controller_.presentation().setCollapsed(true, motion::kCollapse);
    state_.setIslandShown(false);
    controller_.layoutPanel(true);
}

void IslandDismissTimers::expand() {
    IslandPresentation& presentation = controller_.presentation();
    if (!presentation.isCollapsed()) {
        return;
    }
    controller_.restyleNotch(false, motion::kExpand);
    presentation.setCollapsed(false, motion::kExpand);
    state_.setIslandShown(true);
    controller_.layoutPanel(true);
}

void IslandDismissTimers::pointerInside(bool inside) {
    if (inside && controller_.presentation().isCollapsed() && !isPointerOnTab()) {
        // The folding island swept over a pointer at rest on its way to its tab: that is no return of the
        // pointer, and the island folds on.
        return;
    }
    mouseInside_ = inside;
    if (!inside) {
        controller_.triggers().takeIslandKeys(false);
        pointerWatch_.cancel();
        if (controller_.hasContent()) {
            scheduleCollapse();
        }
        return;
    }
    islandCollapseTask_.cancel();
    // An island that is fading out keeps its order-out: an invisible window left on screen would take the
    // clicks and drags meant for what lies beneath it. An empty island on its way out keeps its dismissal
    // when only the pointer comes over it (no drag): there is nothing on it to use.
    const IslandPanel* panel = controller_.islandPanel();
    const bool fading = !controller_.presentation().isShown() && panel != nullptr && panel->isVisible();
    if (!fading && (controller_.hasContent() || state_.isDragOverIsland())) {
        dismissTask_.cancel();
    }
    expand();
    controller_.triggers().takeIslandKeys(controller_.isFullyOpen());
    // X sends no leave when the pointer jumps away in some ways (warped, or while another program holds it),
    // and the island would stay open over what lies beneath it: while the pointer is inside it is followed.
    if (pointerWatch_.isEmpty()) {
        watchPointer();
    }
}

void IslandDismissTimers::watchPointer() {
    std::weak_ptr<const bool> alive = alive_;
    pointerWatch_ = scheduleOwned(scheduler_, delays::kPointerWatch, [this, alive] {
        if (alive.lock()) {
            pointerWatch_.release();
            recheckPointer();
        }
    });
}

void IslandDismissTimers::dragExited() {
    scheduleDismiss(delays::kDismissAfterDragExit);
}

// After a drop X may send no crossing event at all (the drag source held the pointer), so the island would
// keep believing the pointer is inside it and never fold. When a drag ends, the pointer is compared with the
// island, and while it is inside, it is followed until it leaves.
void IslandDismissTimers::dragEnded() {
    recheckPointer();
}

void IslandDismissTimers::recheckPointer() {
    pointerWatch_.cancel();
    if (!mouseInside_) {
        return;
    }
    const IslandPanel* panel = controller_.islandPanel();
    const bool visible = panel != nullptr && panel->isVisible();
    const QPointF pointer = screens_.space().toTopDown(screens_.pointerLocation());
    if (!visible || !panel->islandFrame().contains(pointer.toPoint())) {
        pointerInside(false);
        return;
    }
    watchPointer();
}

} // namespace quillory::island

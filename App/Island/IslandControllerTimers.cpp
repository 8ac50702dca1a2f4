// SPDX-License-Identifier: GPL-3.0-or-later
// Folding, unfolding and hiding the island, and the timers that do it by themselves: the island goes after a
// drag unless it holds something, folds into its tab after a few idle seconds, and unfolds when the pointer
// or a drag comes back. Two slots hold the pending timers: `dismissTask_` (a dismissal, or the order-out
// shortly after hiding) and `collapseTask_`; a new timer always replaces the one in its slot.
#include "IslandController.h"

#include "IslandMetrics.h"
#include "IslandPanel.h"

namespace quillory::island {

namespace {

// How often the pointer is looked at while it may have left the island without the window being told.
constexpr std::chrono::milliseconds kPointerWatchInterval{150};

} // namespace

void IslandController::scheduleDismiss(Duration delay) {
    std::weak_ptr<const bool> alive = alive_;
    dismissTask_ = scheduleOwned(scheduler_, delay, [this, alive] {
        if (alive.lock()) {
            dismissTask_.release();
            dismissCheck();
        }
    });
}

void IslandController::dismissCheck() {
    if (hasContent() || state_.isDragOverIsland()) {
        scheduleCollapse();
        return;
    }
    if (isStillWanted()) {
        scheduleDismiss(kDismissRecheck);
        return;
    }
    dismiss(false);
}

// An empty island is not put away while a drop on it is still being received (its files arrive later), while
// it shows a message the user has yet to read (a drop that brought nothing says why), or while a drag goes on
// near it (the user is aiming at it, or wiggled it up and is still there).
bool IslandController::isStillWanted() const {
    if (containerView_ != nullptr && containerView_->dropsInFlight() > 0) {
        return true;
    }
    if (state_.banner().has_value()) {
        return true;
    }
    return state_.isFileDragActive() && isPointerNearIsland();
}

bool IslandController::isPointerNearIsland() const {
    const std::optional<Rect> frame = panelFrame();
    if (!frame || !islandPanel_ || !islandPanel_->isVisible()) {
        return false;
    }
    return frame->distanceTo(pointerLocation()) <= kNearIslandDistance;
}

void IslandController::dismiss(bool force) {
    if (!force && (hasContent() || state_.isPinned())) {
        return;
    }
    collapseTask_.cancel();
    if (force && hasContent()) {
        collapse();
        return;
    }
    presentation_.setShown(false, motion::kHide);
    state_.setIslandShown(false);
    if (islandPanel_) {
        islandPanel_->setShadow(false);
    }
    dismissTask_.cancel();
    if (islandPanel_ && !islandPanel_->isTranslucent()) {
        // Without a compositor an opaque window cannot fade: it goes at once rather than show a fading hub
        // over its own background.
        orderOut();
        return;
    }
    std::weak_ptr<const bool> alive = alive_;
    dismissTask_ = scheduleOwned(scheduler_, kOrderOutDelay, [this, alive] {
        if (alive.lock()) {
            dismissTask_.release();
            if (!presentation_.isShown()) {
                orderOut();
            }
        }
    });
}

void IslandController::orderOut() {
    if (!islandPanel_) {
        return;
    }
    islandPanel_->orderOut();
    // A window that is gone has no pointer in it, whatever crossing events X did or did not send.
    mouseInside_ = false;
    pointerWatch_.cancel();
}

void IslandController::scheduleCollapse() {
    collapseTask_.cancel();
    if (state_.isPinned() || mouseInside_) {
        return;
    }
    std::weak_ptr<const bool> alive = alive_;
    collapseTask_ = scheduleOwned(scheduler_, kCollapseDelay, [this, alive] {
        if (alive.lock()) {
            collapseTask_.release();
            collapseCheck();
        }
    });
}

void IslandController::collapseCheck() {
    if (mouseInside_ || state_.isPinned()) {
        return;
    }
    if (state_.hasRunningCard()) {
        scheduleCollapse();
        return;
    }
    collapse();
}

void IslandController::collapse() {
    if (!islandPanel_ || !islandPanel_->isVisible()) {
        return;
    }
    islandPanel_->giveBackKeyboard();
    presentation_.setCollapsed(true, motion::kCollapse);
    state_.setIslandShown(false);
    layoutPanel(true);
}

void IslandController::expand() {
    if (!presentation_.isCollapsed()) {
        return;
    }
    presentation_.setCollapsed(false, motion::kExpand);
    state_.setIslandShown(true);
    layoutPanel(true);
}

void IslandController::pointerInside(bool inside) {
    mouseInside_ = inside;
    if (!inside) {
        pointerWatch_.cancel();
        if (hasContent()) {
            scheduleCollapse();
        }
        return;
    }
    collapseTask_.cancel();
    // An island that is fading out keeps its order-out: an invisible window left on screen would take the
    // clicks and drags meant for what lies beneath it. An empty island on its way out keeps its dismissal when
    // only the pointer comes over it (no drag): there is nothing on it to use.
    const bool fading = !presentation_.isShown() && islandPanel_ && islandPanel_->isVisible();
    if (!fading && (hasContent() || state_.isDragOverIsland())) {
        dismissTask_.cancel();
    }
    expand();
}

void IslandController::dragExited() {
    scheduleDismiss(kDismissAfterDragExit);
}

// After a drop X may send no crossing event at all (the drag source held the pointer), so the island would
// keep believing the pointer is inside it and never fold. When a drag ends, the pointer is compared with the
// island, and while it is inside, it is followed until it leaves.
void IslandController::endDrag() {
    recheckPointer();
}

void IslandController::recheckPointer() {
    pointerWatch_.cancel();
    if (!mouseInside_) {
        return;
    }
    const bool visible = islandPanel_ && islandPanel_->isVisible();
    const QPointF pointer = screens().space().toTopDown(pointerLocation());
    if (!visible || !islandPanel_->islandFrame().contains(pointer.toPoint())) {
        pointerInside(false);
        return;
    }
    std::weak_ptr<const bool> alive = alive_;
    pointerWatch_ = scheduleOwned(scheduler_, kPointerWatchInterval, [this, alive] {
        if (alive.lock()) {
            pointerWatch_.release();
            recheckPointer();
        }
    });
}

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
#include "GlobalDragWatcher.h"

namespace quillory {

// Runs two session trackers side by side and turns their events into handler calls. Samples,
// releases and priming go to both, which keeps their baselines equal, while the flags passed in
// handleDragged let at most one hold a session. Click detection rests on draggedSincePress_, which
// the drag path sets and the button path reads.
GlobalDragWatcher::GlobalDragWatcher(ShakeSensitivity shakeSensitivity)
    : foreign_(ShakeGestureRecognizer::Thresholds::forSensitivity(shakeSensitivity)) {}

void GlobalDragWatcher::setShakeSensitivity(ShakeSensitivity sensitivity) {
    foreign_.setShakeThresholds(ShakeGestureRecognizer::Thresholds::forSensitivity(sensitivity));
}

void GlobalDragWatcher::primeWith(std::uint64_t changeCount) {
    foreign_.prime(changeCount);
    own_.prime(changeCount);
}

// Without a baseline the answer is true, because the trackers need a first sample to record one.
// The foreign baseline speaks for both trackers.
bool GlobalDragWatcher::sampleCanMatter(std::uint64_t changeCount) const {
    if (isSessionActive()) {
        return true;
    }
    const auto baseline = foreign_.baselineChangeCount();
    return !baseline || *baseline != changeCount;
}

void GlobalDragWatcher::handleDragged(Point p, double time, std::uint64_t changeCount, bool carriesFiles,
                                      bool ownSource) {
    // Both trackers see every sample so their baselines move together; only one of them may begin.
    deliver(foreign_.mouseDragged(p, time, changeCount, carriesFiles && !ownSource && !own_.isActive()));
    // The foreign tracker has run by now, so isActive() reflects this very sample. The check also
    // holds when ownSource changes in the middle of a session.
    deliverOwn(own_.mouseDragged(p, time, changeCount, carriesFiles && ownSource && !foreign_.isActive()));
    if (isSessionActive()) {
        draggedSincePress_ = true;
    }
}

void GlobalDragWatcher::handleButtonPressed(Point p) {
    // A second button pressed during a drag starts with the flag set, so letting go does not count
    // as a click.
    draggedSincePress_ = isSessionActive();
    emitButton(ButtonPhase::pressed, p);
}

void GlobalDragWatcher::handleButtonsReleased(Point p) {
    // handleMouseUp may have ended the session just before, leaving isSessionActive() false; the
    // flag still remembers the drag.
    if (draggedSincePress_ || isSessionActive()) {
        draggedSincePress_ = false;
        return;
    }
    emitButton(ButtonPhase::clicked, p);
}

void GlobalDragWatcher::emitButton(ButtonPhase phase, Point p) {
    // The copy keeps the running closure alive if the handler replaces itself during the call;
    // emitEvent and emitOwnDrag do the same.
    if (auto handler = onButton_) {
        handler(phase, p);
    }
}

void GlobalDragWatcher::handleMouseUp(Point p, std::uint64_t changeCount) {
    // Both trackers need the release even when idle, since it moves their baselines to the current
    // count.
    deliver(foreign_.mouseUp(p, changeCount));
    deliverOwn(own_.mouseUp(p, changeCount));
}

void GlobalDragWatcher::deliver(const std::vector<Event>& events) {
    for (const auto& event : events) {
        emitEvent(event);
    }
}

void GlobalDragWatcher::emitEvent(const Event& event) {
    if (auto handler = onEvent_) {
        handler(event);
    }
}

void GlobalDragWatcher::emitOwnDrag(OwnDragPhase phase, Point p) {
    if (auto handler = onOwnDrag_) {
        handler(phase, p);
    }
}

void GlobalDragWatcher::deliverOwn(const std::vector<Event>& events) {
    for (const auto& event : events) {
        switch (event.kind) {
        case Event::Kind::began:
            emitOwnDrag(OwnDragPhase::began, event.point);
            break;
        case Event::Kind::moved:
            emitOwnDrag(OwnDragPhase::moved, event.point);
            break;
        case Event::Kind::ended:
            emitOwnDrag(OwnDragPhase::ended, event.point);
            break;
        case Event::Kind::shake: // the own tracker has no recognizer: the consumer runs its own
            break;
        }
    }
}

} // namespace quillory

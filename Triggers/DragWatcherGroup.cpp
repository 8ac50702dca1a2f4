// SPDX-License-Identifier: GPL-3.0-or-later
#include "DragWatcherGroup.h"

#include <algorithm>

namespace quillory {

// Merges the event streams of several watchers into one by a gate, passing_, which holds the index
// of the member being heard. The constructor binds each member's handlers to its index, and
// memberEvent and memberOwnDrag drop whatever comes from an index other than passing_. Button
// reports skip the gate and go straight out.
DragWatcherGroup::DragWatcherGroup(ShakeSensitivity sensitivity,
                                   std::vector<std::unique_ptr<GlobalDragWatcher>> members,
                                   std::optional<std::size_t> seesEverywhere)
    : GlobalDragWatcher(sensitivity), members_(std::move(members)), seesEverywhere_(seesEverywhere) {
    for (std::size_t index = 0; index < members_.size(); ++index) {
        members_[index]->setEventHandler([this, index](const Event& event) { memberEvent(index, event); });
        members_[index]->setOwnDragHandler(
            [this, index](OwnDragPhase phase, Point p) { memberOwnDrag(index, phase, p); });
        members_[index]->setButtonHandler([this](ButtonPhase phase, Point p) { emitButton(phase, p); });
    }
}

// The handlers capture this, and members_ is destroyed only after this body has run. Clearing them
// first keeps a member from calling into a half-destroyed group.
DragWatcherGroup::~DragWatcherGroup() {
    for (const auto& member : members_) {
        member->setEventHandler({});
        member->setOwnDragHandler({});
        member->setButtonHandler({});
    }
}

bool DragWatcherGroup::isRunning() const {
    return std::any_of(members_.begin(), members_.end(), [](const auto& m) { return m->isRunning(); });
}

void DragWatcherGroup::start() {
    for (const auto& member : members_) {
        member->start();
    }
}

void DragWatcherGroup::stop() {
    for (const auto& member : members_) {
        member->stop();
    }
}

void DragWatcherGroup::setShakeSensitivity(ShakeSensitivity sensitivity) {
    for (const auto& member : members_) {
        member->setShakeSensitivity(sensitivity);
    }
}

// The gate answers here, not the inherited trackers: the samples go to the members' trackers, so
// the group's own stay idle.
bool DragWatcherGroup::isSessionActive() const {
    return passing_.has_value();
}

void DragWatcherGroup::memberEvent(std::size_t index, const Event& event) {
    if (event.kind == Event::Kind::began && !passing_) {
        passing_ = index;
        passingOwn_ = false;
    } else if (event.kind == Event::Kind::began && passing_ != index && !passingOwn_ &&
               seesEverywhere_ == index) {
        // The same drag, seen from where the pointer is now: it goes on from here.
        passing_ = index;
        // The consumer already had its beginning, so this one becomes a move. Example: member 0 is
        // passing and member 1, which sees everywhere, begins; passing_ becomes 1, member 0's
        // later end is dropped below, and member 1's end closes the session.
        emitEvent({Event::Kind::moved, event.point});
        return;
    }
    if (passing_ != index) {
        return;
    }
    // The gate opens before the event goes out, so a handler that asks isSessionActive() during
    // the end already gets false.
    if (event.kind == Event::Kind::ended) {
        passing_.reset();
    }
    emitEvent(event);
}

// Has no takeover branch: passingOwn_ also blocks the one in memberEvent, so an own drag stays
// with the member that began it.
void DragWatcherGroup::memberOwnDrag(std::size_t index, OwnDragPhase phase, Point p) {
    if (phase == OwnDragPhase::began && !passing_) {
        passing_ = index;
        passingOwn_ = true;
    }
    if (passing_ != index) {
        return;
    }
    if (phase == OwnDragPhase::ended) {
        passing_.reset();
    }
    emitOwnDrag(phase, p);
}

} // namespace quillory

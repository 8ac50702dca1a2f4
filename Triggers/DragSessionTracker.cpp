// SPDX-License-Identifier: GPL-3.0-or-later
#include "DragSessionTracker.h"

namespace quillory {

DragSessionTracker::DragSessionTracker(std::optional<ShakeGestureRecognizer::Thresholds> shakeThresholds) {
    setShakeThresholds(shakeThresholds);
}

void DragSessionTracker::setShakeThresholds(std::optional<ShakeGestureRecognizer::Thresholds> thresholds) {
    shake_.reset();
    if (thresholds) {
        shake_.emplace(*thresholds);
    }
}

std::vector<DragSessionTracker::Event>
DragSessionTracker::mouseDragged(Point p, double time, std::uint64_t changeCount, bool carriesFiles) {
    std::vector<Event> events;
    if (active_) {
        events.push_back({Event::Kind::moved, p});
    } else if (!baselineChangeCount_) {
        baselineChangeCount_ = changeCount;
        return events;
    } else if (changeCount != *baselineChangeCount_ && carriesFiles) {
        active_ = true;
        events.push_back({Event::Kind::began, p});
    } else {
        // The baseline stays, so a later sample of the same drag can still begin once its types are known.
        return events;
    }
    if (shake_ && shake_->add(p, time)) {
        events.push_back({Event::Kind::shake, p});
        // Ready for the next wiggle of the same drag: a user whose island went away while the button is
        // still held brings it back the way it came. Each shake needs a whole new wiggle.
        shake_->reset();
    }
    return events;
}

std::vector<DragSessionTracker::Event> DragSessionTracker::mouseUp(Point p, std::uint64_t changeCount) {
    // Moved on every release, so the drag that just ended can never start another session.
    baselineChangeCount_ = changeCount;
    if (shake_) {
        shake_->reset();
    }
    if (!active_) {
        return {};
    }
    active_ = false;
    return {{Event::Kind::ended, p}};
}

} // namespace quillory

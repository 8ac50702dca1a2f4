// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportedPointerScreens.h"

namespace quillory {

// Chooses between the last reported pointer and the base provider's own. A report wins throughout
// its drag; afterwards it wins only while the base still gives the position recorded with that
// report, since a different one means the display has seen newer movement.
Point ReportedPointerScreens::pointerLocation() const {
    if (dragUnderWay_ && reported_) {
        return *reported_;
    }
    const Point fromBase = base_.pointerLocation();
    if (reported_ && fromBase == baseAtReport_) {
        return *reported_;
    }
    return fromBase;
}

std::optional<Point> ReportedPointerScreens::knownPointerLocation() const {
    if (reported_ && (dragUnderWay_ || base_.pointerLocation() == baseAtReport_)) {
        return *reported_;
    }
    return base_.knownPointerLocation();
}

void ReportedPointerScreens::reportedPointer(Point p, bool dragUnderWay) {
    reported_ = p;
    dragUnderWay_ = dragUnderWay;
    if (!dragUnderWay) {
        baseAtReport_ = base_.pointerLocation();
    }
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaylandSensorDragWatcher.h"

#include "GnomeShellDragWatcher.h"

#include <utility>

namespace quillory::wayland {
namespace {

// From a strip's edge onto the island, or from one strip to the next, the drag is out of sight this long.
constexpr std::chrono::milliseconds kGrace{250};

} // namespace

WaylandSensorDragWatcher::WaylandSensorDragWatcher(WaylandDragSensor& sensor, KWinPointerReporter* pointer,
                                                   ShakeSensitivity sensitivity, SensorPointMapper mapper,
                                                   Origin origin)
    : GlobalDragWatcher(sensitivity), mapper_(std::move(mapper)), origin_(std::move(origin)), pointer_(pointer) {
    grace_.setSingleShot(true);
    connect(&grace_, &QTimer::timeout, this, [this] {
        if (!isSeen()) {
            unseen(last_);
        }
    });
    connect(&sensor, &WaylandDragSensor::dragEntered, this,
            [this](const QStringList& types, QPointF position, double seconds) {
                inStrip_ = true;
                appeared(true, types);
                seen(position, seconds);
            });
    connect(&sensor, &WaylandDragSensor::dragMoved, this, &WaylandSensorDragWatcher::seen);
    connect(&sensor, &WaylandDragSensor::dragLeft, this, [this](QPointF position) {
        inStrip_ = false;
        last_ = position;
        lost();
    });
    connect(&sensor, &WaylandDragSensor::islandOver, this, [this](QPointF position) {
        if (!overIsland_) {
            overIsland_ = true;
            appeared(false, {});
        }
        seen(position, steadySeconds());
    });
    connect(&sensor, &WaylandDragSensor::islandOut, this, [this] {
        overIsland_ = false;
        lost();
    });
    connect(&sensor, &WaylandDragSensor::islandDrop, this, [this](QPointF position, const QStringList&) {
        overIsland_ = false;
        inStrip_ = false;
        grace_.stop();
        unseen(position);
    });
    if (pointer_) {
        connect(pointer_, &KWinPointerReporter::followingStarted, this, [this] { newDrag_ = true; });
        connect(pointer_, &KWinPointerReporter::pointerMoved, this, [this](QPointF position, double seconds) {
            if (newDrag_ && !isSessionActive()) {
                // The pointer alone tells no types.
                ++changeCount_;
                carriesFiles_ = true;
            }
            newDrag_ = false;
            grace_.stop();
            seen(position, seconds);
        });
        connect(pointer_, &KWinPointerReporter::followingEnded, this, [this] {
            newDrag_ = false;
            lost();
        });
    }
}

double WaylandSensorDragWatcher::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool WaylandSensorDragWatcher::isSeen() const {
    return inStrip_ || overIsland_ || (pointer_ != nullptr && pointer_->isFollowing());
}

void WaylandSensorDragWatcher::appeared(bool fromStrip, const QStringList& types) {
    grace_.stop();
    if (isSessionActive()) {
        return;
    }
    ++changeCount_;
    newDrag_ = false;
    fromOrigin_ = fromStrip;
    // The same types as the shell's reports name them. Over the island they are not told: a drag there
    // counts as carrying files, and the drop decides what it takes.
    carriesFiles_ = !fromStrip || gnome::GnomeShellDragWatcher::carriesAcceptedType(types);
}

void WaylandSensorDragWatcher::seen(QPointF position, double seconds) {
    last_ = position;
    if (!running_) {
        return;
    }
    const Point p = mapper_(position);
    if (std::exchange(fromOrigin_, false) && origin_) {
        // Begun where it came from, so that reaching a zone now counts as arriving there.
        handleDragged(origin_(p), seconds, changeCount_, carriesFiles_, false);
    }
    handleDragged(p, seconds, changeCount_, carriesFiles_, false);
}

void WaylandSensorDragWatcher::lost() {
    if (!isSeen()) {
        grace_.start(kGrace);
    }
}

void WaylandSensorDragWatcher::unseen(QPointF position) {
    if (running_) {
        handleMouseUp(mapper_(position), changeCount_);
    }
}

void WaylandSensorDragWatcher::start() {
    if (running_) {
        return;
    }
    running_ = true;
    primeWith(changeCount_);
}

} // namespace quillory::wayland

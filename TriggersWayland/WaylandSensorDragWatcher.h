// SPDX-License-Identifier: GPL-3.0-or-later
// The drag watcher fed by the Wayland drag sensor: a drag of a Wayland program seen on the sensor's strips,
// and on KWin the pointer of a drag's first moments anywhere (KWinPointerReporter). Nothing tells a program
// that is neither source nor target where the drag ends, so a session lasts while it is seen: from the first
// report until it is seen nowhere any more: not on a strip, not over the island (whose cover the sensor
// holds), not followed by KWin's script; a short grace lets it pass from a strip onto the island as one
// session. A drop on the island ends it at once. A strip's visit carries files when the
// drag's types include one the island can take; the pointer alone does not tell the types, and such a drag
// counts as carrying files (the drop decides what it takes), as the X11 watcher counts one whose types stay
// unknown. Positions go through the same session tracker and wiggle recogniser as the X11 watcher's.
#pragma once

#include "GlobalDragWatcher.h"
#include "KWinPointerReporter.h"
#include "WaylandDragSensor.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace quillory::wayland {

// Maps a position in the compositor's logical pixels to the y-up global space.
using SensorPointMapper = std::function<Point(QPointF position)>;

class WaylandSensorDragWatcher final : public QObject, public GlobalDragWatcher {
    Q_OBJECT
public:
    // Where a drag first seen at a point (y-up) may be taken to have come from: it began somewhere inside the
    // screen, out of the sensor's sight, and reached the strips (the hot zones) only now.
    using Origin = std::function<Point(Point firstSeen)>;

    // `sensor` and `pointer` (none where KWin is not) must outlive the watcher.
    WaylandSensorDragWatcher(WaylandDragSensor& sensor, KWinPointerReporter* pointer, ShakeSensitivity sensitivity,
                             SensorPointMapper mapper, Origin origin = {});

    [[nodiscard]] bool isRunning() const override { return running_; }
    void start() override;
    void stop() override { running_ = false; }

private:
    void appeared(bool fromStrip, const QStringList& types);
    void seen(QPointF position, double seconds);
    void lost();
    void unseen(QPointF position);
    [[nodiscard]] bool isSeen() const;
    [[nodiscard]] static double steadySeconds();

    SensorPointMapper mapper_;
    Origin origin_;
    KWinPointerReporter* pointer_;
    bool fromOrigin_ = false; // the next sample begins a session: it starts at the origin
    bool inStrip_ = false;
    bool overIsland_ = false;
    QTimer grace_;
    bool newDrag_ = false; // the pointer's following began; its first report begins a session
    QPointF last_;
    bool running_ = false;
    bool carriesFiles_ = false;
    std::uint64_t changeCount_ = 0;
};

} // namespace quillory::wayland

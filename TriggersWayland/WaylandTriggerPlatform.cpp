// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaylandTriggerPlatform.h"

#include "DragWatcherGroup.h"
#include "ScreenGeometryDetector.h"

#include <QtGlobal>

namespace quillory::wayland {

namespace {

// A list such as "ubuntu:GNOME".
bool desktopIs(const char* name) {
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP")
        .split(QLatin1Char(':'))
        .contains(QLatin1String(name), Qt::CaseInsensitive);
}

} // namespace

bool isWaylandSensorSession() { return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !desktopIs("GNOME"); }

bool isKWinSession() { return desktopIs("KDE"); }

WaylandTriggerPlatform::WaylandTriggerPlatform(std::unique_ptr<TriggerPlatform> base, SensorPointMapper mapper,
                                               WaylandDragSensor::Launcher launcher,
                                               std::unique_ptr<KWinPointerReporter> pointer)
    : base_(std::move(base)), mapper_(std::move(mapper)), sensor_(std::move(launcher)),
      pointer_(std::move(pointer)), screens_(base_->screens()) {
    // Connected before any watcher: the pointer is current when a drag's events reach the triggers.
    QObject::connect(&sensor_, &WaylandDragSensor::dragEntered, &sensor_,
                     [this](const QStringList&, QPointF position, double) {
                         screens_.reportedPointer(mapper_(position), true);
                     });
    QObject::connect(&sensor_, &WaylandDragSensor::dragMoved, &sensor_,
                     [this](QPointF position, double) { screens_.reportedPointer(mapper_(position), true); });
    QObject::connect(&sensor_, &WaylandDragSensor::dragLeft, &sensor_,
                     [this](QPointF position) { screens_.reportedPointer(mapper_(position), false); });
    const auto relay = [this](RelayedDrag drag) {
        if (relay_) {
            relay_(drag);
        }
    };
    QObject::connect(&sensor_, &WaylandDragSensor::islandOver, &sensor_, [this, relay](QPointF position) {
        screens_.reportedPointer(mapper_(position), true);
        relay({RelayedDrag::Kind::moved, mapper_(position), {}});
    });
    QObject::connect(&sensor_, &WaylandDragSensor::islandOut, &sensor_,
                     [relay] { relay({RelayedDrag::Kind::left, {}, {}}); });
    QObject::connect(&sensor_, &WaylandDragSensor::islandDrop, &sensor_,
                     [this, relay](QPointF position, const QStringList& uris) {
                         screens_.reportedPointer(mapper_(position), false);
                         std::vector<std::string> list;
                         for (const QString& uri : uris) {
                             list.push_back(uri.toStdString());
                         }
                         relay({RelayedDrag::Kind::dropped, mapper_(position), std::move(list)});
                     });
    if (pointer_) {
        QObject::connect(pointer_.get(), &KWinPointerReporter::pointerMoved, &sensor_,
                         [this](QPointF position, double) { screens_.reportedPointer(mapper_(position), true); });
    }
}

WaylandTriggerPlatform::~WaylandTriggerPlatform() {
    QObject::disconnect(&sensor_, nullptr, &sensor_, nullptr);
    if (pointer_) {
        QObject::disconnect(pointer_.get(), nullptr, &sensor_, nullptr);
    }
}

void WaylandTriggerPlatform::setIslandFrame(std::optional<Rect> frame) {
    if (!frame) {
        sensor_.setIslandFrame(std::nullopt);
        return;
    }
    // The y-up space's top-down form is Qt's global space, which is XWayland's and the compositor's logical
    // pixels at scale 1 (as the mapper assumes the other way round).
    sensor_.setIslandFrame(base_->screens().space().toTopDown(*frame).toAlignedRect());
}

std::unique_ptr<GlobalDragWatcher> WaylandTriggerPlatform::makeDragWatcher(ShakeSensitivity sensitivity) {
    std::vector<std::unique_ptr<GlobalDragWatcher>> members;
    members.push_back(base_->makeDragWatcher(sensitivity));
    // Another program's drag selection: on this session, often a Wayland drag that the compositor bridges.
    members.back()->setForeignSelectionHandler([this] {
        // The overlay layer: sway 1.7 brings no drag to the top layer's strips.
        sensor_.mapStrips(true);
        if (pointer_) {
            pointer_->follow();
        }
    });
    // A drag first seen on a strip came from inside its screen: from its centre, as far as the zones can tell.
    auto origin = [this](Point firstSeen) {
        const std::optional<ScreenSnapshot> screen =
            ScreenGeometryDetector::screenContaining(firstSeen, screens_.snapshots());
        return screen ? Point{screen->frame.midX(), screen->frame.midY()} : firstSeen;
    };
    members.push_back(
        std::make_unique<WaylandSensorDragWatcher>(sensor_, pointer_.get(), sensitivity, mapper_, origin));
    return std::make_unique<DragWatcherGroup>(sensitivity, std::move(members));
}

} // namespace quillory::wayland

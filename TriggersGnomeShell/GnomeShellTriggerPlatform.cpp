// SPDX-License-Identifier: GPL-3.0-or-later
#include "GnomeShellTriggerPlatform.h"

#include "DragWatcherGroup.h"

#include <QtGlobal>

namespace quillory::gnome {

bool isGnomeWaylandSession() {
    if (qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland")) {
        return false;
    }
    // A list such as "ubuntu:GNOME".
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return desktops.contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}

GnomeShellTriggerPlatform::GnomeShellTriggerPlatform(std::unique_ptr<TriggerPlatform> base,
                                                     QDBusConnection bus, ShellPointMapper mapper,
                                                     const QString& busName)
    : base_(std::move(base)), mapper_(std::move(mapper)), service_(std::move(bus), busName),
      screens_(base_->screens()), fullScreen_(base_->fullScreenDetector()),
      // The base's registry is left unused: its grabber now reports to this one.
      grabber_(new GnomeShellHotKeyGrabber(base_->hotKeys().grabber(), service_)),
      hotKeys_(std::unique_ptr<HotKeyGrabber>(grabber_)) {
    // Connected before any watcher: the pointer and the full-screen state are current when a drag's events
    // reach the triggers.
    QObject::connect(&service_, &GnomeShellSensorService::dragBegan, &service_,
                     [this](const QStringList&, QPointF position, double, bool fullScreen) {
                         fullScreen_.shellDragOverFullScreen_ = fullScreen;
                         screens_.reportedPointer(mapper_(position), true);
                     });
    QObject::connect(&service_, &GnomeShellSensorService::dragMoved, &service_,
                     [this](QPointF position, double) { screens_.reportedPointer(mapper_(position), true); });
    QObject::connect(&service_, &GnomeShellSensorService::dragEnded, &service_, [this](QPointF position) {
        fullScreen_.shellDragOverFullScreen_ = false;
        screens_.reportedPointer(mapper_(position), false);
    });
    QObject::connect(&service_, &GnomeShellSensorService::hotKeyPressed, &service_, [this](QPointF position) {
        screens_.reportedPointer(mapper_(position), false);
        grabber_->shellPressed();
    });
    // The top bar's menu: "Show Island" places the island where the shell saw the pointer.
    QObject::connect(
        &service_, &GnomeShellSensorService::menuEntryChosen, &service_,
        [this](const QString&, QPointF position) { screens_.reportedPointer(mapper_(position), false); });
}

GnomeShellTriggerPlatform::~GnomeShellTriggerPlatform() {
    QObject::disconnect(&service_, nullptr, &service_, nullptr);
}

std::unique_ptr<GlobalDragWatcher> GnomeShellTriggerPlatform::makeDragWatcher(ShakeSensitivity sensitivity) {
    std::vector<std::unique_ptr<GlobalDragWatcher>> members;
    members.push_back(base_->makeDragWatcher(sensitivity));
    members.push_back(std::make_unique<GnomeShellDragWatcher>(service_, sensitivity, mapper_));
    // The shell sees the pointer over every window, the X display only over X11 ones: an X11 program's drag
    // that reaches a Wayland window is followed through the shell from there on.
    return std::make_unique<DragWatcherGroup>(sensitivity, std::move(members), std::size_t{1});
}

} // namespace quillory::gnome

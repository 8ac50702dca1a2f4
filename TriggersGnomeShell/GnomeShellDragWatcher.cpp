// SPDX-License-Identifier: GPL-3.0-or-later
#include "GnomeShellDragWatcher.h"

#include <algorithm>

namespace quillory::gnome {

namespace {

// Files, links and the pictures a drop can hold (DropAcceptance reads PNG, TIFF and JPEG data), as Wayland
// programs name them (a portal's file transfer stands for files).
const char* const kAcceptedTypes[] = {"text/uri-list",
                                      "text/x-moz-url",
                                      "application/vnd.portal.files",
                                      "application/vnd.portal.filetransfer",
                                      "image/png",
                                      "image/jpeg",
                                      "image/tiff"};

} // namespace

// The three signals stay connected for as long as the watcher lives, whether it runs or not.
// Stopping disconnects nothing, so each handler tests running_ itself before it passes a position
// on.
GnomeShellDragWatcher::GnomeShellDragWatcher(GnomeShellSensorService& service, ShakeSensitivity sensitivity,
                                             ShellPointMapper mapper)
    : GlobalDragWatcher(sensitivity), mapper_(std::move(mapper)) {
    connect(&service, &GnomeShellSensorService::dragBegan, this,
            [this](const QStringList& types, QPointF position, double seconds, bool) {
                began(types, position, seconds);
            });
    connect(&service, &GnomeShellSensorService::dragMoved, this, &GnomeShellDragWatcher::moved);
    connect(&service, &GnomeShellSensorService::dragEnded, this, &GnomeShellDragWatcher::ended);
}

QStringList GnomeShellDragWatcher::acceptedTypes() {
    QStringList types;
    for (const char* type : kAcceptedTypes) {
        types.append(QString::fromLatin1(type));
    }
    return types;
}

bool GnomeShellDragWatcher::carriesAcceptedType(const QStringList& types) {
    return std::any_of(std::begin(kAcceptedTypes), std::end(kAcceptedTypes),
                       [&](const char* type) { return types.contains(QLatin1String(type)); });
}

void GnomeShellDragWatcher::start() {
    if (running_) {
        return;
    }
    running_ = true;
    // changeCount_ goes on rising while the watcher is stopped, so each start hands over the
    // current number, not the one from the last run.
    primeWith(changeCount_);
}

void GnomeShellDragWatcher::began(const QStringList& types, QPointF position, double seconds) {
    // Counted even when stopped: if two drags begin after a stop at 3, the next start primes with
    // 5.
    ++changeCount_;
    // Kept for the whole drag, because the later move reports carry no types.
    carriesFiles_ = carriesAcceptedType(types);
    if (running_) {
        handleDragged(mapper_(position), seconds, changeCount_, carriesFiles_, false);
    }
}

void GnomeShellDragWatcher::moved(QPointF position, double seconds) {
    if (running_) {
        // Moves reuse the number and the flag of the last drag begun, so every sample of one drag
        // has the same count. After a start in mid-drag that is the number start() primed with.
        handleDragged(mapper_(position), seconds, changeCount_, carriesFiles_, false);
    }
}

void GnomeShellDragWatcher::ended(QPointF position) {
    if (running_) {
        handleMouseUp(mapper_(position), changeCount_);
    }
}

} // namespace quillory::gnome

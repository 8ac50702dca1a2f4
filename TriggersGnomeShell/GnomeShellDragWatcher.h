// SPDX-License-Identifier: GPL-3.0-or-later
// The drag watcher fed by the GNOME Shell extension: drags that Wayland programs begin, which the X display
// never sees, and X11 programs' drags once they reach a Wayland window or the desktop, where the X display
// no longer sees the pointer. Each drag the shell reports is a new drag selection; it carries files when its types include
// one the island can take. The shell's pointer samples (its logical pixels, its monotonic times) go through
// the same session tracker and wiggle recogniser as the X11 watcher's.
#pragma once

#include "GnomeShellSensorService.h"
#include "GlobalDragWatcher.h"

#include <QObject>

#include <functional>

namespace quillory::gnome {

// Maps a position in the shell's logical pixels to the y-up global space.
using ShellPointMapper = std::function<Point(QPointF shellPosition)>;

class GnomeShellDragWatcher final : public QObject, public GlobalDragWatcher {
    Q_OBJECT
public:
    // `service` must outlive the watcher.
    GnomeShellDragWatcher(GnomeShellSensorService& service, ShakeSensitivity sensitivity,
                          ShellPointMapper mapper);

    [[nodiscard]] bool isRunning() const override { return running_; }
    void start() override;
    void stop() override { running_ = false; }

    // The types of a drag the island can take, as Wayland programs name them: files, links and the pictures
    // the application reads. The extension forwards only drags with one of them (the build writes this list
    // into its tables.json).
    [[nodiscard]] static QStringList acceptedTypes();
    // Whether a drag of these types is one the island can take.
    [[nodiscard]] static bool carriesAcceptedType(const QStringList& types);

private:
    void began(const QStringList& types, QPointF position, double seconds);
    void moved(QPointF position, double seconds);
    void ended(QPointF position);

    ShellPointMapper mapper_;
    bool running_ = false;
    bool carriesFiles_ = false;
    std::uint64_t changeCount_ = 0;
};

} // namespace quillory::gnome

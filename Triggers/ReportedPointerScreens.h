// SPDX-License-Identifier: GPL-3.0-or-later
// A platform's screens with a pointer position reported from elsewhere, for sessions whose X display sees the
// pointer only over X11 windows (GNOME's shell, the Wayland drag sensor report it over Wayland windows). The
// reported position is the newest the application knows during a reported drag, and after one (or a hot-key
// press) until the X display sees the pointer move.
#pragma once

#include "ScreenSnapshotProvider.h"

#include <optional>

namespace quillory {

class ReportedPointerScreens final : public ScreenSnapshotProvider {
public:
    explicit ReportedPointerScreens(ScreenSnapshotProvider& base) : base_(base) {}
    [[nodiscard]] std::vector<ScreenSnapshot> snapshots() const override { return base_.snapshots(); }
    [[nodiscard]] YUpSpace space() const override { return base_.space(); }
    [[nodiscard]] Point pointerLocation() const override;
    // The reported pointer while it is the newest (see above), else what the base knows.
    [[nodiscard]] std::optional<Point> knownPointerLocation() const override;
    void setChangeHandler(std::function<void()> handler) override { base_.setChangeHandler(std::move(handler)); }

    // `p` in the y-up space; `dragUnderWay` while the reporter follows a drag.
    void reportedPointer(Point p, bool dragUnderWay);

private:
    ScreenSnapshotProvider& base_;
    std::optional<Point> reported_;
    Point baseAtReport_;
    bool dragUnderWay_ = false;
};

} // namespace quillory

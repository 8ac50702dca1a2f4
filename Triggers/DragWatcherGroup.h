// SPDX-License-Identifier: GPL-3.0-or-later
// One drag watcher over several sources of drags, for sessions where no single one sees them all (on GNOME
// Wayland the X display sees drags between X11 programs, the shell those between Wayland programs). Each
// member runs its own session trackers; the group passes on one session at a time: the member whose session
// began while none was under way. Another member's session that overlaps it (a Wayland drag that passes over
// an X11 window becomes an X11 drag there too) is passed over whole, from its beginning to its end, with one
// exception: the member that sees the pointer everywhere (the shell) takes over a foreign drag another member
// began (an X11 program's drag that reaches a Wayland window, where the X display no longer sees the
// pointer). The session goes on without a second beginning. Main thread only.
#pragma once

#include "GlobalDragWatcher.h"

#include <memory>
#include <optional>
#include <vector>

namespace quillory {

class DragWatcherGroup final : public GlobalDragWatcher {
public:
    // `seesEverywhere`: the index of the member that sees the pointer over every window, if any.
    explicit DragWatcherGroup(ShakeSensitivity sensitivity,
                              std::vector<std::unique_ptr<GlobalDragWatcher>> members,
                              std::optional<std::size_t> seesEverywhere = std::nullopt);
    ~DragWatcherGroup() override;

    [[nodiscard]] bool isRunning() const override;
    void start() override;
    void stop() override;
    void setShakeSensitivity(ShakeSensitivity sensitivity) override;
    [[nodiscard]] bool isSessionActive() const override;

    [[nodiscard]] GlobalDragWatcher& member(std::size_t index) const { return *members_.at(index); }

private:
    void memberEvent(std::size_t index, const Event& event);
    void memberOwnDrag(std::size_t index, OwnDragPhase phase, Point p);

    std::vector<std::unique_ptr<GlobalDragWatcher>> members_;
    // The member whose session (foreign or own) is being passed on; none between sessions.
    std::optional<std::size_t> passing_;
    bool passingOwn_ = false; // the session passed on is a drag of our own
    std::optional<std::size_t> seesEverywhere_;
};

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the pointer samples of system-wide drags into drag sessions. A session starts only when the drag
// selection has changed since the last button release and carries a type the island can take, so window moves
// and text selections never start one. Within a session every sample is a `moved`, each wiggle adds one
// `shake` right after the sample that completed it, and the button release ends it.
#pragma once

#include "Geometry.h"
#include "ShakeGestureRecognizer.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillory {

class DragSessionTracker {
public:
    struct Event {
        enum class Kind { began, moved, shake, ended };
        Kind kind;
        Point point;

        bool operator==(const Event&) const = default;
    };

    explicit DragSessionTracker(std::optional<ShakeGestureRecognizer::Thresholds> shakeThresholds);

    [[nodiscard]] bool isActive() const { return active_; }
    [[nodiscard]] std::optional<std::uint64_t> baselineChangeCount() const { return baselineChangeCount_; }

    // A session under way continues, but its wiggle progress starts over; nullopt turns wiggles off.
    void setShakeThresholds(std::optional<ShakeGestureRecognizer::Thresholds> thresholds);
    void prime(std::uint64_t changeCount) { baselineChangeCount_ = changeCount; }

    // One sample with the button held: none, one or two events, in order.
    std::vector<Event> mouseDragged(Point p, double time, std::uint64_t changeCount, bool carriesFiles);
    // The button release: `ended` when a session was under way.
    std::vector<Event> mouseUp(Point p, std::uint64_t changeCount);

private:
    std::optional<std::uint64_t> baselineChangeCount_;
    bool active_ = false;
    std::optional<ShakeGestureRecognizer> shake_;
};

} // namespace quillory

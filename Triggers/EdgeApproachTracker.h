// SPDX-License-Identifier: GPL-3.0-or-later
// A one-shot trigger for a drag nearing a screen edge that has an edge zone: it fires once when the pointer
// enters the band along the zone and re-arms only after the pointer has been outside every band. Edges that
// continue onto another screen never count, since the pointer can simply move on there.
#pragma once

#include "ScreenSnapshot.h"

#include <optional>
#include <vector>

namespace quillory {

class EdgeApproachTracker {
public:
    static constexpr double kDefaultDistance = 32;

    explicit EdgeApproachTracker(double distance = kDefaultDistance) : distance_(distance) {}

    [[nodiscard]] double distance() const { return distance_; }
    [[nodiscard]] bool isArmed() const { return armed_; }
    void setArmed(bool armed) { armed_ = armed; }

    // The edge zone whose approach band holds `p`; notch zones never count.
    [[nodiscard]] std::optional<Hotzone> zone(Point p, const std::vector<Hotzone>& zones,
                                              const std::vector<Rect>& screenFrames) const;
    // The approached zone, exactly once per entry into a band.
    std::optional<Hotzone> update(Point p, const std::vector<Hotzone>& zones,
                                  const std::vector<Rect>& screenFrames);
    void reset() { armed_ = false; }

private:
    double distance_;
    bool armed_ = false;
};

} // namespace quillory

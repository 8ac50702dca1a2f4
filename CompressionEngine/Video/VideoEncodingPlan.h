// SPDX-License-Identifier: GPL-3.0-or-later
// What one encoding pass is asked to produce, and the resolution ladder the plans are chosen from.
#pragma once

#include <cstdint>

namespace quillory {

// One rung of the resolution ladder. Lower rungs trade pixels, frame rate and sound for bit rate.
struct VideoLadderStep {
    std::int64_t maxLongEdge = 0;
    std::int64_t maxShortEdge = 0; // identifies the rung (540, 720, 1080)
    double maxFrameRate = 0;
    std::int64_t audioBitrate = 0;
    std::int64_t audioChannels = 0;

    static const VideoLadderStep full1080;
    static const VideoLadderStep hd720;
    static const VideoLadderStep sd540;

    bool operator==(const VideoLadderStep&) const = default;
};

inline constexpr VideoLadderStep kFull1080Step{1920, 1080, 60.0, 96000, 2};
inline constexpr VideoLadderStep kHD720Step{1280, 720, 30.0, 96000, 2};
inline constexpr VideoLadderStep kSD540Step{960, 540, 24.0, 64000, 1};
inline constexpr VideoLadderStep VideoLadderStep::full1080 = kFull1080Step;
inline constexpr VideoLadderStep VideoLadderStep::hd720 = kHD720Step;
inline constexpr VideoLadderStep VideoLadderStep::sd540 = kSD540Step;

struct VideoEncodingPlan {
    std::int64_t videoBitrate = 0; // H.264 average, bits per second
    std::int64_t width = 0;        // stored (unrotated) orientation, even, at least 2
    std::int64_t height = 0;
    double frameRate = 0;
    std::int64_t audioBitrate = 0; // 0: no sound is written
    std::int64_t audioChannels = 0;
    VideoLadderStep step;

    bool operator==(const VideoEncodingPlan&) const = default;
};

} // namespace quillory

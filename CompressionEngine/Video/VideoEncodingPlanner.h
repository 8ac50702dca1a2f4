// SPDX-License-Identifier: GPL-3.0-or-later
// Turns what is known about a source video and a byte budget into an encoding plan: the first plan for a
// target, a smaller one after an oversized result, a larger one after a strong undershoot, and the fixed
// high-quality plan of the HD preset. Pure arithmetic, deterministic, no media library.
//
// About 8 % of the budget is held back for the container and the encoder's drift; the video bit rate never
// goes below 180 kbit/s (under it a picture is not worth sending) and never above the source's own data rate.
#pragma once

#include "Video/VideoEncodingPlan.h"
#include "Video/VideoGeometry.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace quillory {

// floor(x + 0.000001) made even, and at least 2. Values beyond any real frame size saturate.
[[nodiscard]] std::int64_t evenDimension(double x);

class VideoEncodingPlanner {
public:
    static constexpr std::int64_t minimumVideoBitrate = 180000;

    // Total budget minus the audio share; 0 when the duration is not above zero.
    [[nodiscard]] static double rawVideoBitrate(std::int64_t targetBytes, double durationSeconds,
                                                std::int64_t audioBitrate);
    // The floor of the raw value, raised to the minimum.
    [[nodiscard]] static std::int64_t videoBitrate(std::int64_t targetBytes, double durationSeconds,
                                                   std::int64_t audioBitrate);
    [[nodiscard]] static VideoLadderStep ladderStep(double videoBitrate);

    // (width, height) in the stored orientation, scaled down (never up) to fit the rung's edges as displayed.
    [[nodiscard]] static std::pair<std::int64_t, std::int64_t> outputDimensions(const VideoSize& naturalSize,
                                                                                const AffineTransform& preferredTransform,
                                                                                std::int64_t maxLongEdge,
                                                                                std::int64_t maxShortEdge);

    // Throws QuilloryError::videoTooLongForTarget when the duration is not above zero or the budget leaves
    // less than the minimum video bit rate.
    [[nodiscard]] static VideoEncodingPlan targetSizePlan(std::int64_t targetBytes, double durationSeconds,
                                                          bool hasAudio, const VideoSize& naturalSize,
                                                          const AffineTransform& preferredTransform,
                                                          double sourceFrameRate, double sourceVideoBitrate);

    [[nodiscard]] static std::int64_t calibratedRetryBitrate(std::int64_t previousBitrate, std::int64_t targetBytes,
                                                             std::int64_t actualBytes);

    // One rung lower at a bit rate calibrated by the oversized result; absent below the minimum bit rate.
    [[nodiscard]] static std::optional<VideoEncodingPlan> retryPlan(const VideoEncodingPlan& previous,
                                                                    std::int64_t targetBytes, std::int64_t actualBytes,
                                                                    bool hasAudio, const VideoSize& naturalSize,
                                                                    const AffineTransform& preferredTransform,
                                                                    double sourceFrameRate);

    // One rung higher with the whole budget; absent when nothing would change or nothing could be gained.
    [[nodiscard]] static std::optional<VideoEncodingPlan>
    upgradePlan(const VideoEncodingPlan& previous, std::int64_t targetBytes, double durationSeconds, bool hasAudio,
                const VideoSize& naturalSize, const AffineTransform& preferredTransform, double sourceFrameRate,
                double sourceVideoBitrate);

    [[nodiscard]] static VideoEncodingPlan highQualityPlan(bool hasAudio, const VideoSize& naturalSize,
                                                           const AffineTransform& preferredTransform,
                                                           double sourceFrameRate, double sourceVideoBitrate);

    // The source's frame rate when it is finite and above zero, otherwise 30.
    [[nodiscard]] static double usableFrameRate(double sourceFrameRate);
};

} // namespace quillory

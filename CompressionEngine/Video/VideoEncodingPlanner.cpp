// SPDX-License-Identifier: GPL-3.0-or-later
#include "Video/VideoEncodingPlanner.h"

#include "QuilloryError.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillory {
namespace {

// Every double that becomes an integer passes through here. Plans are only ever made from finite, moderate
// numbers, but a byte target near the 64-bit limit, a vanishing duration or a corrupt data rate would
// otherwise make the conversion undefined. 2^53 is far above any real bit rate and still exact in a double.
constexpr double kLargestPlanValue = 9007199254740992.0;

// NaN is caught first because std::clamp passes it through and converting it to an integer is
// undefined. Infinities become plus or minus 2^53. Rounding goes toward negative infinity, so a
// rate pushed below zero by the sound's share stays negative and still fails the comparisons with
// the minimum.
std::int64_t floorToInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::floor(std::clamp(value, -kLargestPlanValue, kLargestPlanValue)));
}

// Used for the source's own rate, so that a cap taken from it never falls below the real value:
// 999999.2 gives 1000000.
std::int64_t ceilToInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::ceil(std::clamp(value, -kLargestPlanValue, kLargestPlanValue)));
}

// Allots 92 percent of the target's bits to picture and sound together. 10,000,000 bytes over 60 s
// give 80,000,000 x 0.92 / 60, about 1,226,666 bit/s. The duration must be above zero; callers
// check it first.
double budgetBitrate(std::int64_t targetBytes, double durationSeconds) {
    // The order of operations is part of the contract: plans must be reproducible to the bit.
    return static_cast<double>(targetBytes) * 8.0 * 0.92 / durationSeconds;
}

// Zero, negative and NaN rates all count as unknown, and the source then puts no cap on the plan.
bool knownSourceBitrate(double sourceVideoBitrate) { return sourceVideoBitrate > 0; }

double planFrameRate(const VideoLadderStep& step, double sourceFrameRate) {
    return std::min(step.maxFrameRate, VideoEncodingPlanner::usableFrameRate(sourceFrameRate));
}

// Without sound only the audio bitrate drops to 0; the channel count still comes from the rung, so
// the bitrate is what tells whether sound is written.
VideoEncodingPlan planOnStep(const VideoLadderStep& step, std::int64_t videoBitrate, bool hasAudio,
                             const VideoSize& naturalSize, const AffineTransform& transform, double sourceFrameRate) {
    const auto [width, height] =
        VideoEncodingPlanner::outputDimensions(naturalSize, transform, step.maxLongEdge, step.maxShortEdge);
    return VideoEncodingPlan{videoBitrate,
                             width,
                             height,
                             planFrameRate(step, sourceFrameRate),
                             hasAudio ? step.audioBitrate : 0,
                             step.audioChannels,
                             step};
}

} // namespace

std::int64_t evenDimension(double x) {
    // The small addition keeps a product such as 719.9999999 from being floored to 719 and then
    // evened down to 718.
    std::int64_t value = floorToInt64(x + 0.000001);
    value -= value % 2;
    // Anything that ends up at 2 or less, including zero, becomes 2, the smallest size a plan may
    // hold.
    return value < 3 ? 2 : value;
}

double VideoEncodingPlanner::usableFrameRate(double sourceFrameRate) {
    return std::isfinite(sourceFrameRate) && sourceFrameRate > 0 ? sourceFrameRate : 30.0;
}

// The result can be negative when the sound alone exceeds the budget. videoBitrate hides that by
// raising it to the minimum, so a caller who must know whether the target is reachable has to look
// at the raw value, as targetSizePlan does with its own.
double VideoEncodingPlanner::rawVideoBitrate(std::int64_t targetBytes, double durationSeconds,
                                             std::int64_t audioBitrate) {
    // Written as a negation so that a NaN duration is rejected along with zero and negative ones.
    if (!(durationSeconds > 0)) {
        return 0.0;
    }
    return budgetBitrate(targetBytes, durationSeconds) - static_cast<double>(audioBitrate);
}

std::int64_t VideoEncodingPlanner::videoBitrate(std::int64_t targetBytes, double durationSeconds,
                                                std::int64_t audioBitrate) {
    return std::max(minimumVideoBitrate, floorToInt64(rawVideoBitrate(targetBytes, durationSeconds, audioBitrate)));
}

// Both limits are inclusive: exactly 750000 gives the 720 rung, anything just below it the 540
// rung.
VideoLadderStep VideoEncodingPlanner::ladderStep(double videoBitrate) {
    if (videoBitrate >= 1800000) {
        return VideoLadderStep::full1080;
    }
    if (videoBitrate >= 750000) {
        return VideoLadderStep::hd720;
    }
    return VideoLadderStep::sd540; // also for NaN
}

std::pair<std::int64_t, std::int64_t> VideoEncodingPlanner::outputDimensions(const VideoSize& naturalSize,
                                                                             const AffineTransform& transform,
                                                                             std::int64_t maxLongEdge,
                                                                             std::int64_t maxShortEdge) {
    // Sizes may arrive negative or zero; the magnitude is used, and at least 1 keeps the scale
    // from dividing by zero.
    const double storedWidth = std::max(std::fabs(naturalSize.width), 1.0);
    const double storedHeight = std::max(std::fabs(naturalSize.height), 1.0);
    // True when the off-diagonal terms dominate, as in a 90 or 270 degree turn, mirrored or not. A
    // 180 degree turn has its weight on a and d, so width and height are not swapped.
    const bool quarterTurn = std::fabs(transform.b) > std::fabs(transform.a) && std::fabs(transform.d) < std::fabs(transform.c);
    const double displayWidth = quarterTurn ? storedHeight : storedWidth;
    const double displayHeight = quarterTurn ? storedWidth : storedHeight;
    const double longSide = std::max(displayWidth, displayHeight);
    const double shortSide = std::min(displayWidth, displayHeight);
    // Limits apply to the long and short side, so portrait and landscape are treated alike, and
    // 1.0 prevents enlargement. A 4000 x 3000 source on the 720 rung gets min(1, 0.32, 0.24) =
    // 0.24, giving 960 x 720.
    const double scale = std::min({1.0, static_cast<double>(maxLongEdge) / longSide,
                                   static_cast<double>(maxShortEdge) / shortSide});
    const std::int64_t outWidth = evenDimension(displayWidth * scale);
    const std::int64_t outHeight = evenDimension(displayHeight * scale);
    // Frames are encoded as stored; the rotation travels with the track.
    return quarterTurn ? std::pair{outHeight, outWidth} : std::pair{outWidth, outHeight};
}

VideoEncodingPlan VideoEncodingPlanner::targetSizePlan(std::int64_t targetBytes, double durationSeconds, bool hasAudio,
                                                       const VideoSize& naturalSize,
                                                       const AffineTransform& preferredTransform,
                                                       double sourceFrameRate, double sourceVideoBitrate) {
    if (!(durationSeconds > 0)) {
        throw QuilloryError::videoTooLongForTarget(durationSeconds, targetBytes);
    }
    const double budget = budgetBitrate(targetBytes, durationSeconds);
    // Sound is provisionally charged at the upper rungs' 96000. With a budget of 840000 this
    // leaves 744000 and picks the 540 rung; its cheaper sound then raises the video rate to
    // 776000, above the 750000 limit, yet the rung stays.
    const double provisional = hasAudio ? budget - 96000 : budget;
    const VideoLadderStep step = ladderStep(provisional);
    // The rung is not chosen again after the audio correction: a rung change here would move the boundary.
    const double raw = hasAudio ? budget - static_cast<double>(step.audioBitrate) : budget;
    // Tested before the source cap, so only a budget that is too small throws. A source slower
    // than the minimum is not an error; its rate is raised to the minimum below.
    if (!(raw >= static_cast<double>(minimumVideoBitrate))) {
        throw QuilloryError::videoTooLongForTarget(durationSeconds, targetBytes);
    }
    std::int64_t bitrate = floorToInt64(raw);
    if (knownSourceBitrate(sourceVideoBitrate)) {
        bitrate = std::max(minimumVideoBitrate, std::min(bitrate, ceilToInt64(sourceVideoBitrate)));
    }
    return planOnStep(step, bitrate, hasAudio, naturalSize, preferredTransform, sourceFrameRate);
}

// Scales the previous rate by how far the file missed, then takes another 12 percent off.
// 1,000,000 bit/s that produced 12,500,000 bytes against a target of 10,000,000 becomes about
// 704,000. The sizes are of whole files, sound included.
std::int64_t VideoEncodingPlanner::calibratedRetryBitrate(std::int64_t previousBitrate, std::int64_t targetBytes,
                                                          std::int64_t actualBytes) {
    // Without a measured size there is nothing to scale by, and zero would divide by zero.
    if (actualBytes <= 0) {
        return previousBitrate;
    }
    const double ratio = static_cast<double>(targetBytes) / static_cast<double>(actualBytes);
    return floorToInt64(static_cast<double>(previousBitrate) * ratio * 0.88);
}

// Returns nothing when the corrected rate falls below the minimum, which tells the caller that no
// further retry is possible.
std::optional<VideoEncodingPlan> VideoEncodingPlanner::retryPlan(const VideoEncodingPlan& previous,
                                                                 std::int64_t targetBytes, std::int64_t actualBytes,
                                                                 bool hasAudio, const VideoSize& naturalSize,
                                                                 const AffineTransform& preferredTransform,
                                                                 double sourceFrameRate) {
    const std::int64_t bitrate = calibratedRetryBitrate(previous.videoBitrate, targetBytes, actualBytes);
    if (bitrate < minimumVideoBitrate) {
        return std::nullopt;
    }
    const VideoLadderStep candidate = ladderStep(static_cast<double>(bitrate));
    // From 1080 this is the 720 rung, otherwise the 540 rung. A 1080 plan corrected to 2,400,000
    // would still qualify for 1080 by rate, but is held to 720. A plan already on 540 stays there
    // and only its rate changes.
    const VideoLadderStep lower = previous.step.maxShortEdge >= 1080 ? VideoLadderStep::hd720 : VideoLadderStep::sd540;
    // A retry always gives up at least one rung: the same rung at a lower rate rarely fits where it missed.
    const VideoLadderStep step = lower.maxShortEdge < candidate.maxShortEdge ? lower : candidate;
    return planOnStep(step, bitrate, hasAudio, naturalSize, preferredTransform, sourceFrameRate);
}

// Moves up one rung at most and computes the rate afresh from the byte budget instead of reusing
// the previous plan's rate. An empty result means a further pass would gain nothing or could not
// be afforded.
std::optional<VideoEncodingPlan> VideoEncodingPlanner::upgradePlan(const VideoEncodingPlan& previous,
                                                                   std::int64_t targetBytes, double durationSeconds,
                                                                   bool hasAudio, const VideoSize& naturalSize,
                                                                   const AffineTransform& preferredTransform,
                                                                   double sourceFrameRate, double sourceVideoBitrate) {
    std::optional<VideoLadderStep> next;
    if (previous.step.maxShortEdge < 720) {
        next = VideoLadderStep::hd720;
    } else if (previous.step.maxShortEdge < 1080) {
        next = VideoLadderStep::full1080;
    }
    if (!next) {
        return std::nullopt;
    }
    const bool known = knownSourceBitrate(sourceVideoBitrate);
    // targetSizePlan caps at the same rounded-up source rate, so a plan that hit that cap compares
    // equal here.
    if (known && static_cast<double>(previous.videoBitrate) >= std::ceil(sourceVideoBitrate)) {
        return std::nullopt; // already at the source's own rate: more pixels would only cost bytes
    }
    const double budget = durationSeconds > 0 ? budgetBitrate(targetBytes, durationSeconds) : 0.0;
    // Only the 720 and 1080 rungs can be reached here and both use 96000 for sound, so the
    // constant matches either.
    std::int64_t bitrate = floorToInt64(budget - (hasAudio ? 96000.0 : 0.0));
    if (known) {
        bitrate = std::min(bitrate, ceilToInt64(sourceVideoBitrate));
    }
    if (bitrate < minimumVideoBitrate) {
        return std::nullopt;
    }
    const auto [width, height] =
        outputDimensions(naturalSize, preferredTransform, next->maxLongEdge, next->maxShortEdge);
    const double frameRate = planFrameRate(*next, sourceFrameRate);
    // A small source can come out identical on both rungs. 640 x 360 at 24 fps does, so it stops
    // here; at 30 fps the 540 rung thins it to 24 and the 720 rung does not, so the upgrade goes
    // ahead. Exact comparison of the rates works because both come from planFrameRate.
    if (width == previous.width && height == previous.height && frameRate == previous.frameRate) {
        return std::nullopt;
    }
    return VideoEncodingPlan{bitrate, width, height, frameRate, hasAudio ? 96000 : 0, 2, *next};
}

VideoEncodingPlan VideoEncodingPlanner::highQualityPlan(bool hasAudio, const VideoSize& naturalSize,
                                                        const AffineTransform& preferredTransform,
                                                        double sourceFrameRate, double sourceVideoBitrate) {
    const auto [width, height] = outputDimensions(naturalSize, preferredTransform, 1920, 1080);
    constexpr double kFullHDPixels = 2073600;
    const double pixels = std::min(static_cast<double>(width) * static_cast<double>(height), kFullHDPixels);
    const double proportional = pixels * 4500000.0 / kFullHDPixels; // 4.5 Mbit/s at 1920 x 1080
    // Takes 45 percent of the source rate, limited by the pixel-based rate, raised to at least
    // 600000 but never above the source. At 1920 x 1080, a 20 Mbit/s source gives 4.5 Mbit/s, 5
    // Mbit/s gives 2.25 Mbit/s, and 1 Mbit/s gives 600000. An unknown source at 1280 x 720 gets
    // 2,000,000.
    const double bitrate = knownSourceBitrate(sourceVideoBitrate)
                               ? std::min(sourceVideoBitrate,
                                          std::max(600000.0, std::min(0.45 * sourceVideoBitrate, proportional)))
                               : std::max(600000.0, proportional);
    // The sound rate of 128000 is above the rung's own 96000, so read it from the plan and not
    // from its step. The step is the 1080 one even when the picture is smaller.
    return VideoEncodingPlan{std::max(minimumVideoBitrate, floorToInt64(bitrate)),
                             width,
                             height,
                             std::min(60.0, usableFrameRate(sourceFrameRate)),
                             hasAudio ? 128000 : 0,
                             2,
                             VideoLadderStep::full1080};
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuilloryError.h"
#include "Video/VideoEncodingPlanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillory;

namespace {

// Checks the planner's arithmetic on plain numbers, without encoding a video. A first plan is
// derived from a byte target and a duration; a retry lowers it using the size actually reached,
// and an upgrade tries the next larger rung of the ladder. Retry and upgrade return an optional
// that is empty when no further plan is worthwhile, so the tests check for a value before reading
// it. Durations that cannot fit raise an error instead, which videoTooLongDuration turns into a
// number. The expected bit rates are written out, so a change to a factor or a rounding step shows
// up here.
constexpr std::int64_t kChatTarget = 9646899;
constexpr std::int64_t kMailTarget = 24641536;
const AffineTransform kIdentity{};
const AffineTransform kQuarterTurn{0, 1, -1, 0, 1080, 0};
const VideoSize kFullHD{1920, 1080};

// Returns the duration carried by the error, or -1 if a plan was made. No caller expects -1, so a
// missing error fails the comparison. The size, frame rate and unknown source rate are fixed,
// since only target, duration and sound matter here.
double videoTooLongDuration(std::int64_t target, double duration, bool hasAudio) {
    try {
        (void)VideoEncodingPlanner::targetSizePlan(target, duration, hasAudio, kFullHD, kIdentity, 30, 0);
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::videoTooLongForTarget);
        EXPECT_EQ(error.targetBytes(), target);
        return error.durationSeconds();
    }
    return -1;
}

} // namespace

TEST(VideoEncodingPlanner, FirstPlanForATarget) {
    struct Case {
        std::int64_t target;
        double duration;
        std::int64_t expectedBitrate;
        VideoLadderStep expectedStep;
        std::int64_t expectedAudio;
        std::int64_t expectedChannels;
    };
    // For 60 s the 1183352.944 bit/s available less 96000 for sound leave 1087352, cut to a whole
    // number. For 180 s the 394450.981 available less 96000 select the 540 rung, whose sound needs
    // only 64000, so the video gets 330450.
    const Case cases[] = {
        {kChatTarget, 60, 1087352, VideoLadderStep::hd720, 96000, 2},
        {kChatTarget, 180, 330450, VideoLadderStep::sd540, 64000, 1}, // rung from 298450.981, corrected by 64000
        {kMailTarget, 60, 2926695, VideoLadderStep::full1080, 96000, 2},
    };
    for (const auto& c : cases) {
        const auto plan = VideoEncodingPlanner::targetSizePlan(c.target, c.duration, true, kFullHD, kIdentity, 30, 0);
        EXPECT_EQ(plan.videoBitrate, c.expectedBitrate) << c.duration;
        EXPECT_EQ(plan.step, c.expectedStep) << c.duration;
        EXPECT_EQ(plan.audioBitrate, c.expectedAudio);
        EXPECT_EQ(plan.audioChannels, c.expectedChannels);
    }
    // The raw rate is 92 percent of the target's bits per second: 9646899 * 8 / 60 * 0.92.
    EXPECT_DOUBLE_EQ(VideoEncodingPlanner::rawVideoBitrate(kChatTarget, 60, 0), 1183352.944);

    const auto silent = VideoEncodingPlanner::targetSizePlan(kChatTarget, 180, false, kFullHD, kIdentity, 30, 0);
    EXPECT_EQ(silent.audioBitrate, 0);
    // Without sound the audio bit rate is 0, but the channel count is still the rung's, so it
    // cannot be used to tell whether there is a sound track.
    EXPECT_EQ(silent.audioChannels, silent.step.audioChannels);
}

TEST(VideoEncodingPlanner, SourceBitrateCapsThePlanAndUnknownCapsNothing) {
    const auto capped = VideoEncodingPlanner::targetSizePlan(kChatTarget, 60, true, kFullHD, kIdentity, 30, 500000);
    EXPECT_EQ(capped.videoBitrate, 500000);
    // The minimum wins over the source cap: a source rate of 1000 does not pull the plan below it.
    const auto floorOfCap = VideoEncodingPlanner::targetSizePlan(kChatTarget, 60, true, kFullHD, kIdentity, 30, 1000);
    EXPECT_EQ(floorOfCap.videoBitrate, VideoEncodingPlanner::minimumVideoBitrate);
    const auto uncapped = VideoEncodingPlanner::targetSizePlan(kChatTarget, 60, true, kFullHD, kIdentity, 30, 0);
    EXPECT_EQ(uncapped.videoBitrate, 1087352);
}

TEST(VideoEncodingPlanner, TooLongOrEmptyDurationsAreRejectedWithTheirFigures) {
    // Over 600 s about 118335 bit/s are available. After 64000 for sound some 54335 remain, far
    // below the minimum of 180000.
    EXPECT_EQ(videoTooLongDuration(kChatTarget, 600, true), 600);
    EXPECT_EQ(videoTooLongDuration(kChatTarget, 0, true), 0);
    EXPECT_EQ(videoTooLongDuration(kChatTarget, 4 * 3600, true), 4 * 3600);
    // NaN is unequal to itself, so it needs isnan where the other cases compare directly.
    EXPECT_TRUE(std::isnan(videoTooLongDuration(kChatTarget, std::nan(""), true)));
    // The longest durations that still fit: about 290.99 s / 394.45 s and 743.29 s / 1007.57 s.
    const struct {
        std::int64_t target;
        bool hasAudio;
        double fits;
        double failsAt;
    } limits[] = {{kChatTarget, true, 290.9, 291.0},
                  {kChatTarget, false, 394.4, 394.5},
                  {kMailTarget, true, 743.2, 743.3},
                  {kMailTarget, false, 1007.5, 1007.6}};
    // The limits follow from the lowest rung: 180000 for video plus 64000 for sound. The smaller
    // target has 71001176 usable bits, which last 290.99 s at 244000 bit/s and 394.45 s at 180000.
    // Each pair of durations lies just either side of such a limit.
    for (const auto& limit : limits) {
        EXPECT_NO_THROW((void)VideoEncodingPlanner::targetSizePlan(limit.target, limit.fits, limit.hasAudio, kFullHD,
                                                                   kIdentity, 30, 0));
        EXPECT_EQ(videoTooLongDuration(limit.target, limit.failsAt, limit.hasAudio), limit.failsAt);
    }
}

TEST(VideoEncodingPlanner, OutOfRangeNumbersNeverReachAnIntegerConversion) {
    // A vanishing duration or an absurd data rate saturates instead of overflowing.
    const auto plan = VideoEncodingPlanner::targetSizePlan(std::numeric_limits<std::int64_t>::max(), 1e-300, false,
                                                           kFullHD, kIdentity, std::nan(""), 1e300);
    EXPECT_GT(plan.videoBitrate, 0);
    // An unusable source frame rate gives 30.
    EXPECT_EQ(plan.frameRate, 30.0);
    EXPECT_GT(VideoEncodingPlanner::calibratedRetryBitrate(std::numeric_limits<std::int64_t>::max(),
                                                           std::numeric_limits<std::int64_t>::max(), 1),
              0);
    EXPECT_EQ(evenDimension(std::nan("")), 2);
    EXPECT_EQ(evenDimension(-std::numeric_limits<double>::infinity()), 2);
    EXPECT_GT(evenDimension(std::numeric_limits<double>::infinity()), 0);
    // The helper answers a zero duration with the minimum, while targetSizePlan rejects the same
    // duration with an error.
    EXPECT_EQ(VideoEncodingPlanner::videoBitrate(kChatTarget, 0, 0), VideoEncodingPlanner::minimumVideoBitrate);
    // NaN fails every comparison, and has to end on the lowest rung.
    EXPECT_EQ(VideoEncodingPlanner::ladderStep(std::nan("")), VideoLadderStep::sd540);
}

TEST(VideoEncodingPlanner, OutputDimensions) {
    struct Case {
        VideoSize natural;
        AffineTransform transform;
        VideoLadderStep step;
        std::int64_t width;
        std::int64_t height;
    };
    // Long and short edges are limited separately, whichever way the picture lies: 720 by 1280 is
    // scaled by 0.75 to 540 by 960. For 1001 by 563 the long edge decides, the height becomes
    // 539.9, and rounding down to an even number gives 538. The sign of a dimension is ignored,
    // and the smallest result is 2 by 2.
    const Case cases[] = {
        {{3840, 2160}, kIdentity, VideoLadderStep::full1080, 1920, 1080},
        {{1920, 1080}, kQuarterTurn, VideoLadderStep::hd720, 1280, 720}, // stored orientation
        {{720, 1280}, kIdentity, VideoLadderStep::sd540, 540, 960},
        {{1001, 563}, kIdentity, VideoLadderStep::sd540, 960, 538},
        {{1280, 720}, kIdentity, VideoLadderStep::full1080, 1280, 720}, // never upscaled
        {{1, 1}, kIdentity, VideoLadderStep::sd540, 2, 2},
        {{-1920, 1080}, kIdentity, VideoLadderStep::hd720, 1280, 720},
    };
    for (const auto& c : cases) {
        const auto [width, height] = VideoEncodingPlanner::outputDimensions(c.natural, c.transform,
                                                                            c.step.maxLongEdge, c.step.maxShortEdge);
        EXPECT_EQ(width, c.width) << c.natural.width << "x" << c.natural.height;
        EXPECT_EQ(height, c.height) << c.natural.width << "x" << c.natural.height;
    }
    // Scaling can land a hair below a whole number. Plain truncation would make this 537 and then
    // 536, losing two rows.
    EXPECT_EQ(evenDimension(537.9999995), 538);
    EXPECT_EQ(evenDimension(3), 2);
}

TEST(VideoEncodingPlanner, FrameRateNeverExceedsSourceOrRung) {
    const struct {
        double source;
        double onFull1080;
        double onHD720;
    } cases[] = {{24, 24, 24}, {0, 30, 30}, {std::nan(""), 30, 30}, {-5, 30, 30}, {120, 60, 30}};
    // With equal target and actual size the retry lowers 1000000 to 880000 and moves to the 720
    // rung. That rung allows 30 fps where the 1080 rung allows 60, so a 120 fps source shows both
    // limits.
    const VideoEncodingPlan previous{1000000, 1920, 1080, 60, 0, 2, VideoLadderStep::full1080};
    for (const auto& c : cases) {
        EXPECT_EQ(VideoEncodingPlanner::targetSizePlan(kMailTarget, 10, false, kFullHD, kIdentity, c.source, 0)
                      .frameRate,
                  c.onFull1080);
        const auto hd = VideoEncodingPlanner::retryPlan(previous, 1000, 1000, false, kFullHD, kIdentity, c.source);
        ASSERT_TRUE(hd.has_value());
        ASSERT_EQ(hd->step, VideoLadderStep::hd720);
        EXPECT_EQ(hd->frameRate, c.onHD720);
    }
}

TEST(VideoEncodingPlanner, RetryCalibratesAndDropsARung) {
    // The old rate is scaled by target over actual size and then by 0.88 as a margin: 1087352 *
    // 9646899 / 12000000 * 0.88 = 769235, rounded down.
    EXPECT_EQ(VideoEncodingPlanner::calibratedRetryBitrate(1087352, kChatTarget, 12000000), 769235);
    // An actual size of 0 gives nothing to calibrate with, so the rate is returned unchanged and
    // no division takes place.
    EXPECT_EQ(VideoEncodingPlanner::calibratedRetryBitrate(1087352, kChatTarget, 0), 1087352);

    const auto plan = [](std::int64_t bitrate, VideoLadderStep step) {
        return VideoEncodingPlan{bitrate, 1, 1, 30, 96000, 2, step};
    };
    struct Case {
        VideoEncodingPlan previous;
        std::int64_t actual;
        std::optional<VideoLadderStep> expected;
    };
    // A retry drops at least one rung until the lowest is reached. In the first case the new rate
    // of about 3.4 Mbit/s would still suit 1080, yet 720 is chosen. In the last it falls to about
    // 340000, so 720 is skipped.
    const Case cases[] = {
        {plan(4000000, VideoLadderStep::full1080), 10000000, VideoLadderStep::hd720}, // still >= 1.8 Mbit/s
        {plan(1087352, VideoLadderStep::hd720), 12000000, VideoLadderStep::sd540},
        {plan(400000, VideoLadderStep::sd540), 10000000, VideoLadderStep::sd540},
        {plan(4000000, VideoLadderStep::full1080), 100000000, VideoLadderStep::sd540}, // calibrated rate decides
    };
    for (const auto& c : cases) {
        const auto retry = VideoEncodingPlanner::retryPlan(c.previous, kChatTarget, c.actual, true, kFullHD,
                                                           kIdentity, 30);
        ASSERT_TRUE(retry.has_value());
        EXPECT_EQ(retry->step, *c.expected);
        EXPECT_EQ(retry->videoBitrate,
                  VideoEncodingPlanner::calibratedRetryBitrate(c.previous.videoBitrate, kChatTarget, c.actual));
        // Sound is taken from the new rung, not carried over from the previous plan's 96000.
        EXPECT_EQ(retry->audioBitrate, retry->step.audioBitrate);
    }
    // A calibrated rate of 179999 gives no retry plan; 180000 does.
    EXPECT_EQ(VideoEncodingPlanner::calibratedRetryBitrate(204545, 1000, 1000), 179999);
    EXPECT_EQ(VideoEncodingPlanner::calibratedRetryBitrate(204546, 1000, 1000), 180000);
    EXPECT_FALSE(VideoEncodingPlanner::retryPlan(plan(204545, VideoLadderStep::sd540), 1000, 1000, true, kFullHD,
                                                 kIdentity, 30));
    EXPECT_TRUE(VideoEncodingPlanner::retryPlan(plan(204546, VideoLadderStep::sd540), 1000, 1000, true, kFullHD,
                                                kIdentity, 30));
}

TEST(VideoEncodingPlanner, UpgradeGoesOneRungUpOnlyWhenSomethingChanges) {
    const auto first = VideoEncodingPlanner::targetSizePlan(kChatTarget, 180, true, kFullHD, kIdentity, 30, 0);
    ASSERT_EQ(first.step, VideoLadderStep::sd540);
    const auto upgrade = VideoEncodingPlanner::upgradePlan(first, kChatTarget, 180, true, kFullHD, kIdentity, 30, 0);
    ASSERT_TRUE(upgrade.has_value());
    EXPECT_EQ(upgrade->step, VideoLadderStep::hd720);
    // The larger picture comes with a lower video rate: the 720 rung spends 96000 on sound instead
    // of 64000, so 394450 less 96000 leaves 298450, down from 330450.
    EXPECT_EQ(upgrade->videoBitrate, 298450);
    EXPECT_EQ(upgrade->width, 1280);
    EXPECT_EQ(upgrade->audioBitrate, 96000);
    EXPECT_EQ(upgrade->audioChannels, 2);

    const VideoEncodingPlan top{4000000, 1920, 1080, 60, 96000, 2, VideoLadderStep::full1080};
    // The highest rung has nothing above it, so there is no upgrade.
    EXPECT_FALSE(VideoEncodingPlanner::upgradePlan(top, kMailTarget, 10, true, kFullHD, kIdentity, 60, 0));

    // A 640 by 360 picture fits both boxes, is never enlarged, has no sound here and runs below
    // both frame rate limits. The next rung would repeat the same encoding.
    const VideoSize small{640, 360};
    const auto smallPlan = VideoEncodingPlanner::targetSizePlan(kChatTarget, 200, false, small, kIdentity, 24, 0);
    ASSERT_EQ(smallPlan.step, VideoLadderStep::sd540);
    EXPECT_FALSE(VideoEncodingPlanner::upgradePlan(smallPlan, kChatTarget, 200, false, small, kIdentity, 24, 0));

    // Already at the source's rate: nothing to gain.
    EXPECT_FALSE(VideoEncodingPlanner::upgradePlan(first, kChatTarget, 180, true, kFullHD, kIdentity, 30,
                                                   static_cast<double>(first.videoBitrate)));
    // The source rate caps the upgraded bit rate.
    const auto capped = VideoEncodingPlanner::upgradePlan(first, kChatTarget, 180, true, kFullHD, kIdentity, 30, 400000);
    ASSERT_TRUE(capped.has_value());
    // Both 400000 and the 350000.5 below exceed the first plan's 330450, so an upgrade is offered.
    // Its rate of 298450 is already under either cap.
    EXPECT_EQ(capped->videoBitrate, 298450);
    const auto cappedLow =
        VideoEncodingPlanner::upgradePlan(first, kChatTarget, 180, true, kFullHD, kIdentity, 30, 350000.5);
    ASSERT_TRUE(cappedLow.has_value());
    EXPECT_EQ(cappedLow->videoBitrate, 298450);
}

TEST(VideoEncodingPlanner, HighQualityPlan) {
    const struct {
        VideoSize size;
        double sourceBitrate;
        std::int64_t expected;
    } cases[] = {{{1920, 1080}, 10000000, 4500000},
                 {{1280, 720}, 2000000, 900000},
                 {{1280, 720}, 1000000, 600000},
                 {{640, 360}, 0, 600000},
                 {{1920, 1080}, 500000, 500000},
                 {{1920, 1080}, 100000, 180000}};
    // For the third case 450000 is lifted to 600000, which is also used when the source rate is
    // unknown. The result may not exceed the source's 500000 in the fifth case, but the minimum of
    // 180000 still overrides a source rate of 100000. The 90 fps input is limited to 60
    // throughout.
    for (const auto& c : cases) {
        const auto plan = VideoEncodingPlanner::highQualityPlan(true, c.size, kIdentity, 90, c.sourceBitrate);
        EXPECT_EQ(plan.videoBitrate, c.expected) << c.size.width << " " << c.sourceBitrate;
        EXPECT_EQ(plan.frameRate, 60);
        EXPECT_EQ(plan.audioBitrate, 128000);
        EXPECT_EQ(plan.audioChannels, 2);
        EXPECT_EQ(plan.step, VideoLadderStep::full1080);
    }
    EXPECT_EQ(VideoEncodingPlanner::highQualityPlan(false, kFullHD, kIdentity, 30, 0).audioBitrate, 0);
}

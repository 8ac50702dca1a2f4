// SPDX-License-Identifier: GPL-3.0-or-later
// The numbers that steer the classical subject segmentation, in one place with the reason for each.
#pragma once

namespace quillory::SegmentationTuning {

// Segmentation works on a reduced copy: GrabCut is roughly linear in pixels, and edges are refined by the
// guided filter and the Lanczos upscale afterwards.
inline constexpr double kWorkingEdge = 640;
// Pictures thinner than this (after reduction) have no room for a subject and a background around it.
inline constexpr int kMinWorkingSide = 8;
// The ring along the picture's edges that is taken as background, as a share of the shorter side.
inline constexpr double kBorderShare = 0.02;
inline constexpr int kMinBorderPixels = 2;
// A subject crossing the frame shows as a sharp step in colour along the ring: the mean over this many steps
// on each side of a place, compared, must differ by at least kMinSubjectContrast and by this factor more than
// the ring's typical change from step to step.
inline constexpr int kStepWindow = 3;
inline constexpr double kStepOverTypicalChange = 4.0;
// A subject's own parts make steps too: crossing stretches closer than this share of the ring are one
// crossing.
inline constexpr double kMaxCrossingGapShare = 0.03;
// More separate crossings than this make a textured or busy border, where steps do not mark subjects.
inline constexpr int kMaxCrossings = 3;
// Most of the ring is background: one crossing covers at most this share of it, all of them this.
inline constexpr double kMaxCrossingShare = 0.4;
inline constexpr double kMaxCrossingsShare = 0.5;
// Colour clusters of the border: enough for a few background tones or a coarse texture.
inline constexpr int kBorderClusters = 6;
inline constexpr int kClusterIterations = 10;
inline constexpr int kClusterAttempts = 2;
// Contrast (CIE76 ΔE) below which a pixel counts as background however plain the border is.
inline constexpr double kMinBackgroundContrast = 6.0;
// Contrast a pixel needs to seed the subject: at least this, and clearly above the border's own spread.
inline constexpr double kMinSubjectContrast = 14.0;
inline constexpr double kSubjectOverBorderSpread = 1.6;
// Border spread (90th percentile of ΔE to the background model) above which the border counts as busy and
// saliency must confirm the subject seeds.
inline constexpr double kBusyBorderSpread = 8.0;
// The percentile of the border's own distances to its model that counts as the border's spread.
inline constexpr double kBorderSpreadPercentile = 0.9;
// A busy border whose detail (mean |Laplacian| of L over kFocusWindow pixels, its kFocusPercentile) is this
// many times below the picture's sharpest places (kFocusPeakPercentile) is a defocused background: then
// subject seeds must be sharper than kSharpOverRing times the border, and so must most of the result.
inline constexpr int kFocusWindow = 7;
inline constexpr double kFocusPercentile = 0.75;
inline constexpr double kFocusPeakPercentile = 0.98;
inline constexpr double kDefocusedContrast = 4.0;
inline constexpr double kSharpOverRing = 2.0;
inline constexpr int kGrabCutIterations = 4;
// Pieces smaller than this share of the picture are specks, not subjects.
inline constexpr double kMinInstanceShare = 0.005;
// A "subject" covering nearly everything means the background model failed: treat it as no subject.
inline constexpr double kMaxSubjectShare = 0.97;
// Alpha below this half-way point counts as transparent background in pictures that already have alpha.
inline constexpr int kTransparentAlpha = 128;
// A hole enclosed by the subject stays a hole only when it looks like the background (its median distance to
// the model is within the background contrast); otherwise it is part of the subject (eyes, a pale patch).
// A result is trusted only when its outline is mostly clear: the band of kOutlineBand pixels on either side
// of the outline may hold at most this share of pixels whose contrast is neither background nor subject (a
// soft shadow, a subject that fades into the backdrop).
inline constexpr int kOutlineBand = 2;
inline constexpr double kMaxUnclearOutlineShare = 0.5;
// Guided-filter edge softening: window radius in working pixels and regularisation (in 8-bit units, squared).
inline constexpr int kGuidedRadius = 2;
inline constexpr double kGuidedEpsilon = 0.04 * 255 * 0.04 * 255;

} // namespace quillory::SegmentationTuning

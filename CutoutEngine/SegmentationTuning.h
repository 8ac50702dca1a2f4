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
inline constexpr int kGrabCutIterations = 4;
// Pieces smaller than this share of the picture are specks, not subjects.
inline constexpr double kMinInstanceShare = 0.005;
// A "subject" covering nearly everything means the background model failed: treat it as no subject.
inline constexpr double kMaxSubjectShare = 0.97;
// Alpha below this half-way point counts as transparent background in pictures that already have alpha.
inline constexpr int kTransparentAlpha = 128;
// Guided-filter edge softening: window radius in working pixels and regularisation (in 8-bit units, squared).
inline constexpr int kGuidedRadius = 2;
inline constexpr double kGuidedEpsilon = 0.04 * 255 * 0.04 * 255;

} // namespace quillory::SegmentationTuning

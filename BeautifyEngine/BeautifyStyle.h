// SPDX-License-Identifier: GPL-3.0-or-later
// Every size, ratio and colour of the beautified picture, named once with the reason it has its value.
// Positions of the background recipes are fractions of the working size with y pointing up (0 = bottom).
#pragma once

namespace quillory::BeautifyStyle {

// Backgrounds are drawn no larger than this on their long side, then blurred and scaled up: the cost does not
// grow with the canvas and the result is always soft.
inline constexpr double kBackgroundMaxEdge = 320;
inline constexpr int kBackgroundMinSide = 8;
// Background blur (σ) as a share of the working size's long side.
inline constexpr double kBackgroundBlurShare = 0.035;

// Aurora: two glows of the third colour and a tilted band of light in the fourth.
inline constexpr double kAuroraGlow1X = 0.82, kAuroraGlow1Y = 0.86, kAuroraGlow1Radius = 0.8, kAuroraGlow1Alpha = 0.9;
inline constexpr double kAuroraGlow2X = 0.08, kAuroraGlow2Y = 0.10, kAuroraGlow2Radius = 0.7, kAuroraGlow2Alpha = 0.55;
inline constexpr double kAuroraBandRadius = 0.42, kAuroraBandAlpha = 0.42;
inline constexpr double kAuroraBandScaleX = 1.9, kAuroraBandScaleY = 0.32; // a flattened ellipse ...
inline constexpr double kAuroraBandRotation = -0.38;                       // ... tilted clockwise ...
inline constexpr double kAuroraBandX = 0.48, kAuroraBandY = 0.52;          // ... across the middle

// Paper: a flat tone darkened towards the edges by the second colour, a faint highlight, and grain.
inline constexpr double kPaperVignetteX = 0.5, kPaperVignetteY = 0.56;
inline constexpr double kPaperVignetteInner = 0.3, kPaperVignetteOuter = 0.95, kPaperVignetteAlpha = 0.55;
inline constexpr double kPaperHighlightX = 0.25, kPaperHighlightY = 0.85, kPaperHighlightRadius = 0.65;
inline constexpr double kPaperHighlightAlpha = 0.1;
// Grain multiplies the paper by a grey between these two values (averaging 1: no overall darkening).
inline constexpr double kGrainBase = 0.95, kGrainRange = 0.1;

// Mesh: four corner colours blended, with glows of the second and third colour.
inline constexpr double kMeshGlow1X = 0.32, kMeshGlow1Y = 0.38, kMeshGlow1Radius = 0.48, kMeshGlow1Alpha = 0.5;
inline constexpr double kMeshGlow2X = 0.72, kMeshGlow2Y = 0.68, kMeshGlow2Radius = 0.42, kMeshGlow2Alpha = 0.45;

// A missing preset colour draws as this mid grey.
inline constexpr double kFallbackGrey = 0.5;

// Layout: the margin is capped at the image's longer side; corners never drop below kMinCornerRadius pixels
// (unless the image is smaller) nor exceed half the shorter side.
inline constexpr double kMaxPaddingRatio = 1.0;
inline constexpr double kMinCornerRadius = 6;
inline constexpr double kMaxCornerShare = 0.5;
inline constexpr double kMinRenderScale = 0.0001;
inline constexpr double kMinPreviewEdge = 16;
// Canvas height search tolerance: the smallest height whose rounded width reaches the padded width.
inline constexpr double kAspectWidthSlack = 0.5;
inline constexpr double kAspectEpsilon = 1e-7;

// Shadows: a wide soft layer and a tight contact layer under the image, in a deep blue-black.
inline constexpr double kShadowRed = 0.04, kShadowGreen = 0.05, kShadowBlue = 0.11;
inline constexpr double kShadowAlpha = 0.45;            // at intensity 1 (intensity is capped at 1)
inline constexpr double kWideShadowBlur = 0.045;        // σ as a share of the image's shorter side
inline constexpr double kWideShadowDrop = 0.028;        // downward offset, same unit
inline constexpr double kContactShadowBlur = 0.006;
inline constexpr double kContactShadowDrop = 0.004;
inline constexpr double kMinBlurRadius = 0.5;           // below this a layer is offset only, not blurred

// An image whose least opaque pixel is at least this opaque counts as opaque and gets rounded corners.
inline constexpr int kOpaqueAlpha = 250;

// Output: JPEG quality for photo sources.
inline constexpr double kJPEGQuality = 0.9;

} // namespace quillory::BeautifyStyle

// SPDX-License-Identifier: GPL-3.0-or-later
// The shell windows' look as data: the settings form, the onboarding and its wiggle demo. Sizes and font
// sizes are logical pixels (fonts set with QFont::setPixelSize), times seconds, opacities 0...1. The colours
// come from the island's palette (IslandTheme.h) through ShellTheme.h.
#pragma once

#include "Toolkit/AnimationTiming.h"

namespace quillory::shell::metrics {

using island::Spring;

// The two windows the presenter makes (content sizes).
namespace window {
inline constexpr int kSettingsWidth = 520;
inline constexpr int kSettingsHeight = 560;
inline constexpr int kOnboardingWidth = 640;
inline constexpr int kOnboardingHeight = 540;
} // namespace window

// Controls shared by both windows.
namespace controls {
inline constexpr double kLabelFontSize = 13;      // row labels and control texts
inline constexpr double kNoteFontSize = 11;       // explanatory notes, secondary colour
inline constexpr double kFocusRingWidth = 2;      // keyboard focus: accent ring around the control
inline constexpr double kFocusRingOpacity = 0.55; // its opacity
inline constexpr double kFocusRingGap = 2;        // between the control and its ring
// A disabled control is drawn whole at this opacity: faint enough to read as unavailable at a glance, yet
// its state (on or off, the option chosen) stays legible.
inline constexpr double kDisabledOpacity = 0.45;

inline constexpr double kToggleWidth = 38; // switch track
inline constexpr double kToggleHeight = 22;
inline constexpr double kToggleKnobInset = 2;         // knob inside the track
inline constexpr double kToggleOffFillOpacity = 0.16; // track when off: overlay colour at this opacity
inline constexpr double kToggleKnobShadowOpacity = 0.25;
inline constexpr Spring kToggleSpring{0.25, 0.82}; // knob travel and track colour

inline constexpr double kButtonHeight = 28;
inline constexpr double kButtonRadius = 7;
inline constexpr double kButtonHorizontalPadding = 14;
inline constexpr double kButtonFillOpacity = 0.07;        // plain button: overlay fill
inline constexpr double kButtonHoverFillOpacity = 0.11;   // ...under the pointer
inline constexpr double kButtonPressedFillOpacity = 0.16; // ...held down
inline constexpr double kButtonBorderOpacity = 0.12;      // plain button: overlay border
inline constexpr double kDefaultButtonPressedDarken =
    115; // default (accent) button held down: QColor::darker

inline constexpr double kPickerHeight = 26;
inline constexpr double kPickerRadius = 6;
inline constexpr double kPickerHorizontalPadding = 10;
inline constexpr double kPickerChevronWidth = 7;    // the up-down chevrons at the trailing end
inline constexpr double kPickerChevronHeight = 4;   // each chevron's height
inline constexpr double kPickerChevronGap = 3;      // between the two chevrons
inline constexpr double kPickerChevronSpacing = 10; // between text and chevrons
inline constexpr double kPickerMinimumWidth = 120;

inline constexpr double kRadioSize = 16;      // radio circle
inline constexpr double kRadioDotSize = 6;    // white dot of the selected radio
inline constexpr double kRadioSpacing = 8;    // between circle and text
inline constexpr double kRadioRowSpacing = 6; // between the options of one group
inline constexpr double kRadioBorderOpacity = 0.28;
} // namespace controls

// The settings form: sections of rows on rounded group backgrounds, scrolling inside the window.
namespace settings {
inline constexpr int kMinimumWidth = 480; // the form never gets smaller than this
inline constexpr int kMinimumHeight = 520;
inline constexpr double kOuterPadding = 20;         // around the whole form
inline constexpr double kSectionSpacing = 18;       // between sections
inline constexpr double kHeaderFontSize = 12;       // section header, semibold, secondary colour
inline constexpr double kHeaderSpacing = 6;         // between header and group
inline constexpr double kHeaderInset = 4;           // header text indent relative to the group
inline constexpr double kGroupRadius = 10;          // group background corners
inline constexpr double kGroupBorderOpacity = 0.06; // hairline around the group (overlay colour)
inline constexpr double kRowMinimumHeight = 38;
inline constexpr double kRowHorizontalPadding = 14;
inline constexpr double kRowVerticalPadding = 7;
inline constexpr double kSeparatorOpacity = 0.08; // hairline between rows (overlay colour)
inline constexpr double kLabelColumnSpacing = 16; // between a label and its control
inline constexpr double kQuickActionSpacing = 8;  // between buttons in a row
} // namespace settings

// The onboarding window.
namespace onboarding {
inline constexpr double kPadding = 28;
inline constexpr double kSpacing = 18;
inline constexpr double kHeaderSpacing = 6;
inline constexpr double kTitleFontSize = 24;    // bold
inline constexpr double kSubtitleFontSize = 13; // secondary colour
inline constexpr double kSampleRowHeight = 188;
inline constexpr double kSampleRowSpacing = 14;
inline constexpr double kPanelRadius = 16;        // sample card and demo panel
inline constexpr double kPanelFillOpacity = 0.05; // their fill: overlay colour at this opacity
inline constexpr double kSampleSpacing = 10;
inline constexpr double kSamplePadding = 14;
inline constexpr double kSampleImageMaximumHeight = 124;
inline constexpr double kSampleImageRadius = 6;
inline constexpr double kSampleShadowRadius = 5;
inline constexpr double kSampleShadowOffsetY = 2;
inline constexpr double kSampleShadowOpacity = 0.33;
inline constexpr double kDragMeFontSize = 12; // "Drag me", semibold, accent
inline constexpr double kDragMeSymbolSize = 13;
inline constexpr double kDragMeSpacing = 5;
inline constexpr double kSpinnerSize = 18;        // while the sample is made
inline constexpr double kSpinnerRevolution = 0.9; // seconds per turn
inline constexpr double kBorderWidth = 2;         // accent border of the sample card in the first step
inline constexpr double kBorderOpacity = 0.9;
inline constexpr double kStepListSpacing = 6;
inline constexpr double kStepRowSpacing = 12;
inline constexpr double kStepRowHorizontalPadding = 14;
inline constexpr double kStepRowVerticalPadding = 9;
inline constexpr double kStepRowRadius = 12;
inline constexpr double kStepRowCurrentFillOpacity = 0.12; // accent behind the current step
inline constexpr double kBadgeSize = 26;
inline constexpr double kBadgeIdleOpacity = 0.18;  // badge of a step still to come: secondary colour
inline constexpr double kBadgeCheckSize = 12;      // "checkmark", bold, white
inline constexpr double kBadgeNumberFontSize = 13; // bold
inline constexpr double kStepFontSize = 14;
inline constexpr double kDoneFontSize = 13; // semibold, green
inline constexpr double kDoneSymbolSize = 15;
inline constexpr double kDoneSpacing = 6;
inline constexpr double kFooterMinimumSpacing = 16;
inline constexpr Spring kStepSpring{0.32, 0.82}; // every change of the step
inline constexpr double kDoneEnterScale = 0.96;  // the done label scales in from this, fading
} // namespace onboarding

// The looping cartoon of the gesture beside the sample.
namespace wiggle {
inline constexpr double kLoopSeconds = 3.6;
inline constexpr double kReducedMotionPhase = 2.0; // the still frame
inline constexpr double kStartX = 0.34;            // where the file rests, as fractions of the panel
inline constexpr double kStartY = 0.56;
inline constexpr double kWiggleStart = 0.3;
inline constexpr double kWiggleEnd = 1.5;
inline constexpr double kWiggleAmplitude = 20;
inline constexpr double kWigglePeriod = 1.2; // two full swings of the sine take this long
inline constexpr double kIslandShownFrom = 1.5;
inline constexpr double kIslandShownUntil = 3.3;
inline constexpr double kFadeFrom = 3.1;
inline constexpr double kFadeLength = 0.4;
inline constexpr double kDropFrom = 2.1;
inline constexpr double kDropLength = 0.6;
inline constexpr double kShrinkFrom = 2.7;
inline constexpr double kShrinkLength = 0.4;
inline constexpr double kShrinkMinimum = 0.2;
inline constexpr double kDropTravel = 119;         // from S to the Beautify bubble's centre
inline constexpr double kIslandCentreOffset = 104; // from S to the island's centre
inline constexpr double kHiddenIslandScale = 0.7;  // about the scene's left edge midpoint
inline constexpr double kGrowBeautifyAfter = 0.6;  // drop progress after which Beautify grows
inline constexpr double kGrownBubbleScale = 1.25;
inline constexpr double kIslandSpacing = 8;
inline constexpr double kIslandHorizontalPadding = 14;
inline constexpr double kIslandHeight = 44;
inline constexpr double kIslandStrokeOpacity = 0.12; // primary colour, 1 px inside the capsule
inline constexpr double kBubbleSize = 22;
inline constexpr double kBubbleSymbolSize = 9; // bold, white
inline constexpr double kFileWidth = 34;
inline constexpr double kFileHeight = 26;
inline constexpr double kFileRadius = 5;
inline constexpr double kFileSymbolSize = 12; // "photo", blue
inline constexpr double kFileShadowOpacity = 0.2;
inline constexpr double kFileShadowRadius = 3;
inline constexpr double kFileShadowOffsetY = 1;
inline constexpr double kPointerSize = 15; // "cursorarrow", bold, primary
inline constexpr double kPointerOffsetX = 8;
inline constexpr double kPointerOffsetY = 10;
inline constexpr double kArrowSize = 13; // "arrow.left.and.right", bold, accent
inline constexpr double kArrowOffsetY = 34;
inline constexpr double kCaptionFontSize = 11; // "Like this", semibold, secondary
inline constexpr double kCaptionPadding = 12;
} // namespace wiggle

} // namespace quillory::shell::metrics

// SPDX-License-Identifier: GPL-3.0-or-later
// The island's look and pace as data: every size, radius, font size, opacity, fixed colour, duration and
// spring that its views paint with, and the delays after which it opens, folds and goes by itself. Paint code
// and the controller take their numbers from here and hold none of their own.
//
// Units: lengths and font sizes are logical pixels (fonts are set with QFont::setPixelSize, never point
// sizes), angles degrees, animation times seconds, delays milliseconds on the scheduler's clock. Colours
// that follow the light or dark appearance are in IslandTheme.h; the fixed ones are here as RGB in 0...1
// with the opacity they are used at named next to them.
#pragma once

#include "Toolkit/AnimationTiming.h"

#include <chrono>

namespace quillory::island {

// An sRGB colour with opacity, usable in constant expressions; IslandTheme.h turns it into a QColor.
struct ColorSpec {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    [[nodiscard]] static constexpr ColorSpec grey(double level, double opacity = 1) {
        return {level, level, level, opacity};
    }
    friend constexpr bool operator==(const ColorSpec&, const ColorSpec&) = default;
};

namespace colors {
inline constexpr ColorSpec kWhite{1, 1, 1}; // glyphs on accent tiles, labels on badges and on the notch
inline constexpr ColorSpec kBlack{0, 0, 0}; // the notch background
inline constexpr ColorSpec kCutoutAccent{0.30, 0.84, 0.60};      // Cut Out bubble, cards and pills
inline constexpr ColorSpec kCompressAccent{0.30, 0.62, 1.0};     // Compress
inline constexpr ColorSpec kBeautifyAccent{1.0, 0.60, 0.28};     // Beautify
inline constexpr ColorSpec kRenameAccent{0.78, 0.46, 1.0};       // AI Rename
inline constexpr ColorSpec kShelfAccent = ColorSpec::grey(0.55); // the shelf's neutral "accent"
// Labels on accent fills (hovered pills, the selected chip): dark, since white on these light accents stays
// under 3:1.
inline constexpr ColorSpec kInkOnAccent = ColorSpec::grey(0.08);
// The accents as text (card titles), at least 4.5:1 on a card of each appearance, also over the darkest or
// lightest desktop that shows through the material.
inline constexpr ColorSpec kCutoutTextOnDark = kCutoutAccent;
inline constexpr ColorSpec kCompressTextOnDark{0.47, 0.71, 1.0};
inline constexpr ColorSpec kBeautifyTextOnDark = kBeautifyAccent;
inline constexpr ColorSpec kRenameTextOnDark{0.84, 0.57, 1.0};
inline constexpr ColorSpec kShelfTextOnDark = ColorSpec::grey(0.72);
inline constexpr ColorSpec kCutoutTextOnLight{0.0, 0.41, 0.25};
inline constexpr ColorSpec kCompressTextOnLight{0.0, 0.345, 0.745};
inline constexpr ColorSpec kBeautifyTextOnLight{0.59, 0.26, 0.0};
inline constexpr ColorSpec kRenameTextOnLight{0.48, 0.2, 0.745};
inline constexpr ColorSpec kShelfTextOnLight = ColorSpec::grey(0.36);
} // namespace colors

// Panel sizes of each look, collapsed and expanded (islandSize() in IslandPresentation.h computes from
// these).
namespace panel {
inline constexpr double kNotchMinimumTopInset = 24; // top inset of the notch look on a screen without a notch
inline constexpr double kCollapsedNotchWidth = 220; // folded notch tab width
inline constexpr double kCollapsedNotchExtraHeight = 30; // folded notch tab height below the top inset
inline constexpr double kCollapsedSideWidth = 34;        // folded side tab width
inline constexpr double kCollapsedSideHeight = 96;       // folded side tab height
inline constexpr double kCollapsedFloatingWidth = 220;   // folded floating tab width
inline constexpr double kCollapsedFloatingHeight = 40;   // folded floating tab height
inline constexpr double kExpandedWidth = 600;            // expanded notch and floating width
inline constexpr double kScreenMargin = 24; // an island widened for its cards keeps this far from the sides
inline constexpr double kExpandedBaseHeight = 108; // expanded notch/floating height before rows (+ top inset)
inline constexpr double kPillsRowHeight = 44;      // the sub-option pill row of an open bubble
inline constexpr double kBannerRowHeight = 34;     // the banner row
inline constexpr double kCardRowMinimumHeight = 120;    // measured card row height is clamped from here...
inline constexpr double kCardRowMaximumHeight = 320;    // ...to here
inline constexpr double kCardRowUnmeasuredHeight = 196; // card row height before the row has measured itself
inline constexpr double kSideWideWidth = 406;           // expanded side look with its card column
inline constexpr double kSideNarrowWidth = 96;          // expanded side look with the bubble column only
inline constexpr double kSideHeight = 470;              // expanded side look, always
} // namespace panel

// The root view: hub layout for each look and its show/hide pose.
namespace root {
inline constexpr double kHiddenHubScale = 0.86;        // hub scale while not shown (about the look's anchor)
inline constexpr double kHiddenHubOpacity = 0;         // hub opacity while not shown
inline constexpr double kTopRowHeight = 96;            // notch/floating: shelf slot, bubbles and toolbar row
inline constexpr double kTopRowHorizontalPadding = 14; // notch/floating: row padding left and right
inline constexpr double kBubbleSpacing = 10;           // notch/floating: between shelf slot and bubbles
inline constexpr double kSideColumnSpacing = 10;       // side: between the bubble column and the card column
inline constexpr double kSideBubbleColumnWidth = 96;   // side: bubble column width
inline constexpr double kSideBubbleSpacing = 6;        // side: between bubbles in the column
inline constexpr double kSideBubbleColumnPadding = 10; // side: bubble column padding on all sides
inline constexpr double kSideCardColumnWidth = 300;    // side: card column width
inline constexpr double kSideCardColumnSpacing = 8;    // side: between pills, card row and banner blocks
inline constexpr double kSidePillsPadding = 10;        // side: padding around the pill column
inline constexpr double kSideHeaderPadding = 8;        // side: toolbar header padding top, left and right
} // namespace root

// The island's background shape (IslandBackground.h).
namespace background {
inline constexpr double kNotchBottomRadius = 26;    // notch: bottom corners (top corners square)
inline constexpr double kPanelRadius = 22;          // side and floating: all four corners
inline constexpr double kInnerStrokeWidth = 1;      // side and floating: inner border width
inline constexpr double kInnerStrokeOpacity = 0.12; // side and floating: border in the primary colour
inline constexpr double kShadowBlurRadius = 18;     // drop shadow of the panel: blur radius
inline constexpr double kShadowOffsetY = 6;         // drop shadow: downward offset
inline constexpr double kShadowOpacity = 0.32;      // drop shadow: black at this opacity
inline constexpr double kShadowMargin = 28;         // room the shadow needs around the shape (blur + offset)
// The side and floating material over other windows. Nothing blurs what lies behind it on most desktops, so it
// is all but opaque: a page of black text on white behind it shows through at under 1.1:1, which no one reads.
inline constexpr double kMaterialOpacity = 0.98;
// Where the compositor blurs behind the island (KWin), the lighter fill lets the blurred desktop through.
inline constexpr double kBlurredMaterialOpacity = 0.8;
} // namespace background

// Action bubbles of the hub.
namespace bubble {
inline constexpr double kColumnWidth = 72;         // width of a bubble's column (tile and title)
inline constexpr double kStackSpacing = 5;         // between tile and title
inline constexpr double kTileSize = 48;            // the round tile
inline constexpr double kSymbolSize = 20;          // glyph on the tile, semibold, white
inline constexpr double kGlowOpacityHovered = 0.9; // accent glow around the tile when hovered
inline constexpr double kGlowOpacity = 0.45;       // accent glow otherwise
inline constexpr double kGlowRadiusHovered = 14;   // glow blur radius when hovered
inline constexpr double kGlowRadius = 6;           // glow blur radius otherwise
inline constexpr double kHoverScale = 1.16;       // tile scale when the bubble or one of its pills is hovered
inline constexpr double kTitleFontSize = 11;      // title, medium, one line
inline constexpr double kTitleOpacity = 0.9;      // title in the primary colour at this opacity
inline constexpr double kDimmedOpacity = 0.35;    // whole column when the dragged kind is unsupported
inline constexpr Spring kHoverSpring{0.25, 0.7};  // hover scale and glow
inline constexpr int kGradientTopLightness = 112; // tile fill: QColor::lighter() of the accent at the top
} // namespace bubble

// The shelf slot (first in the bubble row).
namespace shelfSlot {
inline constexpr double kColumnWidth = 72;          // width of the slot's column
inline constexpr double kStackSpacing = 5;          // between tile and title
inline constexpr double kTileSize = 48;             // the dashed tile
inline constexpr double kCornerRadius = 14;         // tile corners
inline constexpr double kDashLineWidth = 1.5;       // dashed inner border, secondary colour
inline constexpr double kDashOn = 4;                // dash length
inline constexpr double kDashOff = 3;               // gap length
inline constexpr double kFillOpacityHovered = 0.18; // tile fill (white) when hovered
inline constexpr double kFillOpacity = 0.06;        // tile fill (white) otherwise
inline constexpr double kSymbolSize = 18;           // "tray.full.fill", semibold, secondary colour
inline constexpr double kHoverScale = 1.12;         // tile scale when hovered
inline constexpr double kBadgeOffsetX = 20;         // count badge centre: right of the tile centre
inline constexpr double kBadgeOffsetY = -20;        // count badge centre: above the tile centre
inline constexpr double kTitleFontSize = 11;        // "Shelf", medium, secondary colour
inline constexpr Spring kHoverSpring{0.25, 0.7};    // hover scale and fill
} // namespace shelfSlot

// Count badges: "×N" on the shelf slot and the shelf stack (red), on a card preview (blue).
namespace badge {
inline constexpr double kFontSize = 10;         // bold, white
inline constexpr double kHorizontalPadding = 5; // left and right of the text
inline constexpr double kVerticalPadding = 1;   // above and below the text
inline constexpr double kCardPreviewInset = 4;  // card preview badge: inside the top-trailing corner
} // namespace badge

// Sub-option pills of an open bubble.
namespace pill {
inline constexpr double kRowSpacing = 8;            // between pills in a row (notch/floating)
inline constexpr double kColumnSpacing = 6;         // between pills in a column (side)
inline constexpr double kRowHorizontalPadding = 14; // row padding left and right
inline constexpr double kFontSize = 12;             // label, semibold, one line
inline constexpr double kHorizontalPadding = 12;    // label padding left and right
inline constexpr double kHeight = 30;               // pill height (capsule)
inline constexpr double kFillOpacityHovered = 0.95; // accent fill when hovered (label kInkOnAccent)
inline constexpr double kFillOpacity = 0.28;        // accent fill otherwise (label primary)
inline constexpr double kBorderOpacity = 0.8;       // accent inner border opacity
inline constexpr double kBorderWidth = 1;           // inner border width when not hovered
inline constexpr double kBorderWidthHovered = 0;    // no border when hovered
inline constexpr double kHoverScale = 1.08;         // pill scale when hovered
// A pill spanning a column grows sideways by at most this much each side when hovered: 1.08 of the column's
// width would reach past the panel's padding and cover its edge.
inline constexpr double kColumnHoverGrowth = 4;
inline constexpr Spring kHoverSpring{0.22, 0.7}; // hover scale and fill
} // namespace pill

// Every round button and chip of the island: its feedback under the pointer.
namespace controls {
inline constexpr double kHoverCircleBoost =
    0.08;                                       // the circle (or chip) is this much more opaque when hovered
inline constexpr double kPressedOpacity = 0.55; // the glyph or label while pressed
} // namespace controls

// Pin, clear and hide buttons of the hub.
namespace toolbar {
inline constexpr double kSpacing = 6;         // between buttons
inline constexpr double kButtonSize = 24;     // round button frame
inline constexpr double kSymbolSize = 11;     // glyph, semibold
inline constexpr double kCircleOpacity = 0.1; // button circle fill (white)
} // namespace toolbar

// The folded tab.
namespace tab {
inline constexpr double kSideSpacing = 6;            // side: between bolt and count (vertical)
inline constexpr double kSideBoltSize = 12;          // side: "bolt.fill", bold
inline constexpr double kRowSpacing = 8;             // notch/floating: between bolt, count and spinner
inline constexpr double kRowBoltSize = 11;           // notch/floating: "bolt.fill", bold
inline constexpr double kCountFontSize = 11;         // count, bold
inline constexpr double kBottomPadding = 7;          // notch/floating: content sits this far above the bottom
inline constexpr double kSpinnerSize = 12;           // the small indeterminate indicator while a card runs
inline constexpr double kSpinnerRevolution = 0.9;    // seconds per turn of that indicator
inline constexpr double kSpinnerLineWidth = 1.5;     // its ring
inline constexpr double kSpinnerTrackOpacity = 0.25; // the full ring under the turning arc
inline constexpr double kSpinnerArcDegrees = 100;    // the turning arc's length
} // namespace tab

// Banner row.
namespace banner {
inline constexpr double kSpacing = 6;                 // between symbol and text
inline constexpr double kSymbolSize = 13;             // style symbol, in the style's colour
inline constexpr double kFontSize = 12;               // text, medium
inline constexpr int kMaximumLines = 2;               // longer texts are cut with an ellipsis
inline constexpr double kHorizontalPadding = 12;      // left and right
inline constexpr double kVerticalPadding = 6;         // top and bottom
inline constexpr double kActionFontSize = 11;         // the action chip's label (Undo), semibold
inline constexpr double kActionHorizontalPadding = 9; // action chip padding left and right
inline constexpr double kActionVerticalPadding = 3;   // action chip padding top and bottom
inline constexpr double kCloseButtonSize = 18;        // the close button of a banner that stays until dismissed
inline constexpr double kCloseSymbolSize = 8;
inline constexpr double kCloseCircleOpacity = 0.1;
} // namespace banner

// Option controls of cut-out and beautify cards.
namespace options {
inline constexpr double kCutoutChipSpacing = 4;           // between the two cut-out chips
inline constexpr double kCutoutChipFontSize = 10;         // chip label, medium
inline constexpr double kCutoutChipHorizontalPadding = 7; // chip padding left and right
inline constexpr double kCutoutChipVerticalPadding = 3;   // chip padding top and bottom
inline constexpr double kChipFillOpacity = 0.12; // chip capsule fill (white); also unselected aspect chips
inline constexpr double kBeautifyRowSpacing = 5; // between the swatch row and the aspect row
inline constexpr double kSwatchSpacing = 4;      // between swatches
inline constexpr double kSwatchSize = 14;        // swatch circle diameter
inline constexpr double kSwatchSelectedRingWidth = 2; // white inner ring of the selected swatch
inline constexpr double kSwatchFadeLength = 12; // a swatch row's end with more beyond it fades over this
inline constexpr double kAspectChipSpacing = 3;                                   // between aspect chips
inline constexpr double kAspectChipFontSize = 9;                                  // aspect label, semibold
inline constexpr double kAspectChipHorizontalPadding = 5; // aspect chip padding left and right
inline constexpr double kAspectChipVerticalPadding = 2;   // aspect chip padding top and bottom
inline constexpr double kCornerButtonMinimumGap = 2;      // least space before the corner-size button
inline constexpr double kCornerSymbolSize = 10;           // corner-size glyph
inline constexpr double kCornerButtonSize = 16;           // corner-size button (glyph only, no circle)
} // namespace options

// Progress ring and scan line of a running card.
namespace ring {
inline constexpr double kLineWidth = 4;      // track and arc
inline constexpr double kTrackOpacity = 0.2; // track (white)
inline constexpr double kMinimumTrim = 0.04; // the arc never shows less than this fraction
inline constexpr double kCardRingSize = 34;  // ring frame on a card preview
inline constexpr Timing kProgressAnimation = Timing::easeOut(0.2); // arc follows progress
} // namespace ring

namespace scanline {
inline constexpr double kBandHeight = 18;   // the sweeping band
inline constexpr double kPeakOpacity = 0.6; // tint opacity in the middle of the band
inline constexpr double kClipRadius = 10;   // clip of the whole view
inline constexpr Timing kSweep = Timing::easeInOut(1.1).repeatForever(true); // down in 1.1 s, back in 1.1 s
} // namespace scanline

// Card row and shelf stack.
namespace cardRow {
inline constexpr double kSpacing = 10;           // between cards
inline constexpr double kHorizontalPadding = 12; // content padding left and right
inline constexpr double kVerticalPadding = 8;    // content padding top and bottom
inline constexpr double kHeightWriteThreshold =
    0.5;                                     // a card row reports a new height only beyond this change
inline constexpr double kWheelLineStep = 20; // pixels per wheel line (the desktop's lines per notch apply)
inline constexpr double kEdgeFadeLength = 28; // an end with more cards beyond it fades into the background
} // namespace cardRow

namespace shelfStack {
inline constexpr double kWidth = 168;                // card width
inline constexpr double kPadding = 8;                // on every side
inline constexpr double kSpacing = 6;                // between header, pile and footer
inline constexpr double kCornerRadius = 14;          // card corners
inline constexpr double kFillOpacity = 0.08;         // card fill (white), no border
inline constexpr double kHeaderFontSize = 10;        // "Shelf", semibold, secondary colour
inline constexpr double kClearSymbolSize = 10;       // "xmark", semibold
inline constexpr double kClearButtonSize = 20;       // round clear button
inline constexpr double kClearCircleOpacity = 0.1;   // its circle (white)
inline constexpr double kPileHeight = 96;            // the pile area
inline constexpr int kPileCount = 3;                 // newest entries shown in the pile
inline constexpr double kThumbnailRequestSize = 120; // thumbnail size asked for
inline constexpr double kThumbnailWidth = 110;       // each pile picture
inline constexpr double kThumbnailHeight = 84;
inline constexpr double kThumbnailRadius = 8;           // picture corners
inline constexpr double kThumbnailFillOpacity = 0.9;    // white behind the picture
inline constexpr double kThumbnailShadowOpacity = 0.33; // black shadow of each picture
inline constexpr double kThumbnailShadowRadius = 3;     // its blur radius, no offset
inline constexpr double kRotationStep = 5;              // degrees: entry i is turned by (i - 1) × 5
inline constexpr double kFooterFontSize = 10; // file name (middle-elided) or hint (wrapped), regular, secondary
inline constexpr int kFooterMaximumLines = 2; // the hint's lines; the footer keeps room for them
} // namespace shelfStack

// Result card.
namespace card {
inline constexpr double kWidth = 168;          // card width
inline constexpr double kPadding = 8;          // on every side
inline constexpr double kSpacing = 6;          // between header, preview and status
inline constexpr double kCornerRadius = 14;    // card corners
inline constexpr double kFillOpacity = 0.08;   // card fill (white)
inline constexpr double kBorderOpacity = 0.12; // inner border (white)
inline constexpr double kBorderWidth = 1;
inline constexpr double kIconButtonSize = 20;     // round icon buttons (header and quick actions)
inline constexpr double kIconSymbolSize = 10;     // their glyph, semibold
inline constexpr double kIconCircleOpacity = 0.1; // their circle (white)
inline constexpr double kHeaderSpacing = 4;       // title and header buttons
inline constexpr double kTitleFontSize = 10;      // action history, semibold, in the card's tint
inline constexpr double kPreviewHeight = 96;      // preview area
inline constexpr double kPreviewWidth = kWidth - 2 * kPadding; // 152
inline constexpr double kPreviewRadius = 10;                   // backdrop and checkerboard clip
inline constexpr double kPreviewBackdropOpacity = 0.25;        // black backdrop
inline constexpr double kThumbnailRequestSize = 150;           // thumbnail size asked for
inline constexpr double kThumbnailPadding = 6;                 // around the thumbnail
inline constexpr double kRunningThumbnailOpacity = 0.45;       // dimmed preview while running
inline constexpr double kCopiedTextFontSize = 10;              // copied text in the preview
inline constexpr int kCopiedTextMaximumLines = 6;
inline constexpr double kCopiedTextPadding = 8;
inline constexpr double kStatusFontSize = 11;    // running title or "c / n", medium; "Cancelled", regular
inline constexpr double kDetailFontSize = 10;    // failure message, file names, failure count
inline constexpr int kFailureMaximumLines = 3;   // failure message lines
inline constexpr double kDoneSpacing = 5;        // rows of the done status
inline constexpr double kSizeBadgeFontSize = 10; // size badge, bold, white
inline constexpr double kSizeBadgeHorizontalPadding = 6;
inline constexpr double kSizeBadgeVerticalPadding = 2;
inline constexpr int kSizeBadgeMaximumLines = 2;              // a badge text wider than the card wraps once
inline constexpr int kSizeBadgeNarrowestStretch = 75;         // ...after being set narrower, down to 3/4 width
inline constexpr double kSizeBadgeSavedOpacity = 1;      // green capsule with a real saving (solid: white text
                                                          // on a see-through green stays under 4.5:1)
inline constexpr double kSizeBadgeOptimalOpacity = 0.4;   // grey capsule when all were already optimal
inline constexpr double kSizeBadgeOptimalOpacityLight = 1; // ...on the light appearance, where white text on
                                                           // a see-through grey would not read
inline constexpr double kSizeBadgeHiddenScale = 0.00001; // size badge comes and goes from this scale, faded
inline constexpr double kSummarySpacing = 2;             // size badge and the converted file's name below it
inline constexpr double kActionSpacing = 4;              // quick-action buttons
} // namespace card

// Drag-out and file pictures.
namespace dragOut {
inline constexpr double kStartDistanceSquared = 16; // a press becomes a drag beyond 4 px of movement
inline constexpr int kPictureEdge = 128; // device pixels of the pictures a pile is drawn from (2x at 64 px)
inline constexpr int kItemOffsetMaximumSteps = 4;      // a pile is drawn from at most this many more files
inline constexpr double kPlaceholderIconOpacity = 0.6; // file icon shown until the thumbnail arrives
inline constexpr double kCheckerSquare = 6;            // transparency checkerboard square
inline constexpr double kCheckerGrey = 0.86;           // its grey squares (white level) on white
} // namespace dragOut

// The magnetic hint bar shown near a trigger zone.
namespace hint {
inline constexpr double kBarLength = 72;              // along the zone
inline constexpr double kBarThickness = 6;            // across it
inline constexpr double kPadding = 8;                 // around the capsule for its glow
inline constexpr double kGradientStartOpacity = 0.85; // accent at the start of the gradient
inline constexpr double kGradientEndOpacity = 0.7;    // purple at its end
inline constexpr double kGlowOpacityBright = 0.75;    // accent glow, bright phase
inline constexpr double kGlowRadiusBright = 8;
inline constexpr double kGlowOpacityDim = 0.25; // accent glow, dim phase
inline constexpr double kGlowRadiusDim = 3;
inline constexpr double kOpacityBright = 1;                                    // whole bar, bright phase
inline constexpr double kOpacityDim = 0.55;                                    // whole bar, dim phase
inline constexpr Timing kBreathe = Timing::easeInOut(0.9); // dim -> bright, or back
inline constexpr int kBreatheLegs = 3;                      // dim -> bright -> dim -> bright, then it rests
inline constexpr int kRepaintMilliseconds = 40;             // 25 frames a second at most while it breathes
} // namespace hint

// Animations of the island as a whole and of its rows.
namespace motion {
inline constexpr Timing kShow = Timing::spring(0.28, 0.72);       // isShown to true
inline constexpr Timing kHide = Timing::easeIn(0.16);             // isShown to false
inline constexpr Timing kCollapse = Timing::spring(0.3, 0.8);     // folding into the tab
inline constexpr Timing kExpand = Timing::spring(0.28, 0.72);     // unfolding from the tab
inline constexpr Timing kPanelFrame = Timing::easeInOut(0.24);    // the panel's frame after a layout change
inline constexpr Timing kCloseBubble = Timing::easeOut(0.18);     // pills close
} // namespace motion

// Delays after which the island acts by itself, and how long it shows a message of its own. Each runs on the
// scheduler, so tests run them on a manual clock.
namespace delays {
using Milliseconds = std::chrono::milliseconds;
// An island with nothing on it goes this long after a drag ended, after a drag left it, or after its last
// card or shelf item went.
inline constexpr Milliseconds kDismissAfterDragEnd{600};
inline constexpr Milliseconds kDismissAfterDragExit{500};
inline constexpr Milliseconds kDismissWhenEmptied{1200};
// A dismissal that found the island still wanted (a drop arriving, a message, a drag near it) looks again.
inline constexpr Milliseconds kDismissRecheck{500};
inline constexpr Milliseconds kOrderOut{180};        // the hidden panel leaves the screen (kHide has run)
inline constexpr Milliseconds kIslandCollapse{6000}; // an idle island with content folds into its tab
// The pointer is looked at this often while it may have left the island without the window being told.
inline constexpr Milliseconds kPointerWatch{150};
// After the island was shown or placed its shadow is painted again twice: once its first frames are up, and
// once more after a frame animation has settled.
inline constexpr Milliseconds kFirstShadowRefresh{80};
inline constexpr Milliseconds kSecondShadowRefresh{320};
inline constexpr Milliseconds kBubbleOpen{180};  // a drag resting on a bubble opens its pills
inline constexpr Milliseconds kBubbleClose{320}; // open pills close once the drag rests elsewhere
// The warning that another program holds the hot key stays this long.
inline constexpr Milliseconds kHotKeyRefusedBanner{3500};
} // namespace delays

} // namespace quillory::island

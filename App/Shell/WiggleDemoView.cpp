// SPDX-License-Identifier: GPL-3.0-or-later
#include "WiggleDemoView.h"

#include "Toolkit/Glyphs.h"
#include "Toolkit/IslandTheme.h"
#include "Toolkit/Shapes.h"
#include "ShellMetrics.h"
#include "ShellTexts.h"
#include "ShellTheme.h"
#include "Toolkit/SoftShadow.h"
#include "WiggleDemoScene.h"

#include <QPainter>

namespace quillory::shell {
namespace {

namespace m = metrics::wiggle;

// A colour as a soft vertical gradient, lighter at the top: the standard look of a filled accent shape.
QLinearGradient accentGradient(const QColor& color, const QRectF& box) {
    // The gradient's ends are in the painter's current coordinates, so `box` has to be the
    // rectangle of the shape that is filled with it.
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, color.lighter(112));
    gradient.setColorAt(1, color.darker(108));
    return gradient;
}

void paintIsland(QPainter& painter, const WiggleDemoScene& scene, const std::vector<DropActionKind>& bubbles,
                 const ShellPalette& palette) {
    // The scene gives opacity 0 while the island is hidden, and also once it has faded out.
    if (scene.islandOpacity <= 0) {
        return;
    }
    painter.save();
    painter.setOpacity(scene.islandOpacity);
    // Translating before scaling puts the origin at the island's centre, so the scale changes its
    // size without moving it. The shift caused by scaling about the scene's left edge is already
    // in islandCentre and must not be applied again.
    painter.translate(scene.islandCentre);
    painter.scale(scene.islandScale, scene.islandScale);
    const double width = wiggleDemoIslandWidth(bubbles.size());
    const QRectF capsule(-width / 2, -m::kIslandHeight / 2, width, m::kIslandHeight);
    painter.fillPath(island::capsulePath(capsule), palette.controlBackground);
    painter.setPen(QPen(palette.island.primaryAt(m::kIslandStrokeOpacity), 1));
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the pen's width, so the outline stays inside the filled capsule.
    painter.drawPath(island::capsulePath(capsule.adjusted(0.5, 0.5, -0.5, -0.5)));
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < bubbles.size(); ++i) {
        // The centre of bubble i: the padding, i steps of bubble and gap, and half a bubble. A
        // padding of 10, bubbles of 30 and gaps of 5 would put the centres 25, 60 and 95 from the
        // capsule's left edge. The sum matches wiggleDemoIslandWidth(), so the right padding comes
        // out equal to the left.
        const double x = capsule.left() + m::kIslandHorizontalPadding +
                         static_cast<double>(i) * (m::kBubbleSize + m::kIslandSpacing) + m::kBubbleSize / 2;
        // Saved for each bubble, so that the shift and scale of one do not carry over to the next.
        painter.save();
        painter.translate(x, 0);
        // The scene has one scale per bubble when it was made from the same list; a bubble beyond
        // its end is drawn at its normal size.
        const double scale = i < scene.bubbleScales.size() ? scene.bubbleScales[i] : 1;
        painter.scale(scale, scale);
        const QRectF circle(-m::kBubbleSize / 2, -m::kBubbleSize / 2, m::kBubbleSize, m::kBubbleSize);
        painter.setBrush(accentGradient(island::accentColor(bubbles[i]), circle));
        painter.drawEllipse(circle);
        island::Glyphs::paint(painter, island::symbolName(bubbles[i]), QPointF(0, 0), m::kBubbleSymbolSize,
                              Qt::white, island::GlyphWeight::bold);
        painter.restore();
    }
    painter.restore();
}

void paintFile(QPainter& painter, const WiggleDemoScene& scene, const ShellPalette& palette) {
    if (scene.fileOpacity <= 0) {
        return;
    }
    painter.save();
    painter.setOpacity(scene.fileOpacity);
    // Everything below is placed around the origin, so the file shrinks about its own centre, and
    // its shadow, symbol and pointer shrink with it.
    painter.translate(scene.fileCentre);
    painter.scale(scene.fileScale, scene.fileScale);
    const QRectF tile(-m::kFileWidth / 2, -m::kFileHeight / 2, m::kFileWidth, m::kFileHeight);
    // Painted before the tile, which then covers the middle of the shadow.
    island::SoftShadow::paint(painter, island::SoftShadow::Shape::roundedRect(tile.size(), m::kFileRadius),
                              tile.center(), m::kFileShadowRadius,
                              QColor::fromRgbF(0, 0, 0, static_cast<float>(m::kFileShadowOpacity)),
                              m::kFileShadowOffsetY);
    painter.fillPath(island::continuousRoundedRect(tile, m::kFileRadius), Qt::white);
    island::Glyphs::paint(painter, QStringLiteral("photo"), QPointF(0, 0), m::kFileSymbolSize,
                          palette.island.blue);
    // The pointer holds the file by its lower right corner.
    const QPointF pointer(tile.right() - m::kPointerSize / 2 + m::kPointerOffsetX,
                          tile.bottom() - m::kPointerSize / 2 + m::kPointerOffsetY);
    island::Glyphs::paint(painter, QStringLiteral("cursorarrow"), pointer, m::kPointerSize,
                          palette.island.primary, island::GlyphWeight::bold);
    painter.restore();
}

} // namespace

WiggleDemoView::WiggleDemoView(std::vector<DropActionKind> bubbles, QWidget* parent)
    : QWidget(parent), bubbles_(std::move(bubbles)), clock_([] { return std::chrono::system_clock::now(); }) {
    // The animated value itself is not used for drawing. Its changes only ask for repaints, and
    // each paint takes its moment from the clock through currentPhase().
    frames_.setOnChange([this](double) { update(); });
    // The panel's corners are rounded, so the widget must not promise to paint its whole
    // rectangle; what lies behind it shows there.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

double WiggleDemoView::currentPhase() const {
    // With reduced motion the phase is fixed, so each paint shows the same still picture.
    return island::MotionSettings::reduceMotion() ? m::kReducedMotionPhase : wiggleDemoPhase(clock_());
}

void WiggleDemoView::followMotionSetting() {
    if (isVisible() && !island::MotionSettings::reduceMotion()) {
        // The run need not start together with the demo's loop, because the phase comes from the
        // clock. The demo therefore joins its loop at whatever moment the clock gives.
        frames_.animateTo(1.0, island::Timing::linear(m::kLoopSeconds).repeatForever(false));
    } else {
        // Setting the value stops the ticking; the picture stays as currentPhase() gives it at the
        // next paint.
        frames_.set(0.0);
    }
}

void WiggleDemoView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt already counts the widget as visible when it sends this event, so the isVisible() test
    // passes.
    followMotionSetting();
}

void WiggleDemoView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.set(0.0); // nothing ticks for a panel that is not on screen
}

void WiggleDemoView::paintEvent(QPaintEvent*) {
    // Checked here because each tick leads to a paint, so a change of the setting is noticed at
    // the next frame. After that isAnimating() is false and this branch is not taken again.
    if (frames_.isAnimating() && island::MotionSettings::reduceMotion()) {
        frames_.set(0.0); // reduce motion was switched on while the demo played
    }
    // Fetched for each paint, so a changed theme shows with the next one.
    const ShellPalette palette = currentShellPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = rect();
    painter.fillPath(island::continuousRoundedRect(panel, metrics::onboarding::kPanelRadius),
                     palette.overlayAt(metrics::onboarding::kPanelFillOpacity));

    painter.save();
    // Keeps the moving parts inside the rounded panel. The restore after the arrow lifts the clip
    // again.
    painter.setClipPath(island::continuousRoundedRect(panel, metrics::onboarding::kPanelRadius));
    // The phase is read once per paint, so island, file and arrow all show the same moment.
    const WiggleDemoScene scene = wiggleDemoScene(currentPhase(), panel.size(), bubbles_);
    // The island goes first, so the file passes over the bubble it is dropped on.
    paintIsland(painter, scene, bubbles_, palette);
    paintFile(painter, scene, palette);
    if (scene.arrowShown) {
        island::Glyphs::paint(painter, QStringLiteral("arrow.left.and.right"), scene.arrowCentre,
                              m::kArrowSize, palette.island.accent, island::GlyphWeight::bold);
    }
    painter.restore();

    // The caption comes after the restore and takes nothing from the scene, so it stays in place
    // at full strength while the file and the island fade.
    painter.setFont(island::islandFont(m::kCaptionFontSize, island::FontWeight::semibold));
    painter.setPen(palette.island.secondary);
    painter.drawText(
        panel.adjusted(m::kCaptionPadding, m::kCaptionPadding, -m::kCaptionPadding, -m::kCaptionPadding),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, texts::likeThis());
}

} // namespace quillory::shell

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/HintPanel.h"

#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandTheme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillory::island {

namespace {

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

double mix(double dim, double bright, double t) {
    return dim + (bright - dim) * t;
}

} // namespace

MagneticHintView::MagneticHintView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    breathe_.setOnChange([this](double) { update(); });
}

void MagneticHintView::paint(QPainter& painter, const QRectF& bar, double breathe, bool vertical,
                             bool withGlow) {
    const IslandPalette palette = IslandTheme::instance().palette();
    const QPainterPath shape = capsule(bar);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(mix(hint::kOpacityDim, hint::kOpacityBright, breathe));

    if (withGlow) {
        // A soft halo: the outline stroked ever thinner, each layer adding a little of the accent, so the
        // glow is strongest at the bar's edge and fades out over its radius.
        const double radius = mix(hint::kGlowRadiusDim, hint::kGlowRadiusBright, breathe);
        const double opacity = mix(hint::kGlowOpacityDim, hint::kGlowOpacityBright, breathe);
        const int layers = std::max(1, static_cast<int>(std::ceil(radius)));
        for (int i = 0; i < layers; ++i) {
            const double width = 2 * (radius - i);
            QColor color = palette.accent;
            color.setAlphaF(static_cast<float>(opacity * 1.6 / (layers + 1)));
            painter.strokePath(shape, QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
    }

    // The thin material under the colour, then the accent-to-purple gradient along the bar.
    painter.fillPath(shape, withOpacity(palette.material, 0.5));
    QLinearGradient gradient(bar.topLeft(), vertical ? bar.bottomLeft() : bar.topRight());
    gradient.setColorAt(0, withOpacity(palette.accent, hint::kGradientStartOpacity));
    gradient.setColorAt(1, withOpacity(palette.purple, hint::kGradientEndOpacity));
    painter.fillPath(shape, gradient);
    painter.restore();
}

void MagneticHintView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool glow = window() != nullptr && window()->testAttribute(Qt::WA_TranslucentBackground);
    const QRectF bar =
        QRectF(rect()).adjusted(hint::kPadding, hint::kPadding, -hint::kPadding, -hint::kPadding);
    paint(painter, bar, breathe_.value(), isVertical(), glow);
}

void MagneticHintView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    breathe_.set(0);
    breathe_.animateTo(1.0, hint::kBreathe);
}

void MagneticHintView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A repeating animation keeps the clock ticking; a hidden bar has nothing to draw.
    breathe_.set(0);
}

HintPanel::HintPanel() : NonActivatingPanel(Input::none), view_(new MagneticHintView(this)) {
    view_->setGeometry(rect());
}

void HintPanel::setFrame(const QRect& frame) {
    setGeometry(frame);
    update();
}

void HintPanel::resizeEvent(QResizeEvent* event) {
    NonActivatingPanel::resizeEvent(event);
    view_->setGeometry(rect());
    updateMask();
}

void HintPanel::updateMask() {
    if (isTranslucent()) {
        return;
    }
    // No compositor: the window cannot be see-through, so it is cut to the bar itself (without its glow).
    const QRectF bar =
        QRectF(rect()).adjusted(hint::kPadding, hint::kPadding, -hint::kPadding, -hint::kPadding);
    const QPainterPath shape = capsule(bar);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace quillory::island

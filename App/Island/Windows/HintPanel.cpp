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
    repaint_.setSingleShot(true);
    repaint_.setInterval(hint::kRepaintMilliseconds);
    connect(&repaint_, &QTimer::timeout, this, [this] {
        if (repaintPending_) {
            repaintPending_ = false;
            update();
            repaint_.start();
        }
    });
    breathe_.setOnChange([this](double) { scheduleRepaint(); });
}

void MagneticHintView::scheduleRepaint() {
    // The animation clock ticks at the display's rate; the bar's slow swell looks the same at 25 frames a
    // second, for far less of the compositor's work. The last value is always painted.
    if (repaint_.isActive()) {
        repaintPending_ = true;
        return;
    }
    update();
    repaint_.start();
}

void MagneticHintView::breatheOn(int legsLeft) {
    if (legsLeft <= 0) {
        breathe_.setOnFinished({});
        return;
    }
    breathe_.setOnFinished([this, legsLeft] { breatheOn(legsLeft - 1); });
    breathe_.animateTo(breathe_.value() < 0.5 ? 1.0 : 0.0, hint::kBreathe);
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
    const auto* panel = qobject_cast<const NonActivatingPanel*>(window());
    const bool glow = panel == nullptr || panel->isTranslucent();
    const QRectF bar =
        QRectF(rect()).adjusted(hint::kPadding, hint::kPadding, -hint::kPadding, -hint::kPadding);
    paint(painter, bar, breathe_.value(), isVertical(), glow);
}

void MagneticHintView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    breathe_.setOnFinished({});
    breathe_.set(0);
    breatheOn(hint::kBreatheLegs);
}

void MagneticHintView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden bar has nothing to draw: the animation stops with it.
    breathe_.setOnFinished({});
    breathe_.set(0);
    repaint_.stop();
    repaintPending_ = false;
}

HintPanel::HintPanel() : NonActivatingPanel(Input::none), view_(new MagneticHintView(this)) {
    view_->setGeometry(rect());
}

void HintPanel::setFrame(const QRect& frame) {
    // Moved along its zone as the pointer moves: the window moves, nothing is painted anew.
    if (frame != geometry()) {
        setGeometry(frame);
    }
}

void HintPanel::compositingChanged(bool translucent) {
    updateMask();
    view_->update();
    NonActivatingPanel::compositingChanged(translucent);
}

void HintPanel::resizeEvent(QResizeEvent* event) {
    NonActivatingPanel::resizeEvent(event);
    view_->setGeometry(rect());
    updateMask();
}

void HintPanel::updateMask() {
    if (isTranslucent()) {
        if (!mask().isEmpty()) {
            clearMask();
        }
        return;
    }
    // No compositor: the window cannot be see-through, so it is cut to the bar itself (without its glow).
    const QRectF bar =
        QRectF(rect()).adjusted(hint::kPadding, hint::kPadding, -hint::kPadding, -hint::kPadding);
    const QPainterPath shape = capsule(bar);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/ProgressRing.h"

#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandTheme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillory::island {

// Draws a circular progress gauge whose value glides to its target. setProgress() cleans the value
// and hands it to the animation, whose change callback schedules a repaint, and paintEvent() draws
// the in-between value through the static paint(), which needs no widget. Mouse events pass
// through to whatever lies beneath.
ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent), tint_(toQColor(colors::kCompressAccent)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    progress_.setOnChange([this](double) { update(); });
}

double ProgressRing::margin() {
    return ring::kLineWidth / 2;
}

QSize ProgressRing::sizeForFrame(double frame) {
    // Rounds up so a fractional frame does not clip the stroke: a frame of 34 with a margin of 2
    // gives 38.
    const int side = static_cast<int>(std::ceil(frame + 2 * margin()));
    return {side, side};
}

QSize ProgressRing::sizeHint() const {
    return sizeForFrame(ring::kCardRingSize);
}

void ProgressRing::setProgress(double progress) {
    // std::clamp would let NaN through, so non-finite input becomes 0, infinity included.
    const double clamped = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    progress_.animateTo(clamped, ring::kProgressAnimation);
}

double ProgressRing::arcFraction(double progress) {
    return std::clamp(std::max(progress, ring::kMinimumTrim), 0.0, 1.0);
}

void ProgressRing::paint(QPainter& painter, const QRectF& frame, double progress, const QColor& tint) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(toQColor(colors::kWhite), ring::kTrackOpacity), ring::kLineWidth,
                        Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(frame);
    painter.setPen(QPen(tint, ring::kLineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles run counter-clockwise from three o'clock in 1/16 degree: start at twelve, sweep clockwise.
    const int span = -static_cast<int>(std::lround(arcFraction(progress) * 360 * 16));
    // Progress 0.25 gives a span of -1440, a quarter turn clockwise from twelve o'clock.
    painter.drawArc(frame, 90 * 16, span);
    painter.restore();
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double m = margin();
    const double side = std::min(width(), height()) - 2 * m;
    // Centres the largest circle that fits with its stroke: a 100 by 38 widget with margin 2 gets
    // a side of 34 at (33, 2).
    const QRectF frame(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
    paint(painter, frame, progress_.value(), tint_);
}

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/ScanlineView.h"

#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandTheme.h"
#include "Toolkit/Shapes.h"

#include <QLinearGradient>
#include <QPainter>

namespace quillory::island {

ScanlineView::ScanlineView(QWidget* parent) : QWidget(parent), tint_(toQColor(colors::kCompressAccent)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    phase_.setOnChange([this](double) { update(); });
}

double ScanlineView::bandOffset(double height, double phase) {
    return (height - scanline::kBandHeight) * phase;
}

void ScanlineView::paint(QPainter& painter, const QRectF& area, double phase, const QColor& tint) {
    const double top = area.top() + bandOffset(area.height(), phase);
    const QRectF band(area.left(), top, area.width(), scanline::kBandHeight);
    // The gradient is clear at both ends and pads clear beyond them, so filling the whole rounded clip shape
    // with it paints exactly the band; the rectangular clip keeps the fill to the band's rows.
    QLinearGradient gradient(band.topLeft(), band.bottomLeft());
    gradient.setColorAt(0, withOpacity(tint, 0));
    gradient.setColorAt(0.5, withOpacity(tint, scanline::kPeakOpacity));
    gradient.setColorAt(1, withOpacity(tint, 0));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(band.intersected(area), Qt::IntersectClip);
    painter.fillPath(continuousRoundedRect(area, scanline::kClipRadius), gradient);
    painter.restore();
}

void ScanlineView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), phase_.value(), tint_);
}

void ScanlineView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    phase_.set(0);
    phase_.animateTo(1, scanline::kSweep);
}

void ScanlineView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    phase_.set(0); // also stops the sweep, so a hidden scan line costs no frames
}

} // namespace quillory::island

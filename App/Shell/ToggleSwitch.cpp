// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToggleSwitch.h"

#include "Toolkit/Shapes.h"
#include "ShellMetrics.h"
#include "ShellTheme.h"

#include <QPainter>
#include <QSignalBlocker>

namespace quillory::shell {
namespace {

namespace m = metrics::controls;

// Blends each channel, alpha included, in a straight line: t = 0 gives `from`, t = 1 gives `to`,
// and a channel going from 0.2 to 0.6 is 0.4 at t = 0.5. The caller keeps t within 0...1.
QColor mix(const QColor& from, const QColor& to, double t) {
    const auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    // Like the other controls: reachable with Tab, but a click does not leave a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    knob_.setOnChange([this](double) { update(); });
}

QSize ToggleSwitch::sizeHint() const {
    // The focus ring is drawn outside the track, so its width and gap are added on both sides.
    const int ring = static_cast<int>(2 * (m::kFocusRingWidth + m::kFocusRingGap));
    return {static_cast<int>(m::kToggleWidth) + ring, static_cast<int>(m::kToggleHeight) + ring};
}

void ToggleSwitch::setCheckedQuietly(bool checked) {
    {
        const QSignalBlocker blocker(this);
        setChecked(checked);
    }
    // Comes after setChecked, which can start the slide through checkStateSet(); setting the value
    // last leaves the knob at its end position.
    knob_.set(checked ? 1.0 : 0.0);
}

void ToggleSwitch::checkStateSet() {
    QAbstractButton::checkStateSet();
    knob_.animateTo(isChecked() ? 1.0 : 0.0, island::Timing{m::kToggleSpring});
}

// QAbstractButton does not call checkStateSet() for a state change made from within
// nextCheckState(), so a click has to start the slide here. The base call goes first because
// isChecked() must already give the new state.
void ToggleSwitch::nextCheckState() {
    QAbstractButton::nextCheckState();
    knob_.animateTo(isChecked() ? 1.0 : 0.0, island::Timing{m::kToggleSpring});
}

// The margin kept for the focus ring takes clicks too.
bool ToggleSwitch::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const ShellPalette palette = currentShellPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(m::kDisabledOpacity);
    }
    const QRectF track(QPointF((width() - m::kToggleWidth) / 2, (height() - m::kToggleHeight) / 2),
                       QSizeF(m::kToggleWidth, m::kToggleHeight));
    // Clamped for the colour only. The knob's position below uses the raw value, so a spring that
    // overshoots still shows in the movement.
    const double t = std::clamp(knob_.value(), 0.0, 1.0);

    if (hasFocus()) {
        // A pen is centred on its path, so half its width is added to the gap. With a gap of 2 and
        // a width of 3 the path would lie 3.5 outside the track and the ring would cover 2 to 5,
        // just the room sizeHint() adds on each side.
        const double grow = m::kFocusRingGap + m::kFocusRingWidth / 2;
        painter.setPen(
            QPen(island::withOpacity(palette.island.accent, m::kFocusRingOpacity), m::kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(island::capsulePath(track.adjusted(-grow, -grow, grow, grow)));
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(palette.overlayAt(m::kToggleOffFillOpacity), palette.island.accent, t));
    painter.drawPath(island::capsulePath(track));

    const double diameter = m::kToggleHeight - 2 * m::kToggleKnobInset;
    // The way from the left inset to the right one. A 40 by 24 track with an inset of 2 would give
    // a diameter of 20 and a travel of 16, so the knob's left edge would go from 2 to 18.
    const double travel = m::kToggleWidth - 2 * m::kToggleKnobInset - diameter;
    const QRectF knob(track.left() + m::kToggleKnobInset + travel * knob_.value(),
                      track.top() + m::kToggleKnobInset, diameter, diameter);
    // A soft shadow in two rings lifts the knob off the track.
    painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * m::kToggleKnobShadowOpacity * 0.35)));
    painter.drawEllipse(knob.adjusted(-0.5, 0, 0.5, 1.5));
    painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * m::kToggleKnobShadowOpacity * 0.5)));
    painter.drawEllipse(knob.adjusted(0, 0.5, 0, 0.75));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}

} // namespace quillory::shell

// SPDX-License-Identifier: GPL-3.0-or-later
// The magnetic hint: while a file is dragged, a short bar glows softly next to the trigger zone nearest to
// the pointer, so the user sees where to take the file to open the island. As it appears it breathes from a
// dim to a bright state and back, 0.9 s each way, then rests bright: a drag held still for a minute costs the
// desktop's compositor nothing. It repaints at most 25 times a second, only when its look changes, and never
// takes the pointer.
#pragma once

#include "Toolkit/Animator.h"
#include "Windows/NonActivatingPanel.h"

#include <QTimer>

namespace quillory::island {

class MagneticHintView final : public QWidget {
    Q_OBJECT
public:
    explicit MagneticHintView(QWidget* parent = nullptr);

    // 0 dim ... 1 bright; it swings a few times after the view is shown.
    [[nodiscard]] double breathe() const { return breathe_.value(); }
    [[nodiscard]] bool isBreathing() const { return breathe_.isAnimating(); }
    // Whether the gradient runs from top to bottom (a bar taller than wide) rather than across.
    [[nodiscard]] bool isVertical() const { return height() > width(); }
    // Paints the bar whose capsule fills `bar`, the glow spilling around it.
    static void paint(QPainter& painter, const QRectF& bar, double breathe, bool vertical,
                      bool withGlow = true);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void breatheOn(int legsLeft);
    void scheduleRepaint();

    Animated<double> breathe_{0.0};
    QTimer repaint_;
    bool repaintPending_ = false;
};

class HintPanel final : public NonActivatingPanel {
    Q_OBJECT
public:
    HintPanel();

    [[nodiscard]] MagneticHintView& hintView() { return *view_; }
    // Places the panel at `frame` (Qt global coordinates: the bar grown by the glow's padding).
    void setFrame(const QRect& frame);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void compositingChanged(bool translucent) override;

private:
    void updateMask();

    MagneticHintView* view_;
};

} // namespace quillory::island

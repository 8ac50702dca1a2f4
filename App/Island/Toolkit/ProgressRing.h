// SPDX-License-Identifier: GPL-3.0-or-later
// A thin circular gauge of a card's progress: a faint track and an arc in the card's tint that starts at
// twelve o'clock and grows clockwise, never shorter than 4 % so a run that has reported nothing still shows.
// Progress changes glide (ease-out, 0.2 s) on the shared animation clock.
#pragma once

#include "Toolkit/Animator.h"

#include <QColor>
#include <QWidget>

namespace quillory::island {

class ProgressRing final : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr);

    // The ring's circle has the diameter of its frame (34 on a card); the 4-px stroke is centred on that
    // circle and spills 2 px outside it, so the widget is the frame plus margin() on every side.
    [[nodiscard]] static double margin();
    [[nodiscard]] static QSize sizeForFrame(double frame);

    [[nodiscard]] double progress() const { return progress_.target(); }
    [[nodiscard]] double displayedProgress() const { return progress_.value(); }
    void setProgress(double progress); // 0...1, animated
    [[nodiscard]] QColor tint() const { return tint_; }

    // The fraction of the circle the arc covers for a progress value.
    [[nodiscard]] static double arcFraction(double progress);
    // Paints the ring whose circle fills `frame`.
    static void paint(QPainter& painter, const QRectF& frame, double progress, const QColor& tint);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Animated<double> progress_{0.0};
    QColor tint_;
};

} // namespace quillory::island

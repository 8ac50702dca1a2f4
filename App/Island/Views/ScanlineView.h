// SPDX-License-Identifier: GPL-3.0-or-later
// A soft band of the card's tint that sweeps down and up over a running card's preview without pause:
// top to bottom in 1.1 s, back in 1.1 s (ease-in-out), restarting from the top each time it is shown. It
// takes no mouse events, so clicks and drags reach the preview below.
#pragma once

#include "Toolkit/Animator.h"

#include <QColor>
#include <QWidget>

namespace quillory::island {

class ScanlineView final : public QWidget {
    Q_OBJECT
public:
    explicit ScanlineView(QWidget* parent = nullptr);

    [[nodiscard]] QColor tint() const { return tint_; }
    // Position of the band: 0 at the top, 1 at the bottom.
    [[nodiscard]] double phase() const { return phase_.value(); }

    // How far the band's top lies below the top of a space `height` high.
    [[nodiscard]] static double bandOffset(double height, double phase);
    // Paints the band at `phase` over `area`, clipped to its rounded corners.
    static void paint(QPainter& painter, const QRectF& area, double phase, const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Animated<double> phase_{0.0};
    QColor tint_;
};

} // namespace quillory::island

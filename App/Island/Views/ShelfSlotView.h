// SPDX-License-Identifier: GPL-3.0-or-later
// The shelf's dashed slot, first in the hub, with a red "×N" badge while the shelf holds files. Its frame
// (the whole column) is the shelf's drop target.
#pragma once

#include "Toolkit/Animator.h"

#include "AppState.h"

#include <QMarginsF>
#include <QWidget>

namespace quillory::island {

class ShelfSlotView final : public QWidget {
    Q_OBJECT
public:
    explicit ShelfSlotView(AppState& state, QWidget* parent = nullptr);

    [[nodiscard]] bool isHovered() const;
    [[nodiscard]] double tileScale() const;
    // The badge text, or empty without shelf entries.
    [[nodiscard]] QString badgeText() const;

    [[nodiscard]] static QSizeF frameSize();
    [[nodiscard]] static QMarginsF paintMargins();
    void setFrameGeometry(const QRectF& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    Animated<double> hover_{0.0};
};

} // namespace quillory::island

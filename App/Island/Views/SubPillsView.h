// SPDX-License-Identifier: GPL-3.0-or-later
// The sub-option pills of the open bubble: compression presets for the dragged kind, aspect ratios, the two
// rename options. In a row under the bubbles (notch and floating looks) or in a column beside them (side
// look). Each pill is a drop target; it fills with the bubble's accent while a drag hovers it.
#pragma once

#include "Toolkit/Animator.h"

#include "AppState.h"

#include <QMarginsF>
#include <QWidget>

#include <vector>

namespace quillory::island {

class PillView final : public QWidget {
    Q_OBJECT
public:
    PillView(AppState& state, DropActionKind bubble, const DropTarget& target, QWidget* parent = nullptr);

    [[nodiscard]] const DropTarget& target() const { return target_; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool isHovered() const;
    [[nodiscard]] double pillScale() const;

    // The natural frame width (label plus padding).
    [[nodiscard]] double naturalWidth() const;
    [[nodiscard]] static QMarginsF paintMargins(const QSizeF& frame);
    void setFrameGeometry(const QRectF& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    DropActionKind bubble_;
    DropTarget target_;
    QSizeF frame_;
    Animated<double> hover_{0.0};
};

class SubPillsView final : public QWidget {
    Q_OBJECT
public:
    SubPillsView(AppState& state, bool vertical, QWidget* parent = nullptr);

    // The bubble whose pills are shown; none shows no pills.
    [[nodiscard]] std::optional<DropActionKind> bubble() const { return bubble_; }
    void setBubble(std::optional<DropActionKind> bubble);
    [[nodiscard]] bool isVertical() const { return vertical_; }
    [[nodiscard]] const std::vector<PillView*>& pills() const { return pills_; }

    // The label of a pill: both PDF presets read "Merge & compress N PDFs" while two or more files are
    // dragged.
    [[nodiscard]] static QString title(const DropTarget& target, int dragFileCount);
    // The column's height for its pills (vertical form).
    [[nodiscard]] double columnHeight() const;
    // Room around the pills' area inside this view, where a hovered pill may grow beyond its frame (the
    // column's pills span its whole width). The view is placed that much larger than the pills' area.
    [[nodiscard]] double overflow() const { return overflow_; }
    void setOverflow(double overflow);
    // Opacity of all pills (they fade in and out with the row).
    [[nodiscard]] double contentOpacity() const { return opacity_; }
    void setContentOpacity(double opacity);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void layoutPills();

    AppState& state_;
    bool vertical_;
    std::optional<DropActionKind> bubble_;
    std::vector<PillView*> pills_;
    double opacity_ = 1;
    double overflow_ = 0;
};

} // namespace quillory::island

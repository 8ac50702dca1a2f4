// SPDX-License-Identifier: GPL-3.0-or-later
// The panel beside the onboarding's sample: the wiggle demo's cartoon, redrawn on every animation frame
// while the panel is on screen, at the phase the wall clock gives. Under reduce motion it shows one still
// frame (the island open beside the file) and never redraws by itself.
#pragma once

#include "Toolkit/Animator.h"
#include "Date.h"
#include "DropActionKind.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace quillory::shell {

class WiggleDemoView final : public QWidget {
    Q_OBJECT
public:
    explicit WiggleDemoView(std::vector<DropActionKind> bubbles, QWidget* parent = nullptr);

    // The wall clock the phase follows (tests pin it).
    void setClock(std::function<Date()> clock) { clock_ = std::move(clock); }
    // The phase drawn now: the still frame's under reduce motion.
    [[nodiscard]] double currentPhase() const;
    // True while the view redraws on every frame.
    [[nodiscard]] bool isAnimating() const { return frames_.isAnimating(); }

    [[nodiscard]] QSize sizeHint() const override { return {280, 188}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followMotionSetting();

    std::vector<DropActionKind> bubbles_;
    std::function<Date()> clock_;
    // Runs on the shared animation clock only to ask for a frame at every tick.
    island::Animated<double> frames_{0.0};
};

} // namespace quillory::shell

// SPDX-License-Identifier: GPL-3.0-or-later
// An on/off switch: a capsule track, accent-filled when on, with a white knob that slides across. It is a
// checkable button, so the keyboard (space) and accessibility see an ordinary check box; `toggled` reports
// every change and `clicked` only the user's.
#pragma once

#include "Toolkit/Animator.h"

#include <QAbstractButton>

namespace quillory::shell {

class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    // Sets the state without animating and without emitting `clicked` (a value read back from the app state).
    void setCheckedQuietly(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;
    bool hitButton(const QPoint& position) const override;

private:
    island::Animated<double> knob_{0.0};
};

} // namespace quillory::shell

// SPDX-License-Identifier: GPL-3.0-or-later
// What the island's small painted buttons share: hover and press tracking for their paint, the pointing-hand
// cursor, and `clicked` on a left-button release inside the control.
#pragma once

#include <QWidget>

namespace quillory::island {

class PressableControl : public QWidget {
    Q_OBJECT
public:
    explicit PressableControl(QWidget* parent = nullptr);

    // As if pressed and released (keyboard activation, tests).
    void click();

signals:
    void clicked();

protected:
    [[nodiscard]] bool isHovered() const { return hovered_; }
    [[nodiscard]] bool isPressed() const { return pressed_; }

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool hovered_ = false;
    bool pressed_ = false;
};

} // namespace quillory::island

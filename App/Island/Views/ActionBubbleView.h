// SPDX-License-Identifier: GPL-3.0-or-later
// The round bubble of one processing action with its title. It grows and glows while a drag hovers it (or
// one of its pills), and fades when the dragged files' kind does not suit its action. It takes no drops
// itself: its frame (the whole column) is a drop target that the container hit-tests.
#pragma once

#include "Toolkit/Animator.h"

#include "AppState.h"

#include <QMarginsF>
#include <QWidget>

namespace quillory::island {

class ActionBubbleView final : public QWidget {
    Q_OBJECT
public:
    ActionBubbleView(AppState& state, DropActionKind action, QWidget* parent = nullptr);

    [[nodiscard]] DropActionKind action() const { return action_; }

    // The hovered target is this bubble or one of its pills.
    [[nodiscard]] static bool isHovered(const AppState& state, DropActionKind action);
    // A drag of a known kind is over the island and its kind does not suit the action.
    [[nodiscard]] static bool isDimmed(const AppState& state, DropActionKind action);
    [[nodiscard]] bool isHovered() const { return isHovered(state_, action_); }
    [[nodiscard]] bool isDimmed() const { return isDimmed(state_, action_); }
    // The tile's scale as drawn now (1 at rest, 1.16 hovered, in between while the spring runs).
    [[nodiscard]] double tileScale() const;

    // The column's layout size (tile and title), and the room the widget keeps around it for the glow and
    // the hover scale. Place the widget at its frame grown by these margins.
    [[nodiscard]] static QSizeF frameSize();
    [[nodiscard]] static QMarginsF paintMargins();
    void setFrameGeometry(const QRectF& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void followHover();

    AppState& state_;
    DropActionKind action_;
    Animated<double> hover_{0.0};
};

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
// A view subtree that enters or leaves by scaling and fading: the subtree is rendered once into a pixmap at
// the window's pixel ratio, and for the length of the animation an overlay paints that picture scaled about
// an anchor, moved and faded, while the live widget stays hidden (keeping its place in its layout). Used for
// the hub showing and hiding (scale 0.86 about the look's anchor, with a fade), the pill row (fade and a move
// from the top), the size badge (scale from almost nothing, with a fade) and the onboarding "done" label
// (0.96).
//
// The overlay covers the target's parent, takes no mouse events and removes itself at the end. Starting a new
// transition on a target that is still in one continues from the pose on screen. Under reduce motion the
// transition ends at once.
#pragma once

#include "Toolkit/AnimationTiming.h"
#include "Toolkit/Animator.h"

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quillory::island {

// Where the snapshot is drawn relative to the live widget: scaled about the anchor, then moved, then faded.
struct SnapshotPose {
    double scale = 1;
    QPointF offset;
    double opacity = 1;

    [[nodiscard]] static SnapshotPose identity() { return {}; }
    [[nodiscard]] static SnapshotPose faded(double scale, double opacity = 0) { return {scale, {}, opacity}; }
    // Interpolates; a spring's overshoot (t > 1) carries on past `to`, the opacity stays within 0...1.
    [[nodiscard]] static SnapshotPose between(const SnapshotPose& from, const SnapshotPose& to, double t);
};

class SnapshotTransition final : public QWidget {
    Q_OBJECT
public:
    // The target comes in from `from` to its own place and look; it is shown when the transition ends.
    // Call with the target already in its final place (shown and laid out): it is hidden for the duration.
    static SnapshotTransition* appear(QWidget* target, const SnapshotPose& from, QPointF unitAnchor,
                                      const Timing& timing, std::function<void()> done = {});
    // The target leaves for `to`; it is hidden at once (its place kept until the end) and stays hidden.
    static SnapshotTransition* disappear(QWidget* target, const SnapshotPose& to, QPointF unitAnchor,
                                         const Timing& timing, std::function<void()> done = {});

    // A picture of `target` and its children at the pixel ratio of its window.
    [[nodiscard]] static QPixmap capture(QWidget* target);
    // Paints `snapshot` for a widget occupying `rect`, in `pose` about `unitAnchor` (0...1 within `rect`).
    static void paintSnapshot(QPainter& painter, const QPixmap& snapshot, const QRectF& rect,
                              QPointF unitAnchor, const SnapshotPose& pose);
    // The transition in progress on `target`, if any.
    [[nodiscard]] static SnapshotTransition* running(const QWidget* target);

    [[nodiscard]] QWidget* target() const { return target_; }
    [[nodiscard]] SnapshotPose currentPose() const;
    [[nodiscard]] bool isAppearing() const { return appearing_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SnapshotTransition(QWidget* target, bool appearing, const SnapshotPose& from, const SnapshotPose& to,
                       QPointF unitAnchor, std::function<void()> done);
    static SnapshotTransition* start(QWidget* target, bool appearing, SnapshotPose from,
                                     const SnapshotPose& to, QPointF unitAnchor, const Timing& timing,
                                     std::function<void()> done);
    void finish();
    [[nodiscard]] QRect paintedRect(const SnapshotPose& pose) const;
    void restoreTarget(bool visible);

    QPointer<QWidget> target_;
    QPixmap snapshot_;
    QRectF targetRect_; // in the parent's (and this overlay's) coordinates
    bool appearing_;
    SnapshotPose from_;
    SnapshotPose to_;
    QPointF anchor_;
    Animated<double> progress_{0.0};
    QRect lastPainted_;
    bool retainedSize_ = false;
    bool finished_ = false;
    std::function<void()> done_;
};

} // namespace quillory::island

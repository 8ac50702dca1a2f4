// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/SnapshotTransition.h"

#include <QLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillory::island {

// Animates a widget in or out by playing a still picture of it on a temporary overlay. Both
// directions go through start, which takes over from an overlay still running on the target,
// captures the picture, hides the target and drives progress_ from 0 to 1. Each change of progress
// repaints the old and new areas, and paintEvent works out the pose from progress_ again. finish
// ends the run: it restores the target's visibility and size policy, schedules the overlay's
// deletion and calls done.
SnapshotPose SnapshotPose::between(const SnapshotPose& from, const SnapshotPose& to, double t) {
    // From scale 0.86 to 1, t = 1.1 gives 1.014, a slight overshoot; opacity going from 0 to 1
    // would reach 1.1 there and is held at 1.
    return {from.scale + (to.scale - from.scale) * t, from.offset + (to.offset - from.offset) * t,
            std::clamp(from.opacity + (to.opacity - from.opacity) * t, 0.0, 1.0)};
}

QPixmap SnapshotTransition::capture(QWidget* target) {
    if (target == nullptr) {
        return {};
    }
    target->ensurePolished();
    // Applies a pending layout first, so the picture does not show children at outdated positions.
    if (QLayout* layout = target->layout()) {
        layout->activate();
    }
    return target->grab(target->rect());
}

void SnapshotTransition::paintSnapshot(QPainter& painter, const QPixmap& snapshot, const QRectF& rect,
                                       QPointF unitAnchor, const SnapshotPose& pose) {
    if (pose.opacity <= 0 || pose.scale <= 0 || snapshot.isNull()) {
        return;
    }
    const QPointF anchor(rect.left() + unitAnchor.x() * rect.width(),
                         rect.top() + unitAnchor.y() * rect.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * pose.opacity);
    // The calls act on a point in reverse order: the anchor is moved to the origin, the picture is
    // scaled there, then it goes back to the anchor plus the offset. With no offset the anchor
    // point therefore stays still.
    painter.translate(anchor + pose.offset);
    painter.scale(pose.scale, pose.scale);
    painter.translate(-anchor);
    painter.drawPixmap(rect, snapshot, QRectF(snapshot.rect()));
    painter.restore();
}

SnapshotTransition* SnapshotTransition::running(const QWidget* target) {
    if (target == nullptr || target->parentWidget() == nullptr) {
        return nullptr;
    }
    for (SnapshotTransition* overlay :
         target->parentWidget()->findChildren<SnapshotTransition*>(Qt::FindDirectChildrenOnly)) {
        // A finished overlay remains a child until its deferred deletion runs, so the flag is
        // needed to skip it.
        if (overlay->target_ == target && !overlay->finished_) {
            return overlay;
        }
    }
    return nullptr;
}

SnapshotTransition* SnapshotTransition::appear(QWidget* target, const SnapshotPose& from, QPointF unitAnchor,
                                               const Timing& timing, std::function<void()> done) {
    return start(target, true, from, SnapshotPose::identity(), unitAnchor, timing, std::move(done));
}

SnapshotTransition* SnapshotTransition::disappear(QWidget* target, const SnapshotPose& to, QPointF unitAnchor,
                                                  const Timing& timing, std::function<void()> done) {
    return start(target, false, SnapshotPose::identity(), to, unitAnchor, timing, std::move(done));
}

SnapshotTransition* SnapshotTransition::start(QWidget* target, bool appearing, SnapshotPose from,
                                              const SnapshotPose& to, QPointF unitAnchor,
                                              const Timing& timing, std::function<void()> done) {
    if (target == nullptr) {
        return nullptr;
    }
    QPixmap snapshot;
    if (SnapshotTransition* previous = running(target)) {
        // Continue from what is on screen rather than jumping back to the start pose.
        from = previous->currentPose();
        snapshot = previous->snapshot_;
        // A replaced run never reports completion, so its callback is dropped before finish.
        // finish also puts back the target's own size policy; otherwise the temporary retain flag
        // would be read below as the original setting.
        previous->done_ = nullptr;
        previous->finish();
    }
    // An overlay needs a parent to live in. Without one the end state is applied at once and done
    // runs before this returns null.
    if (target->parentWidget() == nullptr) {
        target->setVisible(appearing);
        if (done) {
            done();
        }
        return nullptr;
    }
    auto* overlay = new SnapshotTransition(target, appearing, from, to, unitAnchor, std::move(done));
    // An arriving target is captured anew (its content may have changed); a leaving one keeps the picture
    // already on screen.
    overlay->snapshot_ = (appearing || snapshot.isNull()) ? capture(target) : snapshot;
    // Hide the live widget but keep its place in the layout until the end.
    QSizePolicy policy = target->sizePolicy();
    overlay->retainedSize_ = policy.retainSizeWhenHidden();
    policy.setRetainSizeWhenHidden(true);
    target->setSizePolicy(policy);
    target->hide();
    overlay->show();
    overlay->raise();
    overlay->progress_.setOnChange([overlay](double) {
        const QRect now = overlay->paintedRect(overlay->currentPose());
        overlay->update(now.united(overlay->lastPainted_));
        overlay->lastPainted_ = now;
    });
    overlay->progress_.setOnFinished([overlay] { overlay->finish(); });
    // Set before animateTo, so the first change also repaints the area of the starting pose.
    overlay->lastPainted_ = overlay->paintedRect(from);
    overlay->progress_.animateTo(1.0, timing);
    return overlay;
}

SnapshotTransition::SnapshotTransition(QWidget* target, bool appearing, const SnapshotPose& from,
                                       const SnapshotPose& to, QPointF unitAnchor, std::function<void()> done)
    : QWidget(target->parentWidget()), target_(target), targetRect_(target->geometry()),
      appearing_(appearing), from_(from), to_(to), anchor_(unitAnchor), done_(std::move(done)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(parentWidget()->rect());
}

SnapshotPose SnapshotTransition::currentPose() const {
    return SnapshotPose::between(from_, to_, progress_.value());
}

QRect SnapshotTransition::paintedRect(const SnapshotPose& pose) const {
    const QPointF anchor(targetRect_.left() + anchor_.x() * targetRect_.width(),
                         targetRect_.top() + anchor_.y() * targetRect_.height());
    // Must apply the same transform as paintSnapshot, or moving edges would leave traces. A 100 ×
    // 40 target at (10, 10), scaled by 0.86 about its centre, spans x 17 to 103 and y 12.8 to
    // 47.2; this is rounded outwards and widened by a pixel for smoothed edges.
    QTransform transform;
    transform.translate(anchor.x() + pose.offset.x(), anchor.y() + pose.offset.y());
    transform.scale(pose.scale, pose.scale);
    transform.translate(-anchor.x(), -anchor.y());
    return transform.mapRect(targetRect_).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void SnapshotTransition::restoreTarget(bool visible) {
    if (target_ == nullptr) {
        return;
    }
    QSizePolicy policy = target_->sizePolicy();
    if (visible) {
        // Shown before the retain flag is reset: a hidden widget without it would lose its place
        // in the layout for a moment.
        target_->show();
    }
    policy.setRetainSizeWhenHidden(retainedSize_);
    target_->setSizePolicy(policy);
}

void SnapshotTransition::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    restoreTarget(appearing_);
    hide();
    // finish can run inside a callback of progress_, which this overlay owns, so deletion has to
    // wait for the event loop.
    deleteLater();
    // Called last and from a local copy, with finished_ already set, so the callback may start
    // another transition on the same target.
    if (auto done = std::move(done_)) {
        done();
    }
}

void SnapshotTransition::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSnapshot(painter, snapshot_, targetRect_, anchor_, currentPose());
}

} // namespace quillory::island

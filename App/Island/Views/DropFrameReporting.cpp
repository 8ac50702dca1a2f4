// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/DropFrameReporting.h"

#include "Toolkit/SnapshotTransition.h"

#include <QEvent>

namespace quillory::island {

namespace {

// The tags carry no meta-object of their own, so they are found by their C++ type among direct children.
template <class Tag> Tag* directChild(const QObject* object) {
    if (object == nullptr) {
        return nullptr;
    }
    // Direct children only, so a tag on a nested widget is not mistaken for this object's own. The
    // first match is enough, as the functions below keep one tag of each type per widget.
    for (QObject* child : object->children()) {
        if (auto* tag = dynamic_cast<Tag*>(child)) {
            return tag;
        }
    }
    return nullptr;
}

// Marks a widget as a coordinate space and carries its callback, which may be empty. As a child of
// the space it is destroyed with it.
class DropFrameSpaceTag final : public QObject {
public:
    DropFrameSpaceTag(QWidget* space, std::function<void()> changed)
        : QObject(space), changed_(std::move(changed)) {}
    void notify() const {
        if (changed_) {
            changed_();
        }
    }

private:
    std::function<void()> changed_;
};

// Holds a view's target and margins and watches that view's events. Being the view's child, it
// needs no separate removal when the view goes.
class DropFrameTag final : public QObject {
public:
    DropFrameTag(QWidget* view, const DropTarget& target, const QMarginsF& margins)
        : QObject(view), target_(target), margins_(margins) {
        view->installEventFilter(this);
    }

    [[nodiscard]] const DropTarget& target() const { return target_; }
    [[nodiscard]] const QMarginsF& margins() const { return margins_; }
    void set(const DropTarget& target, const QMarginsF& margins) {
        target_ = target;
        margins_ = margins;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        // A view put under another parent may now belong to another space; the walk up starts from
        // the new parent.
        case QEvent::ParentChange:
            notifySpace(static_cast<QWidget*>(watched));
            break;
        default:
            break;
        }
        // The events are only observed: returning false lets the view handle them as usual.
        return false;
    }

private:
    static void notifySpace(const QWidget* view) {
        // Starts at the parent and stops at the first space found, so with nested spaces only the
        // inner one hears of the change. Without a space nothing happens.
        for (const QWidget* w = view->parentWidget(); w != nullptr; w = w->parentWidget()) {
            if (const auto* space = directChild<DropFrameSpaceTag>(w)) {
                space->notify();
                return;
            }
        }
    }

    DropTarget target_;
    QMarginsF margins_;
};

DropFrameTag* tagOf(const QWidget* view) {
    return directChild<DropFrameTag>(view);
}

// Checks each widget's own hidden flag from the view up to, but not including, the space. A space
// that is itself hidden therefore still yields frames.
bool onScreenWithin(const QWidget* view, const QWidget* space) {
    for (const QWidget* w = view; w != space; w = w->parentWidget()) {
        if (w == nullptr) {
            return false; // not inside the space
        }
        if (w->isHidden()) {
            const SnapshotTransition* transition = SnapshotTransition::running(w);
            if (transition == nullptr || !transition->isAppearing()) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

void reportDropFrame(QWidget* view, const DropTarget& target, const QMarginsF& paintMargins) {
    if (view == nullptr) {
        return;
    }
    if (DropFrameTag* tag = tagOf(view)) {
        // Updated in place, which keeps the one event filter. Marking does not notify the space,
        // so a new target or margin shows at the next collection.
        tag->set(target, paintMargins);
        return;
    }
    new DropFrameTag(view, target, paintMargins);
}

void declareDropFrameSpace(QWidget* space, std::function<void()> framesMayHaveChanged) {
    if (space == nullptr) {
        return;
    }
    // The old tag must go first: directChild returns the first match, so it would otherwise keep
    // hiding the new one. Deleting null is harmless.
    delete directChild<DropFrameSpaceTag>(space);
    new DropFrameSpaceTag(space, std::move(framesMayHaveChanged));
}

TargetFrames collectDropFrames(const QWidget* space) {
    TargetFrames merged = TargetFramesKey::defaultValue();
    if (space == nullptr) {
        return merged;
    }
    for (const QWidget* view : space->findChildren<QWidget*>()) {
        const DropFrameTag* tag = tagOf(view);
        if (tag == nullptr) {
            continue;
        }
        if (!onScreenWithin(view, space)) {
            continue;
        }
        // A 100 by 40 view at (20, 10) with margins of 8 gives a local rect of 84 by 24 at (8, 8),
        // reported at (28, 18) in the space.
        const QRectF local = QRectF(view->rect()).marginsRemoved(tag->margins());
        const QPointF origin = view->mapTo(space, local.topLeft());
        TargetFramesKey::reduce(merged, {{tag->target(), QRectF(origin, local.size())}});
    }
    return merged;
}

} // namespace quillory::island

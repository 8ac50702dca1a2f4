// SPDX-License-Identifier: GPL-3.0-or-later
// The island panel's content and its only drop destination. It hosts the island's root view and, while a
// file drag is over the island, keeps the app state told what is dragged and which target is under the
// pointer; a bubble with options opens its pills after a short hover (0.18 s) and closes them again shortly
// after the pointer has left it (0.32 s). A drop is resolved to local files (files in place, promised files
// and raw pictures received into the staging Inbox) and handed to the pipeline on the target under the
// pointer; the island's own results dropped back onto it chain onto the card that made them.
//
// It also reports the pointer and drags entering and leaving the island, and paints the panel's drop shadow
// in the room the panel leaves around the island.
#pragma once

#include "Toolkit/Animator.h"
#include "Controller/IslandPresentation.h"

#include "AppState.h"
#include "Scheduler.h"
#include "StagingWorkspace.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

class QMimeData;

namespace quillory {
class DropResolving;
}

namespace quillory::island {

class IslandPanel;

// A drag of the island's own results carries this format besides its files (in-process drags are also
// known by their source).
inline constexpr const char* kOwnDragFormat = "application/x-quillory-own-drag";

// What the island's content gives the container: its view and the drop target under a point of it
// (coordinates of the view, y down; none outside every target).
struct IslandRoot {
    QWidget* view = nullptr;
    std::function<std::optional<DropTarget>(QPointF)> targetAt;
    // The frame around a bubble's pills, while they are laid out (island coordinates, as targetAt's).
    std::function<std::optional<QRectF>(DropActionKind)> pillsFrame;
};

class IslandContainerView final : public QWidget {
    Q_OBJECT
public:
    // `drops` resolves what is dropped (not owned; it and `scheduler` outlive the view).
    IslandContainerView(AppState& state, IslandPresentation& presentation, IslandRoot root,
                        Scheduler& scheduler, DropResolving& drops, QWidget* parent = nullptr);
    ~IslandContainerView() override;

    // Called when a drag leaves the island (after onMouseInside(false)).
    std::function<void()> onDragExited;
    // True when the pointer or a drag enters the island, false when it leaves.
    std::function<void(bool)> onMouseInside;
    // Whether drags may unfold the folded island now (the triggers are not paused or silenced): a drag that
    // may not is refused by the folded tab, which then stays folded.
    std::function<bool()> dragsMayUnfold = [] { return true; };
    // The folder promised files and raw pictures are written into.
    std::function<std::filesystem::path()> inboxProvider = [] {
        return StagingWorkspace::inboxFolder(std::filesystem::temp_directory_path());
    };

    [[nodiscard]] QWidget* rootView() const { return root_.view; }
    // The island's rectangle inside this view (the whole view less the panel's shadow room).
    [[nodiscard]] QRect islandRect() const;
    // The drop target under a point of this view.
    [[nodiscard]] std::optional<DropTarget> targetAt(QPointF point) const;
    // The island has just come up with the pointer at `global` (Qt's global coordinates), maybe under a drag
    // on its way elsewhere: the bubble that the drag's first position there finds is not armed (no hover, no
    // pills, no drop) until the drag has been off it. A bubble is chosen by moving onto it.
    void disarmUnderPointer(QPoint global);
    // Drops taken but not yet resolved into files (a promised file may keep one waiting for a while).
    [[nodiscard]] int dropsInFlight() const { return *dropsInFlight_; }

    // Gives the window the island's outline as its input shape, and without a compositor as its bounding
    // shape too (done on every change of size, look and outline; call it when the compositor changes).
    void updateMask();

    // The bubble whose pills a target belongs to; none for the shelf.
    [[nodiscard]] static std::optional<DropActionKind> bubbleOf(const std::optional<DropTarget>& target);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateHover(QPointF position);
    // Settles which bubble the island's arrival put under the drag (at the drag's first position), and arms
    // it again once the drag is elsewhere.
    void followDisarmed(QPointF position);
    [[nodiscard]] bool isDisarmed(QPointF position) const;
    [[nodiscard]] bool isHeadingForPills(QPointF position) const;
    void clearHover();
    void scheduleBubbleClose();
    void openBubbleNow(DropActionKind bubble);
    void closeBubbleNow();
    void layoutRoot();
    [[nodiscard]] IslandPanel* panel() const;
    [[nodiscard]] QMargins margins() const;

    AppState& state_;
    IslandPresentation& presentation_;
    IslandRoot root_;
    Scheduler& scheduler_;
    DropResolving& drops_;

    // The shadow comes in with the island, so it never shows around a hub that has not appeared yet.
    Animated<double> shadowOpacity_{0.0};
    std::optional<DropActionKind> hoverBubble_;
    std::optional<QPoint> disarmPoint_;            // where the pointer was as the island came up
    std::optional<DropActionKind> disarmedBubble_; // the bubble the island came up under, until left
    // A hovered bubble opens its pills, and the open bubble closes them, after a delay each. (Folding the
    // island into its tab is IslandDismissTimers' business.)
    TimerHandle bubbleOpenTask_;
    TimerHandle bubbleCloseTask_;
    // Where the drag last was on a bubble itself, and which: the apex of the way to that bubble's pills.
    std::optional<std::pair<QPointF, DropActionKind>> towardPillsFrom_;
    // A drag resting on the way to the pills is taken at its word after a while.
    TimerHandle towardPillsTask_;
    // Shared with the resolutions under way, which may end after the view is gone.
    std::shared_ptr<int> dropsInFlight_ = std::make_shared<int>(0);
    // Timer tasks hold this weakly: a task that fires after the view is gone does nothing.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace quillory::island

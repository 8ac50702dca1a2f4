// SPDX-License-Identifier: GPL-3.0-or-later
// Decides when and where the island is shown. Its IslandTriggers listen to everything that may bring the
// island up (drags, hot zones, the hot key, the app state's changes); its IslandDismissTimers put it away
// again: it hides after a drag unless it holds something (or a drag near it, a drop still arriving or a
// message on it still needs it), folds into its tab after a few idle seconds, and unfolds when the pointer or
// a drag comes back. The controller itself makes the island's panel on first use, shows it on the right
// screen with the right look, sizes and places it.
//
// Geometry. The trigger layer works in a y-up global space (origin at the bottom-left corner of the primary
// screen); positions from it stay in that space here and become Qt coordinates only where a window is
// placed, through the screen provider's conversion.
//
// Timers. The collapse, dismiss (also the delayed order-out after hiding) and shadow-refresh slots are
// TimerHandles on the given Scheduler, so every delay runs on a manual clock in tests. Main thread only.
#pragma once

#include "Views/IslandContainerView.h"
#include "Controller/IslandDismissTimers.h"
#include "Controller/IslandPresentation.h"
#include "Controller/IslandTriggers.h"

#include "AppState.h"
#include "Executor.h"
#include "Scheduler.h"
#include "TriggerPlatform.h"
#include "WallClockAlarm.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillory {
class DropResolving;
class PreviewPresenting;
} // namespace quillory

namespace quillory::island {

class IslandPanel;

// What the island's content is made from: the app state, the presentation it follows, and the two things its
// buttons ask of the controller.
struct IslandRootContext {
    AppState& state;
    IslandPresentation& presentation;
    std::function<void()> onClose;  // the hide button: put the island away
    std::function<void()> onExpand; // the folded tab: unfold
};
using IslandRootFactory = std::function<IslandRoot(const IslandRootContext&)>;

class IslandController final : public QObject {
    Q_OBJECT
public:
    using OwnDragPhase = IslandTriggers::OwnDragPhase;
    using OwnDragHandler = IslandTriggers::OwnDragHandler;

    struct Dependencies {
        AppState* state = nullptr;
        TriggerPlatform* triggers = nullptr;      // drag watcher, hot keys, full-screen detector, screens
        Scheduler* scheduler = nullptr;           // the timer slots; runs tasks on this thread
        Executor* main = nullptr;                 // deferred layouts after content changes; this thread
        DropResolving* drops = nullptr;           // turns drops into local files
        PreviewPresenting* preview = nullptr; // the space bar's preview; optional
        IslandRootFactory makeRoot;               // the island's content
        // Installs the handler that drags of the island's own results report to. Unset: the drag watcher's
        // own-drag reports are used instead.
        std::function<void(OwnDragHandler)> installOwnDragHook;
        // Wall clock (pauses of the triggers end at a date) and seconds on a monotonic clock (wiggles of own
        // drags); tests set their own.
        std::function<Date()> now;
        std::function<double()> uptime;
        // Brings the hot zones back when a pause of the triggers ends, by the wall clock (a pause that ends
        // while the computer sleeps is over on waking). Unset: the real-time clock's alarm.
        std::unique_ptr<WallClockAlarm> pauseAlarm;
    };

    explicit IslandController(Dependencies dependencies, QObject* parent = nullptr);
    ~IslandController() override;
    IslandController(const IslandController&) = delete;
    IslandController& operator=(const IslandController&) = delete;

    // Installs every trigger, in order: hot zones, screen changes, drag watcher, own-drag hook, hot key,
    // app state callbacks, content observation. Once.
    void start();

    // --- Showing and placing ---------------------------------------------------------------------------
    // Shows the island at an anchor; `point` is the pointer or drag position (y-up).
    void show(const IslandAnchor& anchor, Point point);
    // Shows the island floating by the pointer (the tray icon, the hot key and other windows summon it this
    // way), or at the top centre of the first screen where the pointer is not known (over a Wayland window,
    // on a desktop that does not report it).
    void showAtPointer();
    // A floating island about to fold takes the look of the top centre of its screen, where its tab rests
    // between uses, instead of staying over whatever lay beside the pointer.
    void moveToRestingPlace();
    // The look of an island at the top centre, open or folded, on the current screen; restyleNotch() gives
    // it to an island anchored there (`timing`: animated).
    [[nodiscard]] IslandStyle notchStyle(bool collapsed) const;
    void restyleNotch(bool collapsed, std::optional<Timing> timing);
    // `keepPlace` false: a floating island goes by its anchor's point even when it is up already.
    void layoutPanel(bool animated, bool keepPlace = true);
    // `frame` in the y-up space.
    void setPanelFrame(const Rect& frame, bool animated);
    void startShadowRefresh();
    // The areas (Qt's global coordinates) that a floating island moves off when it would cover them: the
    // controls of a window that the island is opened over on purpose, as during the lesson. Asked at every
    // layout; unset, none.
    void setKeepClear(std::function<std::vector<QRect>()> areas) { keepClear_ = std::move(areas); }

    // --- What brings the island up, and what puts it away --------------------------------------------
    [[nodiscard]] IslandTriggers& triggers() { return triggers_; }
    [[nodiscard]] IslandDismissTimers& dismissTimers() { return dismissTimers_; }

    // --- State, for the shell and tests ----------------------------------------------------------------
    [[nodiscard]] IslandPresentation& presentation() { return presentation_; }
    [[nodiscard]] IslandPanel* islandPanel() const { return islandPanel_.get(); }
    [[nodiscard]] IslandContainerView* containerView() const { return containerView_; }
    [[nodiscard]] const IslandAnchor& currentAnchor() const { return currentAnchor_; }
    // The island holds a card or a shelf item.
    [[nodiscard]] bool hasContent() const;
    // Visible and not folded; fully open: also shown (not fading out).
    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] bool isFullyOpen() const;
    // The island's frame in the y-up space as last set (the target of a frame animation under way).
    [[nodiscard]] std::optional<Rect> panelFrame() const;
    // The files the space bar previews: the outputs of the card under the pointer, else of the first card
    // when there is one, else the shelf.
    [[nodiscard]] std::vector<std::filesystem::path> previewURLs() const;

private:
    IslandPanel& makeIslandPanel();
    void observeContent();
    void requestLayout();
    [[nodiscard]] IslandContent content() const;
    [[nodiscard]] ScreenSnapshotProvider& screens() const { return screens_; }
    // The height of the desktop's panels along the current screen's top edge (0: none).
    [[nodiscard]] double topPanelHeight() const;
    [[nodiscard]] Point pointerLocation() const { return screens().pointerLocation(); }
    void applyPanelFrame(const QRectF& frame);
    void refreshShadow(int remaining);

    AppState& state_;
    ScreenSnapshotProvider& screens_;
    Scheduler& scheduler_;
    Executor& main_;
    DropResolving& drops_;
    PreviewPresenting* preview_;
    IslandRootFactory makeRoot_;
    std::function<std::vector<QRect>()> keepClear_;

    IslandPresentation presentation_;
    std::unique_ptr<IslandPanel> islandPanel_;
    IslandContainerView* containerView_ = nullptr; // owned by the panel
    TimerHandle shadowTask_;
    std::optional<ScreenSnapshot> currentScreen_;
    IslandAnchor currentAnchor_ = IslandAnchor::floating({0, 0});

    // The island's frame (Qt coordinates): where the panel is and, while it moves, where it is going.
    Animated<QRectF> frame_;
    bool hasFrame_ = false;
    bool layoutQueued_ = false;
    bool started_ = false;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    // Last, so that they go first: the triggers' windows and hooks, then the pending timers, before the
    // panel.
    IslandDismissTimers dismissTimers_;
    IslandTriggers triggers_;
};

} // namespace quillory::island

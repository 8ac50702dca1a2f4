// SPDX-License-Identifier: GPL-3.0-or-later
// Decides when and where the island is shown. It listens to every trigger (the system-wide drag watcher's
// began, moved, shake and ended, drags of the island's own results, the hot-zone strips at the top centre and
// the screen edges, a drag nearing an edge zone, the global hot key, changes of the model's content and
// preferences, screen changes), keeps the hot zones and the magnetic hint bar up to date, makes the island's
// panel on first use, shows it on the right screen with the right look, sizes and places it, and puts it away
// again: it hides after a drag unless it holds something (or a drag near it, a drop still arriving or a
// message on it still needs it), folds into its tab after a few idle seconds, and unfolds when the pointer or
// a drag comes back.
//
// Geometry. The trigger layer works in a y-up global space (origin at the bottom-left corner of the primary
// screen); positions from it stay in that space here and become Qt coordinates only where a window is
// placed, through the screen provider's conversion.
//
// Timers. The collapse, dismiss (also the delayed order-out after hiding) and shadow-refresh slots are
// TimerHandles on the given Scheduler, so every delay runs on a manual clock in tests. Main thread only.
#pragma once

#include "IslandContainerView.h"
#include "IslandPresentation.h"

#include "AppState.h"
#include "Executor.h"
#include "Scheduler.h"
#include "Triggers/EdgeApproachTracker.h"
#include "Triggers/GlobalDragWatcher.h"
#include "Triggers/ShakeGestureRecognizer.h"
#include "Triggers/TriggerPlatform.h"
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
class QuickLookPresenting;
} // namespace quillory

namespace quillory::island {

class HintPanel;
class HotzonePanel;
class IslandPanel;

// What the island's content is made from: the model, the presentation it follows, and the two things its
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
    using Duration = std::chrono::milliseconds;
    static constexpr Duration kDismissAfterDragEnd{600};
    static constexpr Duration kDismissWhenEmptied{1200};
    static constexpr Duration kDismissAfterDragExit{500};
    static constexpr Duration kOrderOutDelay{180};
    static constexpr Duration kCollapseDelay{6000};
    static constexpr Duration kFirstShadowRefresh{80};
    static constexpr Duration kSecondShadowRefresh{320};
    static constexpr Duration kHotKeyBannerDuration{3500};
    static constexpr double kHintLength = 72;
    static constexpr double kHintThickness = 6;
    static constexpr double kHintGlowRoom = 8;
    static constexpr double kEdgeApproachDistance = 32;
    // While a drag goes on this near the island (pixels from its edge), the island stays for it. A wiggle
    // swings the pointer up to 320 px at the normal sensitivity (360 at the high one), so a hand that keeps
    // wiggling after the island appeared 24 px beside it stays within about 180 px of its edge, and moving
    // in and out of it to aim at a bubble stays closer still; a drag farther away is headed elsewhere.
    static constexpr double kNearIslandDistance = 200;
    // How often a dismissal that found the island still wanted (a drop being received, a message showing,
    // a drag near it) looks again.
    static constexpr Duration kDismissRecheck{500};

    using OwnDragPhase = GlobalDragWatcher::OwnDragPhase;
    // Reports of drags of the island's own results: the phase and the pointer in the y-up space.
    using OwnDragHandler = std::function<void(OwnDragPhase, Point)>;

    struct Dependencies {
        AppState* state = nullptr;
        TriggerPlatform* triggers = nullptr;      // drag watcher, hot keys, full-screen detector, screens
        Scheduler* scheduler = nullptr;           // the timer slots; runs tasks on this thread
        Executor* main = nullptr;                 // deferred layouts after content changes; this thread
        DropResolving* drops = nullptr;           // turns drops into local files
        QuickLookPresenting* quickLook = nullptr; // the space bar's preview; optional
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
    // model callbacks, content observation. Once.
    void start();

    // --- Showing and placing ---------------------------------------------------------------------------
    // Shows the island at an anchor; `point` is the pointer or drag position (y-up).
    void show(const IslandAnchor& anchor, Point point);
    // Shows the island floating by the pointer (the status item and other windows summon it this way).
    void showAtPointer();
    void layoutPanel(bool animated);
    // `frame` in the y-up space.
    void setPanelFrame(const Rect& frame, bool animated);
    void startShadowRefresh();

    // --- Triggers ----------------------------------------------------------------------------------------
    void handleDragEvent(const DragSessionTracker::Event& event);
    void handleOwnDrag(OwnDragPhase phase, Point point);
    void openFromZone(const Hotzone& zone, Point point, bool useMouseLocation);
    void updateHint(Point point);
    [[nodiscard]] bool isSilenced() const;
    void rebuildHotzones();
    // The zones are on screen only while a drag that may open the island is under way: between drags they
    // would take clicks meant for what lies under them (and without a compositor show as a dark strip).
    void mapHotzones(bool mapped);
    [[nodiscard]] bool areHotzonesMapped() const { return zonesMapped_; }
    void registerHotKey();
    void hotKeyRefused();
    void hotKeyPressed();
    void contentChanged();
    void preferencesChanged(const QuilloryPreferences& previous);

    // --- Collapse, dismissal and timers ----------------------------------------------------------------
    void scheduleDismiss(Duration delay);
    void dismiss(bool force);
    void scheduleCollapse();
    void collapse();
    void expand();
    // The container's reports: the pointer or a drag entered (true) or left (false) the island; a drag left.
    void pointerInside(bool inside);
    void dragExited();

    // --- State, for the shell and tests ----------------------------------------------------------------
    [[nodiscard]] IslandPresentation& presentation() { return presentation_; }
    [[nodiscard]] IslandPanel* islandPanel() const { return islandPanel_.get(); }
    [[nodiscard]] IslandContainerView* containerView() const { return containerView_; }
    [[nodiscard]] HintPanel& hintPanel() const { return *hintPanel_; }
    [[nodiscard]] std::vector<HotzonePanel*> hotzonePanels() const;
    [[nodiscard]] const std::vector<Hotzone>& edgeZones() const { return edgeZones_; }
    [[nodiscard]] GlobalDragWatcher* watcher() const { return watcher_.get(); }
    [[nodiscard]] bool hasHotKey() const { return hotKey_ != nullptr; }
    [[nodiscard]] bool isMouseInside() const { return mouseInside_; }
    [[nodiscard]] const IslandAnchor& currentAnchor() const { return currentAnchor_; }
    [[nodiscard]] const std::optional<ScreenSnapshot>& currentScreen() const { return currentScreen_; }
    [[nodiscard]] bool isSilencedForThisDrag() const { return silencedForThisDrag_; }
    // Visible and not folded; fully open: also shown (not fading out).
    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] bool isFullyOpen() const;
    // The island's frame in the y-up space as last set (the target of a frame animation under way).
    [[nodiscard]] std::optional<Rect> panelFrame() const;
    // The files the space bar previews: the first card's outputs when there is a card, else the shelf.
    [[nodiscard]] std::vector<std::filesystem::path> quickLookURLs() const;

private:
    IslandPanel& makeIslandPanel();
    void observeContent();
    void requestLayout();
    [[nodiscard]] bool hasContent() const;
    [[nodiscard]] IslandContent content() const;
    [[nodiscard]] ScreenSnapshotProvider& screens() const { return triggers_.screens(); }
    [[nodiscard]] Point pointerLocation() const { return screens().pointerLocation(); }
    [[nodiscard]] Date now() const { return now_(); }
    [[nodiscard]] QRect toQt(const Rect& rect) const;
    void applyPanelFrame(const QRectF& frame);
    void dismissCheck();
    [[nodiscard]] bool isStillWanted() const;
    [[nodiscard]] bool isPointerNearIsland() const;
    void collapseCheck();
    void orderOut();
    void refreshShadow(int remaining);
    void endDrag();
    void recheckPointer();
    void reorderFront();
    void schedulePauseExpiry();

    AppState& state_;
    TriggerPlatform& triggers_;
    Scheduler& scheduler_;
    Executor& main_;
    DropResolving& drops_;
    QuickLookPresenting* quickLook_;
    IslandRootFactory makeRoot_;
    std::function<void(OwnDragHandler)> installOwnDragHook_;
    std::function<Date()> now_;
    std::function<double()> uptime_;

    IslandPresentation presentation_;
    std::vector<std::unique_ptr<HotzonePanel, void (*)(HotzonePanel*)>> hotzonePanels_;
    std::unique_ptr<HintPanel> hintPanel_;
    std::unique_ptr<IslandPanel> islandPanel_;
    IslandContainerView* containerView_ = nullptr; // owned by the panel
    std::unique_ptr<GlobalDragWatcher> watcher_;
    std::unique_ptr<GlobalHotKey> hotKey_;
    TimerHandle collapseTask_;
    TimerHandle dismissTask_;
    TimerHandle shadowTask_;
    std::unique_ptr<WallClockAlarm> pauseAlarm_; // rebuilds the zones when a pause of the triggers runs out
    TimerHandle pointerWatch_;    // follows the pointer after a drag ended over the island
    bool mouseInside_ = false;
    std::optional<ScreenSnapshot> currentScreen_;
    IslandAnchor currentAnchor_ = IslandAnchor::floating({0, 0});
    bool silencedForThisDrag_ = false;
    bool zonesMapped_ = false;
    std::optional<ShakeGestureRecognizer> ownDragShake_;
    std::vector<Hotzone> edgeZones_;
    std::vector<Rect> screenFrames_;
    EdgeApproachTracker edgeApproach_{kEdgeApproachDistance};

    // The island's frame (Qt coordinates): where the panel is and, while it moves, where it is going.
    Animated<QRectF> frame_;
    bool hasFrame_ = false;
    bool layoutQueued_ = false;
    bool started_ = false;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace quillory::island

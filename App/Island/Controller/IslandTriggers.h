// SPDX-License-Identifier: GPL-3.0-or-later
// What makes the island appear: the system-wide drag watcher (began, moved, shake, ended), drags of the
// island's own results, the hot-zone strips at the top centre and the screen edges, a drag nearing an edge
// zone, the magnetic hint bar, the global hot key, and the app state's content and preference changes. Owns
// the zones' windows, the hint's window, the watcher and the hot key; asks the IslandController that owns it
// to show or put away the island. Positions are in the trigger layer's y-up space. Main thread only.
#pragma once

#include "AppState.h"
#include "EdgeApproachTracker.h"
#include "GlobalDragWatcher.h"
#include "ShakeGestureRecognizer.h"
#include "TriggerPlatform.h"
#include "WallClockAlarm.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace quillory::island {

class HintPanel;
class HotzonePanel;
class IslandController;

class IslandTriggers final : public QObject {
    Q_OBJECT
public:
    using OwnDragPhase = GlobalDragWatcher::OwnDragPhase;
    // Reports of drags of the island's own results: the phase and the pointer in the y-up space.
    using OwnDragHandler = std::function<void(OwnDragPhase, Point)>;

    struct Dependencies {
        TriggerPlatform* platform = nullptr; // drag watcher, hot keys, full-screen detector, screens
        // Installs the handler that drags of the island's own results report to. Unset: the drag watcher's
        // own-drag reports are used instead.
        std::function<void(OwnDragHandler)> installOwnDragHook;
        // Wall clock (pauses of the triggers end at a date) and seconds on a monotonic clock (wiggles of own
        // drags).
        std::function<Date()> now;
        std::function<double()> uptime;
        // Brings the hot zones back when a pause of the triggers ends, by the wall clock (a pause that ends
        // while the computer sleeps is over on waking).
        std::unique_ptr<WallClockAlarm> pauseAlarm;
    };

    IslandTriggers(IslandController& controller, AppState& state, Dependencies dependencies);
    ~IslandTriggers() override;
    IslandTriggers(const IslandTriggers&) = delete;
    IslandTriggers& operator=(const IslandTriggers&) = delete;

    // Installs every trigger, in order: hot zones, screen changes, drag watcher, own-drag hook, hot key,
    // app state callbacks.
    void start();

    void handleDragEvent(const DragSessionTracker::Event& event);
    void handleOwnDrag(OwnDragPhase phase, Point point);
    // A drag's position against the zones: opens the island at a zone the drag has just reached.
    void followZones(Point p);
    // A pointer button anywhere on the screen: a click outside the open island folds it, as a click outside
    // a menu closes the menu.
    void handlePointerButton(GlobalDragWatcher::ButtonPhase phase, Point point);
    void openFromZone(const Hotzone& zone, Point point, bool useMouseLocation);
    void updateHint(Point point);
    [[nodiscard]] bool isSilenced() const;
    void rebuildHotzones();
    // The zones are on screen only while a drag that may open the island is under way: between drags they
    // would take clicks meant for what lies under them (and without a compositor show as a dark strip).
    void mapHotzones(bool mapped);
    void registerHotKey();
    void hotKeyRefused();
    void hotKeyPressed();
    // While the pointer is on the open island the island's own keys are taken system-wide, and only they:
    // Space (with Shift too) opens or closes the preview, Escape puts the island away. The keyboard itself
    // stays with the window the user works in. Given back when the pointer leaves or the island folds or
    // goes, and while a drag of results runs (which takes Escape for itself).
    void takeIslandKeys(bool take);
    [[nodiscard]] bool holdsIslandKeys() const { return !islandKeys_.empty(); }
    void contentChanged();
    void preferencesChanged(const QuilloryPreferences& previous);
    // Raises the zones, then the island above them.
    void reorderFront();
    // A drag the platform caught over the island (its window system brings it no drag there) goes to the
    // island's view as Qt's own drag events would.
    void relayDrag(const RelayedDrag& drag);

    [[nodiscard]] HintPanel& hintPanel() const { return *hintPanel_; }
    [[nodiscard]] std::vector<HotzonePanel*> hotzonePanels() const;
    [[nodiscard]] bool areHotzonesMapped() const { return zonesMapped_; }
    [[nodiscard]] const std::vector<Hotzone>& edgeZones() const { return edgeZones_; }
    [[nodiscard]] GlobalDragWatcher* watcher() const { return watcher_.get(); }
    [[nodiscard]] bool hasHotKey() const { return hotKey_ != nullptr; }
    // Escape is taken system-wide (to cancel a drag of results) now.
    [[nodiscard]] bool holdsDragOutEscape() const { return dragOutEscape_ != nullptr; }
    [[nodiscard]] bool isSilencedForThisDrag() const { return silencedForThisDrag_; }
    // Whether the drag under way may open nothing: the session's silence, or, for a drag the watcher never
    // saw, whether the triggers are silenced now.
    [[nodiscard]] bool isSilencedForAnyDrag() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedulePauseExpiry();
    // Follows the island's window (once it exists) to tell the platform where it is.
    void watchIslandPanel();
    void reportIslandFrame();
    // The top-centre strip whose frame (edges included) holds `p`.
    [[nodiscard]] std::optional<Hotzone> notchZoneAt(Point p) const;
    [[nodiscard]] ScreenSnapshotProvider& screens() const { return platform_.screens(); }
    [[nodiscard]] QRect toQt(const Rect& rect) const;
    // Whether `p` lies on the island's window, or on a menu, tooltip or preview of this program.
    [[nodiscard]] bool isOnOwnSurface(Point p) const;

    IslandController& controller_;
    AppState& state_;
    TriggerPlatform& platform_;
    std::function<void(OwnDragHandler)> installOwnDragHook_;
    std::function<Date()> now_;
    std::function<double()> uptime_;
    std::unique_ptr<WallClockAlarm> pauseAlarm_; // rebuilds the zones when a pause of the triggers runs out

    std::vector<std::unique_ptr<HotzonePanel, void (*)(HotzonePanel*)>> hotzonePanels_;
    std::unique_ptr<HintPanel> hintPanel_;
    std::unique_ptr<GlobalDragWatcher> watcher_;
    std::unique_ptr<GlobalHotKey> hotKey_;
    std::unique_ptr<GlobalHotKey> dragOutEscape_;           // while a drag of results runs
    std::vector<std::unique_ptr<GlobalHotKey>> islandKeys_; // while the pointer is on the open island
    bool silencedForThisDrag_ = false;
    bool zonesMapped_ = false;
    std::optional<ShakeGestureRecognizer> ownDragShake_;
    std::vector<Hotzone> edgeZones_;
    std::vector<Hotzone> notchZones_;
    bool pressedOutsideOpenIsland_ = false; // the last press fell outside the island while it was open
    std::optional<Point> dragOrigin_;       // where the button of a drag that may begin went down
    bool notchArmed_ = false; // the drag has been outside every top-centre strip since it began or opened one
    std::vector<Rect> screenFrames_;
    EdgeApproachTracker edgeApproach_;
    QObject* watchedPanel_ = nullptr;
    std::unique_ptr<QMimeData> relayedData_; // the relayed drag's data, while it is over the island
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
// What makes the island appear: the drag watcher, drags of the island's own results, the hot zones and edge
// approach, the magnetic hint, the hot key, and the model's content and preference changes.
#include "IslandController.h"

#include "HintPanel.h"
#include "HotzonePanel.h"
#include "IslandPanel.h"

#include "Triggers/ScreenGeometryDetector.h"

#include <QCoreApplication>

namespace quillory::island {

namespace {

std::string controllerText(const char* english) {
    return QCoreApplication::translate("IslandController", english).toStdString();
}

void deleteHotzonePanel(HotzonePanel* panel) {
    // A zone may be rebuilt from inside one of its own drag events: the window goes at the next turn.
    panel->orderOut();
    panel->deleteLater();
}

} // namespace

// --- Drag watcher
// ----------------------------------------------------------------------------------------------

void IslandController::handleDragEvent(const DragSessionTracker::Event& event) {
    const Point p = event.point;
    switch (event.kind) {
    case DragSessionTracker::Event::Kind::began:
        state_.setFileDragActive(true);
        silencedForThisDrag_ = isSilenced();
        // A drag that starts inside an approach band is armed only once it has left every band.
        edgeApproach_.setArmed(false);
        if (!edgeApproach_.zone(p, edgeZones_, screenFrames_)) {
            edgeApproach_.setArmed(true);
        }
        if (!silencedForThisDrag_) {
            mapHotzones(true);
            updateHint(p);
        }
        // Another program may have raised windows of its own over the zones and the island since.
        reorderFront();
        break;
    case DragSessionTracker::Event::Kind::moved: {
        if (silencedForThisDrag_) {
            return;
        }
        const std::optional<Hotzone> zone = edgeApproach_.zone(p, edgeZones_, screenFrames_);
        if (!zone) {
            edgeApproach_.setArmed(true);
        } else if (edgeApproach_.isArmed()) {
            edgeApproach_.setArmed(false);
            openFromZone(*zone, p, false);
            return;
        }
        if (hintPanel_->isVisible()) {
            updateHint(p);
        }
        break;
    }
    case DragSessionTracker::Event::Kind::shake:
        if (!silencedForThisDrag_) {
            show(IslandAnchor::floating(p), p);
        }
        break;
    case DragSessionTracker::Event::Kind::ended:
        state_.setFileDragActive(false);
        // A drag the watcher never sees (its types are unknowable) must not inherit this one's silence.
        silencedForThisDrag_ = false;
        hintPanel_->orderOut();
        mapHotzones(false);
        scheduleDismiss(kDismissAfterDragEnd);
        endDrag();
        break;
    }
}

void IslandController::handleOwnDrag(OwnDragPhase phase, Point point) {
    switch (phase) {
    case OwnDragPhase::began: {
        const auto thresholds =
            ShakeGestureRecognizer::Thresholds::forSensitivity(state_.preferences().shakeSensitivity);
        ownDragShake_.reset();
        if (thresholds) {
            ownDragShake_.emplace(*thresholds);
        }
        // The result is on its way into another program, which should get the typing that follows.
        if (islandPanel_) {
            islandPanel_->giveBackKeyboard();
        }
        handleDragEvent({DragSessionTracker::Event::Kind::began, point});
        break;
    }
    case OwnDragPhase::moved:
        handleDragEvent({DragSessionTracker::Event::Kind::moved, point});
        if (isFullyOpen()) {
            return;
        }
        // Each whole wiggle counts once; the next one can bring the island back if it goes again.
        if (ownDragShake_ && ownDragShake_->add(point, uptime_())) {
            ownDragShake_->reset();
            if (!silencedForThisDrag_) {
                show(IslandAnchor::floating(point), point);
            }
        }
        break;
    case OwnDragPhase::ended:
        ownDragShake_.reset();
        state_.setFileDragActive(false);
        silencedForThisDrag_ = false;
        hintPanel_->orderOut();
        mapHotzones(false);
        scheduleDismiss(kDismissAfterDragEnd);
        endDrag();
        break;
    }
}

void IslandController::openFromZone(const Hotzone& zone, Point point, bool useMouseLocation) {
    // A drag the watcher did not see began no session: whether it is silenced is asked now.
    const bool silenced = state_.isFileDragActive() ? silencedForThisDrag_ : isSilenced();
    if (silenced || isFullyOpen()) {
        return;
    }
    hintPanel_->orderOut();
    const Point at = useMouseLocation ? pointerLocation() : point;
    show(IslandAnchor::forZone(zone), at);
}

void IslandController::updateHint(Point point) {
    if (isOpen()) {
        hintPanel_->orderOut();
        return;
    }
    const std::optional<ScreenSnapshot> screen =
        ScreenGeometryDetector::screenContaining(point, screens().snapshots());
    if (!screen) {
        return;
    }
    const std::vector<Hotzone> zones =
        ScreenGeometryDetector::hotzones(*screen, state_.preferences().triggerZones);
    // Zones in order; a later one wins only when strictly nearer.
    const std::optional<Hotzone> nearest = ScreenGeometryDetector::nearestHotzone(point, zones);
    if (!nearest) {
        return;
    }
    const Rect bar = ScreenGeometryDetector::hintRect(*nearest, kHintLength, kHintThickness, point.y);
    hintPanel_->setFrame(toQt(bar.grownBy(kHintGlowRoom)));
    if (!hintPanel_->isVisible()) {
        hintPanel_->orderFront();
    }
}

bool IslandController::isSilenced() const {
    const QuilloryPreferences& preferences = state_.preferences();
    if (preferences.triggersArePaused(now())) {
        return true;
    }
    return preferences.silenceDuringFullScreen && triggers_.fullScreenDetector().isPresentingFullScreen();
}

// --- Hot zones
// -------------------------------------------------------------------------------------------------

void IslandController::rebuildHotzones() {
    hotzonePanels_.clear();
    edgeZones_.clear();
    pauseAlarm_->disarm();

    const QuilloryPreferences& preferences = state_.preferences();
    if (preferences.triggersArePaused(now())) {
        // No zone while paused; they come back by themselves when the pause runs out.
        schedulePauseExpiry();
        return;
    }
    const std::vector<ScreenSnapshot> snapshots = screens().snapshots();
    screenFrames_.clear();
    for (const ScreenSnapshot& snapshot : snapshots) {
        screenFrames_.push_back(snapshot.frame);
    }
    QPointer<IslandController> self(this);
    for (const ScreenSnapshot& snapshot : snapshots) {
        for (const Hotzone& zone : ScreenGeometryDetector::hotzones(snapshot, preferences.triggerZones)) {
            if (zone.kind != HotzoneKind::notch) {
                edgeZones_.push_back(zone);
            }
            auto& panel =
                hotzonePanels_.emplace_back(new HotzonePanel(zone, toQt(zone.rect)), deleteHotzonePanel);
            panel->dropView().onEnter = [self, zone] {
                if (self) {
                    self->openFromZone(zone, Point{0, 0}, true);
                }
            };
            if (zonesMapped_) {
                panel->orderFront();
            }
        }
    }
    // The island stays above the zones it covers.
    if (islandPanel_) {
        islandPanel_->reorderFront();
    }
}

void IslandController::mapHotzones(bool mapped) {
    zonesMapped_ = mapped;
    for (const auto& panel : hotzonePanels_) {
        if (mapped) {
            panel->orderFront();
        } else {
            panel->orderOut();
        }
    }
}

void IslandController::schedulePauseExpiry() {
    const std::optional<Date>& until = state_.preferences().triggersPausedUntil;
    if (!until) {
        return;
    }
    // By the wall clock: a pause that ends while the computer sleeps is over when it wakes. (A clock set
    // back meanwhile finds the triggers still paused, and the rebuild waits again.)
    std::weak_ptr<const bool> alive = alive_;
    pauseAlarm_->arm(*until, [this, alive] {
        if (alive.lock()) {
            rebuildHotzones();
        }
    });
}

// --- Hot key
// ---------------------------------------------------------------------------------------------------

void IslandController::registerHotKey() {
    if (hotKey_) {
        hotKey_->unregister();
        hotKey_.reset();
    }
    if (!state_.preferences().globalHotkeyEnabled) {
        return;
    }
    QPointer<IslandController> self(this);
    hotKey_ = triggers_.hotKeys().registerHotKey(HotKeyCombination::controlShiftD, [self] {
        if (self) {
            self->hotKeyPressed();
        }
    });
    if (!hotKey_) {
        hotKeyRefused();
        return;
    }
    // Another program may take the combination later (after a keyboard change our grab is made again and
    // can fail): the user is told as for a refusal, and the preference stays on so turning it off and on
    // tries again.
    triggers_.hotKeys().setLossHandler([self](std::uint32_t id) {
        if (self && self->hotKey_ && self->hotKey_->id() == id) {
            self->hotKey_.reset();
            self->hotKeyRefused();
        }
    });
}

void IslandController::hotKeyRefused() {
    state_.showBanner(controllerText("Ctrl+Shift+D is already used by another app."),
                      IslandBanner::Style::warning, kHotKeyBannerDuration);
}

void IslandController::hotKeyPressed() {
    if (isOpen()) {
        dismiss(true);
        return;
    }
    showAtPointer();
}

// --- Model
// -----------------------------------------------------------------------------------------------------

void IslandController::contentChanged() {
    if (!hasContent()) {
        if (state_.isDragOverIsland()) {
            return;
        }
        // Emptied (cleared, its last card removed): it goes as an empty island goes after a drag, also with
        // the pointer over it.
        scheduleDismiss(kDismissWhenEmptied);
        return;
    }
    if (!islandPanel_ || !islandPanel_->isVisible()) {
        showAtPointer();
    } else if (!presentation_.isShown()) {
        // Content that arrives while the island fades out brings it back where it is.
        const std::optional<Rect> frame = panelFrame();
        show(currentAnchor_, frame ? Point{frame->midX(), frame->midY()} : pointerLocation());
    }
    scheduleCollapse();
}

void IslandController::preferencesChanged(const QuilloryPreferences& previous) {
    const QuilloryPreferences& current = state_.preferences();
    if (current.triggerZones != previous.triggerZones ||
        current.triggersPausedUntil != previous.triggersPausedUntil) {
        rebuildHotzones();
    }
    if (current.shakeSensitivity != previous.shakeSensitivity && watcher_) {
        watcher_->setShakeSensitivity(current.shakeSensitivity);
    }
    if (current.globalHotkeyEnabled != previous.globalHotkeyEnabled) {
        registerHotKey();
    }
}

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller/IslandTriggers.h"

#include "Views/DragOutSourceView.h"
#include "Windows/HintPanel.h"
#include "Windows/HotzonePanel.h"
#include "Controller/IslandController.h"
#include "Toolkit/IslandMetrics.h"
#include "Windows/IslandPanel.h"

#include "DropDataReader.h"
#include "ScreenGeometryDetector.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <cmath>
#include <utility>

namespace quillory::island {

namespace {

// The band along an edge zone (pixels) in which a drag opens the island there.
constexpr double kEdgeApproachDistance = 32;

constexpr HotKeyCombination kEscape{0xff1b, 0};
constexpr HotKeyCombination kSpace{0x20, 0};
constexpr HotKeyCombination kShiftSpace{0x20, HotKeyCombination::shift};

std::string triggersText(const char* english) {
    return QCoreApplication::translate("IslandTriggers", english).toStdString();
}

void deleteHotzonePanel(HotzonePanel* panel) {
    // A zone may be rebuilt from inside one of its own drag events: the window goes at the next turn.
    panel->orderOut();
    panel->deleteLater();
}

} // namespace

IslandTriggers::IslandTriggers(IslandController& controller, AppState& state, Dependencies dependencies)
    : controller_(controller), state_(state), platform_(*dependencies.platform),
      installOwnDragHook_(std::move(dependencies.installOwnDragHook)), now_(std::move(dependencies.now)),
      uptime_(std::move(dependencies.uptime)), pauseAlarm_(std::move(dependencies.pauseAlarm)),
      hintPanel_(std::make_unique<HintPanel>()), edgeApproach_(kEdgeApproachDistance) {}

IslandTriggers::~IslandTriggers() {
    // The alarm and the hooks hold this object weakly; drop them before the panels go.
    alive_.reset();
    platform_.setDragRelay({});
    if (watchedPanel_ != nullptr) {
        watchedPanel_->removeEventFilter(this);
    }
    pauseAlarm_->disarm();
    if (watcher_) {
        watcher_->stop();
        watcher_->setEventHandler({});
        watcher_->setOwnDragHandler({});
        watcher_->setButtonHandler({});
    }
    if (installOwnDragHook_) {
        installOwnDragHook_({});
    }
    screens().setChangeHandler({});
}

void IslandTriggers::start() {
    QPointer<IslandTriggers> self(this);

    rebuildHotzones();
    screens().setChangeHandler([self] {
        if (self) {
            self->rebuildHotzones();
        }
    });

    watcher_ = platform_.makeDragWatcher(state_.preferences().shakeSensitivity);
    watcher_->setEventHandler([self](const DragSessionTracker::Event& event) {
        if (self) {
            self->handleDragEvent(event);
        }
    });
    watcher_->setButtonHandler([self](GlobalDragWatcher::ButtonPhase phase, Point point) {
        if (self) {
            self->handlePointerButton(phase, point);
        }
    });
    watcher_->start();

    OwnDragHandler ownDrags = [self](OwnDragPhase phase, Point point) {
        if (self) {
            self->handleOwnDrag(phase, point);
        }
    };
    if (installOwnDragHook_) {
        installOwnDragHook_(std::move(ownDrags));
    } else {
        watcher_->setOwnDragHandler(std::move(ownDrags));
    }

    registerHotKey();

    platform_.setDragRelay([self](const RelayedDrag& drag) {
        if (self) {
            self->relayDrag(drag);
        }
    });
    watchIslandPanel();

    connect(&state_, &AppState::contentChanged, this, &IslandTriggers::contentChanged);
    connect(&state_, &AppState::preferencesChangedFrom, this, &IslandTriggers::preferencesChanged);
}

std::vector<HotzonePanel*> IslandTriggers::hotzonePanels() const {
    std::vector<HotzonePanel*> panels;
    for (const auto& panel : hotzonePanels_) {
        panels.push_back(panel.get());
    }
    return panels;
}

QRect IslandTriggers::toQt(const Rect& rect) const {
    const QRectF r = screens().space().toTopDown(rect);
    return QRect(static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(r.y())),
                 static_cast<int>(std::lround(r.width())), static_cast<int>(std::lround(r.height())));
}

// --- Drag watcher
// ----------------------------------------------------------------------------------------------

void IslandTriggers::handleDragEvent(const DragSessionTracker::Event& event) {
    const Point p = event.point;
    switch (event.kind) {
    case DragSessionTracker::Event::Kind::began: {
        state_.setFileDragActive(true);
        silencedForThisDrag_ = isSilenced();
        // A drag that starts inside an approach band (or the top-centre strip) is armed only once it has left
        // it. Where it starts is where its button went down: the session itself may begin only later, once
        // the source has told its types (an owner that is slow to answer keeps it waiting), by which time a
        // quick hand may be at the edge already, and that drag must open the island there.
        const Point origin = dragOrigin_.value_or(p);
        edgeApproach_.setArmed(!edgeApproach_.zone(origin, edgeZones_, screenFrames_));
        notchArmed_ = !notchZoneAt(origin);
        if (!silencedForThisDrag_) {
            mapHotzones(true);
            updateHint(p);
        }
        // Another program may have raised windows of its own over the zones and the island since.
        reorderFront();
        if (!silencedForThisDrag_) {
            followZones(p);
        }
        break;
    }
    case DragSessionTracker::Event::Kind::moved:
        if (silencedForThisDrag_) {
            return;
        }
        followZones(p);
        break;
    case DragSessionTracker::Event::Kind::shake:
        if (!silencedForThisDrag_) {
            controller_.show(IslandAnchor::floating(p), p);
            watchIslandPanel();
        }
        break;
    case DragSessionTracker::Event::Kind::ended:
        dragOrigin_.reset();
        state_.setFileDragActive(false);
        // A drag the watcher never sees (its types are unknowable) must not inherit this one's silence.
        silencedForThisDrag_ = false;
        hintPanel_->orderOut();
        mapHotzones(false);
        controller_.dismissTimers().scheduleDismiss(delays::kDismissAfterDragEnd);
        controller_.dismissTimers().dragEnded();
        break;
    }
}

// The zones are also found by the watcher's samples: their windows are mapped when the drag begins, and a
// source whose pointer got there first and then stood still tells them nothing (sources look for the window
// under the pointer only as it moves). Once per visit to a zone.
void IslandTriggers::followZones(Point p) {
    if (const std::optional<Hotzone> notch = notchZoneAt(p)) {
        if (notchArmed_) {
            notchArmed_ = false;
            openFromZone(*notch, p, false);
            return;
        }
    } else {
        notchArmed_ = true;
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
}

void IslandTriggers::handleOwnDrag(OwnDragPhase phase, Point point) {
    switch (phase) {
    case OwnDragPhase::began: {
        const auto thresholds =
            ShakeGestureRecognizer::Thresholds::forSensitivity(state_.preferences().shakeSensitivity);
        ownDragShake_.reset();
        if (thresholds) {
            ownDragShake_.emplace(*thresholds);
        }
        // The result is on its way into another program, which should get the typing that follows.
        if (IslandPanel* panel = controller_.islandPanel()) {
            panel->giveBackKeyboard();
        }
        // The drag hears Escape only in our own windows, and the keyboard is elsewhere: for as long as the
        // drag runs, Escape is taken system-wide and cancels it. (Another program holding Escape keeps it.)
        takeIslandKeys(false);
        dragOutEscape_ = platform_.hotKeys().registerHotKey(kEscape, [] { DragOutSourceView::cancelDrag(); });
        handleDragEvent({DragSessionTracker::Event::Kind::began, point});
        break;
    }
    case OwnDragPhase::moved:
        handleDragEvent({DragSessionTracker::Event::Kind::moved, point});
        if (controller_.isFullyOpen()) {
            return;
        }
        // Each whole wiggle counts once; the next one can bring the island back if it goes again.
        if (ownDragShake_ && ownDragShake_->add(point, uptime_())) {
            ownDragShake_->reset();
            if (!silencedForThisDrag_) {
                controller_.show(IslandAnchor::floating(point), point);
            }
        }
        break;
    case OwnDragPhase::ended:
        dragOutEscape_.reset();
        ownDragShake_.reset();
        handleDragEvent({DragSessionTracker::Event::Kind::ended, point});
        break;
    }
}

void IslandTriggers::handlePointerButton(GlobalDragWatcher::ButtonPhase phase, Point point) {
    if (phase == GlobalDragWatcher::ButtonPhase::pressed) {
        // Where a drag that this press may start comes from (a session begins only later).
        if (!state_.isFileDragActive()) {
            dragOrigin_ = point;
        }
        // Only a press made while the island was open counts: the click that summoned it (a menu's "Show
        // Island") must not put it away again.
        pressedOutsideOpenIsland_ = controller_.isFullyOpen() && !isOnOwnSurface(point);
        return;
    }
    dragOrigin_.reset();
    const bool pressedOutside = std::exchange(pressedOutsideOpenIsland_, false);
    if (!pressedOutside || !controller_.isFullyOpen() || state_.isPinned() || isOnOwnSurface(point)) {
        return;
    }
    controller_.dismissTimers().dismiss(true);
}

bool IslandTriggers::isOnOwnSurface(Point p) const {
    const QPoint at = screens().space().toTopDown(p).toPoint();
    if (const IslandPanel* panel = controller_.islandPanel();
        panel != nullptr && panel->isVisible() && panel->islandFrame().contains(at)) {
        return true;
    }
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        const bool surface = window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip ||
                             window->testAttribute(Qt::WA_X11NetWmWindowTypeDropDownMenu) ||
                             window->windowFlags().testFlag(Qt::BypassWindowManagerHint);
        if (surface && window != controller_.islandPanel() && window->isVisible() &&
            window->geometry().contains(at)) {
            return true;
        }
    }
    return false;
}

void IslandTriggers::openFromZone(const Hotzone& zone, Point point, bool useMouseLocation) {
    if (isSilencedForAnyDrag() || controller_.isFullyOpen()) {
        return;
    }
    hintPanel_->orderOut();
    const Point at = useMouseLocation ? screens().pointerLocation() : point;
    controller_.show(IslandAnchor::forZone(zone), at);
    watchIslandPanel();
}

void IslandTriggers::updateHint(Point point) {
    if (controller_.isOpen()) {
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
    const Rect bar =
        ScreenGeometryDetector::hintRect(*nearest, hint::kBarLength, hint::kBarThickness, point.y);
    hintPanel_->setFrame(toQt(bar.grownBy(hint::kPadding)));
    if (!hintPanel_->isVisible()) {
        hintPanel_->orderFront();
    }
}

bool IslandTriggers::isSilencedForAnyDrag() const {
    // A drag the watcher did not see began no session: whether it is silenced is asked now.
    return state_.isFileDragActive() ? silencedForThisDrag_ : isSilenced();
}

bool IslandTriggers::isSilenced() const {
    const QuilloryPreferences& preferences = state_.preferences();
    if (preferences.triggersArePaused(now_())) {
        return true;
    }
    return preferences.silenceDuringFullScreen && platform_.fullScreenDetector().isPresentingFullScreen();
}

// --- Drags relayed by the platform
// --------------------------------------------------------------------------------------

void IslandTriggers::watchIslandPanel() {
    IslandPanel* panel = controller_.islandPanel();
    if (panel == nullptr || panel == watchedPanel_) {
        return;
    }
    if (watchedPanel_ != nullptr) {
        watchedPanel_->removeEventFilter(this);
    }
    watchedPanel_ = panel;
    connect(panel, &QObject::destroyed, this, [this, panel] {
        if (watchedPanel_ == panel) {
            watchedPanel_ = nullptr;
            platform_.setIslandFrame(std::nullopt);
        }
    });
    panel->installEventFilter(this);
    reportIslandFrame();
}

bool IslandTriggers::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedPanel_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            reportIslandFrame();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void IslandTriggers::reportIslandFrame() {
    const IslandPanel* panel = controller_.islandPanel();
    if (panel == nullptr || !panel->isVisible()) {
        platform_.setIslandFrame(std::nullopt);
        return;
    }
    platform_.setIslandFrame(screens().space().fromTopDown(QRectF(panel->islandFrame())));
}

void IslandTriggers::relayDrag(const RelayedDrag& drag) {
    QWidget* view = controller_.containerView();
    if (view == nullptr) {
        return;
    }
    const QPointF at = view->mapFromGlobal(screens().space().toTopDown(drag.point));
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    if (drag.kind == RelayedDrag::Kind::left) {
        if (relayedData_) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(view, &leave);
            relayedData_.reset();
        }
        return;
    }
    if (!relayedData_) {
        // What is dragged is known only once it is dropped: a list of files, as far as the view can tell.
        relayedData_ = std::make_unique<QMimeData>();
        // Its data are here: the drop's source is not asked for them over X11 (it made no X11 drop).
        relayedData_->setProperty(kInMemoryDropProperty, true);
        relayedData_->setData(QStringLiteral("text/uri-list"), QByteArray());
        QDragEnterEvent enter(at.toPoint(), actions, relayedData_.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &enter);
    }
    if (drag.kind == RelayedDrag::Kind::moved) {
        QDragMoveEvent move(at.toPoint(), actions, relayedData_.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
        return;
    }
    QList<QUrl> urls;
    for (const std::string& uri : drag.uris) {
        const QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
        if (url.isValid()) {
            urls << url;
        }
    }
    const std::unique_ptr<QMimeData> data = std::move(relayedData_);
    data->setUrls(urls);
    QDropEvent drop(at, actions, data.get(), Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &drop);
}

// --- Hot zones
// -------------------------------------------------------------------------------------------------

std::optional<Hotzone> IslandTriggers::notchZoneAt(Point p) const {
    for (const Hotzone& zone : notchZones_) {
        const Rect& r = zone.rect;
        if (p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY()) {
            return zone;
        }
    }
    return std::nullopt;
}

void IslandTriggers::rebuildHotzones() {
    hotzonePanels_.clear();
    edgeZones_.clear();
    notchZones_.clear();
    pauseAlarm_->disarm();

    const QuilloryPreferences& preferences = state_.preferences();
    if (preferences.triggersArePaused(now_())) {
        // No zone while paused; they come back by themselves when the pause runs out.
        schedulePauseExpiry();
        return;
    }
    const std::vector<ScreenSnapshot> snapshots = screens().snapshots();
    screenFrames_.clear();
    for (const ScreenSnapshot& snapshot : snapshots) {
        screenFrames_.push_back(snapshot.frame);
    }
    QPointer<IslandTriggers> self(this);
    for (const ScreenSnapshot& snapshot : snapshots) {
        for (const Hotzone& zone : ScreenGeometryDetector::hotzones(snapshot, preferences.triggerZones)) {
            if (zone.kind != HotzoneKind::notch) {
                edgeZones_.push_back(zone);
            } else {
                notchZones_.push_back(zone);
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
    if (IslandPanel* panel = controller_.islandPanel()) {
        panel->reorderFront();
    }
}

void IslandTriggers::mapHotzones(bool mapped) {
    zonesMapped_ = mapped;
    for (const auto& panel : hotzonePanels_) {
        if (mapped) {
            panel->orderFront();
        } else {
            panel->orderOut();
        }
    }
}

void IslandTriggers::schedulePauseExpiry() {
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

void IslandTriggers::registerHotKey() {
    if (hotKey_) {
        hotKey_->unregister();
        hotKey_.reset();
    }
    if (!state_.preferences().globalHotkeyEnabled) {
        return;
    }
    QPointer<IslandTriggers> self(this);
    hotKey_ = platform_.hotKeys().registerHotKey(HotKeyCombination::controlShiftD, [self] {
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
    platform_.hotKeys().setLossHandler([self](std::uint32_t id) {
        if (self && self->hotKey_ && self->hotKey_->id() == id) {
            self->hotKey_.reset();
            self->hotKeyRefused();
        }
    });
}

void IslandTriggers::takeIslandKeys(bool take) {
    if (!take || dragOutEscape_) {
        islandKeys_.clear();
        return;
    }
    if (!islandKeys_.empty()) {
        return;
    }
    QPointer<IslandTriggers> self(this);
    const auto togglePreview = [self] {
        if (self) {
            if (IslandPanel* panel = self->controller_.islandPanel()) {
                panel->togglePreview();
            }
        }
    };
    const auto escape = [self] {
        if (self) {
            self->controller_.dismissTimers().dismiss(true);
        }
    };
    // A key another program holds stays with it; the others are taken all the same.
    std::unique_ptr<GlobalHotKey> keys[] = {platform_.hotKeys().registerHotKey(kSpace, togglePreview),
                                            platform_.hotKeys().registerHotKey(kShiftSpace, togglePreview),
                                            platform_.hotKeys().registerHotKey(kEscape, escape)};
    for (auto& key : keys) {
        if (key) {
            islandKeys_.push_back(std::move(key));
        }
    }
}

void IslandTriggers::hotKeyRefused() {
    state_.showBanner(triggersText("Ctrl+Shift+D is already used by another app."),
                      IslandBanner::Style::warning, delays::kHotKeyRefusedBanner);
}

void IslandTriggers::hotKeyPressed() {
    if (controller_.isOpen()) {
        controller_.dismissTimers().dismiss(true);
        return;
    }
    controller_.showAtPointer();
    // Summoned from the keyboard, it answers the keyboard (Escape, the space bar) until it folds or goes,
    // or the pointer has been over it and left, wherever the keyboard is.
    takeIslandKeys(true);
}

// --- App state
// -----------------------------------------------------------------------------------------------------

void IslandTriggers::contentChanged() {
    if (!controller_.hasContent()) {
        if (state_.isDragOverIsland()) {
            return;
        }
        // Emptied (cleared, its last card removed): it goes as an empty island goes after a drag, also with
        // the pointer over it.
        controller_.dismissTimers().scheduleDismiss(delays::kDismissWhenEmptied);
        return;
    }
    const IslandPanel* panel = controller_.islandPanel();
    if (panel == nullptr || !panel->isVisible()) {
        controller_.showAtPointer();
    } else if (!controller_.presentation().isShown()) {
        // Content that arrives while the island fades out brings it back where it is.
        const std::optional<Rect> frame = controller_.panelFrame();
        controller_.show(controller_.currentAnchor(),
                         frame ? Point{frame->midX(), frame->midY()} : screens().pointerLocation());
    }
    controller_.dismissTimers().scheduleCollapse();
}

void IslandTriggers::preferencesChanged(const QuilloryPreferences& previous) {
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

// --- Stacking
// ---------------------------------------------------------------------------------------------------

void IslandTriggers::reorderFront() {
    for (const auto& panel : hotzonePanels_) {
        panel->reorderFront();
    }
    if (IslandPanel* panel = controller_.islandPanel()) {
        panel->reorderFront();
    }
}

} // namespace quillory::island

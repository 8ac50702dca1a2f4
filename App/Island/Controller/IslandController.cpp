// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller/IslandController.h"

#include "Toolkit/IslandMetrics.h"
#include "Windows/IslandPanel.h"
#include "Views/ResultCardView.h"
#include "StagingWorkspace.h"

#include "IslandLayout.h"
#include "ScreenGeometryDetector.h"

#include <algorithm>
#include <cmath>

namespace quillory::island {

namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

IslandController::IslandController(Dependencies dependencies, QObject* parent)
    : QObject(parent), state_(*dependencies.state), screens_(dependencies.triggers->screens()),
      scheduler_(*dependencies.scheduler), main_(*dependencies.main), drops_(*dependencies.drops),
      preview_(dependencies.preview), makeRoot_(std::move(dependencies.makeRoot)),
      dismissTimers_(*this, state_, scheduler_, screens_),
      triggers_(
          *this, state_,
          {dependencies.triggers, std::move(dependencies.installOwnDragHook),
           dependencies.now ? std::move(dependencies.now) : [] { return std::chrono::system_clock::now(); },
           dependencies.uptime ? std::move(dependencies.uptime) : steadySeconds,
           dependencies.pauseAlarm ? std::move(dependencies.pauseAlarm) : makeWallClockAlarm()}) {
    frame_.setOnChange([this](const QRectF& frame) { applyPanelFrame(frame); });
}

IslandController::~IslandController() {
    // The timer tasks hold this object weakly; drop them before the panels go.
    alive_.reset();
}

void IslandController::start() {
    if (started_) {
        return;
    }
    started_ = true;
    triggers_.start();
    observeContent();
}

// --- Showing
// -------------------------------------------------------------------------------------------------

void IslandController::showAtPointer() {
    if (const std::optional<Point> pointer = screens().knownPointerLocation()) {
        show(IslandAnchor::floating(*pointer), *pointer);
    } else {
        const std::vector<ScreenSnapshot> snapshots = screens().snapshots();
        if (snapshots.empty()) {
            return;
        }
        const ScreenSnapshot& first = snapshots.front(); // the primary screen
        show(IslandAnchor::notch(first.id), Point{first.frame.midX(), first.frame.maxY()});
    }
    // No drag brought it, so no drag's end will put it away: it goes idle like one left after a drag.
    if (isFullyOpen()) {
        dismissTimers_.scheduleIdle();
    }
}

void IslandController::show(const IslandAnchor& anchor, Point point) {
    dismissTimers_.cancelPending();
    const bool wasFullyOpen = isFullyOpen();

    const std::vector<ScreenSnapshot> snapshots = screens().snapshots();
    std::optional<ScreenSnapshot> screen;
    if (anchor.kind() != IslandAnchor::Kind::floating) {
        const auto found = std::find_if(snapshots.begin(), snapshots.end(),
                                        [&](const ScreenSnapshot& s) { return s.id == anchor.screenID(); });
        if (found != snapshots.end()) {
            screen = *found;
        }
    }
    if (!screen) {
        // Floating, or the anchor's screen is gone: the screen under the point (or the nearest one).
        screen = ScreenGeometryDetector::screenContaining(point, snapshots);
    }
    if (!screen) {
        return;
    }
    currentScreen_ = screen;
    // An island that changes its place (open at the top centre or an edge, wiggled for by the pointer) goes
    // there; one shown again where it is keeps its place.
    const bool samePlace = currentAnchor_.kind() == anchor.kind();
    currentAnchor_ = anchor;

    switch (anchor.kind()) {
    case IslandAnchor::Kind::notch:
        presentation_.setStyle(notchStyle(false));
        break;
    case IslandAnchor::Kind::leftEdge:
        presentation_.setStyle(IslandStyle::side(true));
        break;
    case IslandAnchor::Kind::rightEdge:
        presentation_.setStyle(IslandStyle::side(false));
        break;
    case IslandAnchor::Kind::floating:
        presentation_.setStyle(IslandStyle::floating());
        break;
    }
    // A folded island rests at the top centre: brought back (a wiggle, the hot key) it opens by the point,
    // not where its tab rests.
    const bool wasFolded = presentation_.isCollapsed();
    presentation_.setCollapsed(false);

    IslandPanel& panel = islandPanel_ ? *islandPanel_ : makeIslandPanel();
    panel.setShadow(true);
    // Window levels have no counterpart among override-redirect windows: every island look stacks above
    // ordinary windows, in the order the island and the zones were last raised.
    const bool wasVisible = panel.isVisible();
    layoutPanel(wasVisible, !wasFolded && samePlace);
    if (!wasVisible) {
        panel.setWindowOpacity(1.0);
        panel.orderFront();
    }
    if (!wasFullyOpen && containerView_ != nullptr) {
        containerView_->disarmUnderPointer(screens().space().toTopDown(pointerLocation()).toPoint());
    }
    presentation_.setShown(true, motion::kShow);
    state_.setIslandShown(true);
    startShadowRefresh();
}

void IslandController::moveToRestingPlace() {
    if (currentAnchor_.kind() != IslandAnchor::Kind::floating || !currentScreen_) {
        return;
    }
    currentAnchor_ = IslandAnchor::notch(currentScreen_->id);
    presentation_.setStyle(notchStyle(true), motion::kCollapse);
}

double IslandController::topPanelHeight() const {
    if (!currentScreen_) {
        return 0;
    }
    return std::max(0.0, currentScreen_->frame.maxY() - currentScreen_->visibleFrame.maxY());
}

IslandStyle IslandController::notchStyle(bool collapsed) const {
    // The open island hangs from the screen's top edge over any top bar, for as long as it is in use. Its
    // tab stays between uses, so it hangs below the desktop's own top bar instead (whose clock, menus and
    // indicators stay reachable), without the band that stands for the bar.
    if (collapsed && topPanelHeight() > 0) {
        return IslandStyle::notch(0);
    }
    const double safeAreaTop = currentScreen_ ? currentScreen_->safeAreaTop : 0;
    return IslandStyle::notch(std::max(panel::kNotchMinimumTopInset, safeAreaTop));
}

void IslandController::restyleNotch(bool collapsed, std::optional<Timing> timing) {
    if (currentAnchor_.kind() != IslandAnchor::Kind::notch) {
        return;
    }
    const IslandStyle style = notchStyle(collapsed);
    if (style == presentation_.style()) {
        return;
    }
    presentation_.setStyle(style, timing);
}

IslandPanel& IslandController::makeIslandPanel() {
    islandPanel_ = std::make_unique<IslandPanel>();
    IslandPanel& panel = *islandPanel_;
    panel.setShadow(false);
    panel.setPreview(preview_);
    QPointer<IslandController> self(this);

    IslandRoot root;
    if (makeRoot_) {
        root = makeRoot_(IslandRootContext{state_, presentation_,
                                           [self] {
                                               if (self) {
                                                   self->dismissTimers_.dismiss(true);
                                               }
                                           },
                                           [self] {
                                               if (self) {
                                                   self->dismissTimers_.expand();
                                               }
                                           }});
    }
    auto* container = new IslandContainerView(state_, presentation_, std::move(root), scheduler_, drops_);
    AppState* state = &state_;
    container->inboxProvider = [state] { return StagingWorkspace::inboxFolder(state->stagingRoot()); };
    container->onDragExited = [self] {
        if (self) {
            self->dismissTimers_.dragExited();
        }
    };
    container->dragsMayUnfold = [self] { return self && !self->triggers_.isSilencedForAnyDrag(); };
    container->onMouseInside = [self](bool inside) {
        if (self) {
            self->dismissTimers_.pointerInside(inside);
        }
    };
    panel.setContentView(container);
    containerView_ = container;
    connect(&panel, &IslandPanel::lookChanged, container, [container] { container->updateMask(); });

    panel.onEscape = [self] {
        if (self) {
            self->dismissTimers_.dismiss(true);
        }
    };
    panel.previewURLs = [self] {
        return self ? self->previewURLs() : std::vector<std::filesystem::path>{};
    };
    return panel;
}

std::vector<std::filesystem::path> IslandController::previewURLs() const {
    // The card under the pointer: the one the user is looking at as they press the space bar.
    if (containerView_ != nullptr && containerView_->isVisible()) {
        const QPoint pointer = screens().space().toTopDown(pointerLocation()).toPoint();
        for (const ResultCardView* view : containerView_->findChildren<ResultCardView*>()) {
            if (view->isVisible() && QRect(view->mapToGlobal(QPoint(0, 0)), view->size()).contains(pointer)) {
                const QPointer<ResultCard> card = view->card();
                return card ? card->outputURLs() : std::vector<std::filesystem::path>{};
            }
        }
    }
    const std::vector<Uuid> cards = state_.cardIDs();
    if (!cards.empty()) {
        // The first card decides even before it has outputs: the shelf is not previewed then.
        const QPointer<ResultCard> first = state_.card(cards.front());
        return first ? first->outputURLs() : std::vector<std::filesystem::path>{};
    }
    std::vector<std::filesystem::path> urls;
    for (const ShelfEntry& entry : state_.shelf()) {
        urls.push_back(entry.url);
    }
    return urls;
}

// --- Placing
// -------------------------------------------------------------------------------------------------

IslandContent IslandController::content() const {
    IslandContent content;
    content.hasShelfItems = !state_.shelf().empty();
    content.hasCards = state_.cardCount() > 0;
    content.bubbleExpanded = state_.expandedBubble().has_value();
    content.bannerShown = state_.banner().has_value();
    content.cardRowContentHeight = state_.cardRowContentHeight();
    content.cardRowContentWidth = state_.cardRowContentWidth();
    return content;
}

bool IslandController::hasContent() const {
    return !state_.shelf().empty() || state_.cardCount() > 0;
}

std::optional<Rect> IslandController::panelFrame() const {
    if (!hasFrame_) {
        return std::nullopt;
    }
    return screens().space().fromTopDown(frame_.target());
}

void IslandController::layoutPanel(bool animated, bool keepPlace) {
    if (!islandPanel_ || !currentScreen_) {
        return;
    }
    const QSizeF size = islandSize(presentation_, content());
    // An island widened for its cards stays inside the screen's usable width (its card row scrolls beyond).
    const double w =
        std::max(std::min(size.width(), currentScreen_->visibleFrame.width - 2 * panel::kScreenMargin),
                 std::min(size.width(), panel::kExpandedWidth));
    const double h = size.height();
    const bool visible = islandPanel_->isVisible();
    const std::optional<Rect> current = panelFrame();
    Rect frame;
    if (currentAnchor_.kind() == IslandAnchor::Kind::floating && visible && current && keepPlace) {
        // A floating island that is already up keeps its top-left corner, pushed back inside the screen.
        const Rect& v = currentScreen_->visibleFrame;
        const double x = std::min(v.maxX() - w, std::max(current->minX(), v.minX()));
        const double y = std::min(v.maxY() - h, std::max(current->maxY() - h, v.minY()));
        frame = {x, y, w, h};
    } else {
        const double cursorY = visible && current && keepPlace ? current->midY() : pointerLocation().y;
        frame = IslandLayout::frame(currentAnchor_, Size{w, h}, *currentScreen_, Point{0, cursorY});
        if (currentAnchor_.kind() == IslandAnchor::Kind::notch && presentation_.isCollapsed() &&
            topPanelHeight() > 0) {
            // The tab hangs from the bottom of the top bar, never over it.
            frame.y = currentScreen_->visibleFrame.maxY() - h;
        }
    }
    if (currentAnchor_.kind() == IslandAnchor::Kind::floating && keepClear_) {
        std::vector<Rect> areas;
        for (const QRect& area : keepClear_()) {
            areas.push_back(screens().space().fromTopDown(QRectF(area)));
        }
        frame = IslandLayout::avoiding(frame, areas, currentScreen_->visibleFrame);
    }
    setPanelFrame(frame, animated);
}

void IslandController::setPanelFrame(const Rect& frame, bool animated) {
    if (!islandPanel_) {
        return;
    }
    const QRectF target = screens().space().toTopDown(frame);
    if (animated && hasFrame_) {
        frame_.animateTo(target, motion::kPanelFrame);
    } else {
        frame_.set(target);
        applyPanelFrame(target);
    }
    hasFrame_ = true;
    startShadowRefresh();
}

void IslandController::applyPanelFrame(const QRectF& frame) {
    if (!islandPanel_) {
        return;
    }
    islandPanel_->setIslandFrame(
        QRect(static_cast<int>(std::lround(frame.x())), static_cast<int>(std::lround(frame.y())),
              static_cast<int>(std::lround(frame.width())), static_cast<int>(std::lround(frame.height()))));
}

void IslandController::startShadowRefresh() {
    shadowTask_.cancel();
    std::weak_ptr<const bool> alive = alive_;
    shadowTask_ = scheduleOwned(scheduler_, delays::kFirstShadowRefresh, [this, alive] {
        if (alive.lock()) {
            refreshShadow(1);
        }
    });
}

void IslandController::refreshShadow(int remaining) {
    shadowTask_.release();
    if (!islandPanel_ || !islandPanel_->isVisible() || !islandPanel_->hasShadow()) {
        return;
    }
    islandPanel_->invalidateShadow();
    if (remaining > 0) {
        std::weak_ptr<const bool> alive = alive_;
        shadowTask_ = scheduleOwned(scheduler_, delays::kSecondShadowRefresh, [this, alive, remaining] {
            if (alive.lock()) {
                refreshShadow(remaining - 1);
            }
        });
    }
}

// The inputs of the island's size (except its look, which only show() changes): any change re-lays the
// island out, once per turn of the event loop however many of them change together.
void IslandController::observeContent() {
    connect(&state_, &AppState::shelfChanged, this, &IslandController::requestLayout);
    connect(&state_, &AppState::cardsChanged, this, &IslandController::requestLayout);
    connect(&state_, &AppState::expandedBubbleChanged, this, &IslandController::requestLayout);
    connect(&state_, &AppState::bannerChanged, this, &IslandController::requestLayout);
    connect(&state_, &AppState::cardRowContentHeightChanged, this, &IslandController::requestLayout);
    connect(&state_, &AppState::cardRowContentWidthChanged, this, &IslandController::requestLayout);
    connect(&presentation_, &IslandPresentation::collapsedChanged, this, &IslandController::requestLayout);
}

void IslandController::requestLayout() {
    if (layoutQueued_) {
        return;
    }
    layoutQueued_ = true;
    std::weak_ptr<const bool> alive = alive_;
    main_.post([this, alive] {
        if (!alive.lock()) {
            return;
        }
        layoutQueued_ = false;
        if (islandPanel_ && islandPanel_->isVisible()) {
            layoutPanel(true);
        }
    });
}

// --- State
// ---------------------------------------------------------------------------------------------------

bool IslandController::isOpen() const {
    return islandPanel_ && islandPanel_->isVisible() && !presentation_.isCollapsed();
}

bool IslandController::isFullyOpen() const {
    return isOpen() && presentation_.isShown();
}

} // namespace quillory::island

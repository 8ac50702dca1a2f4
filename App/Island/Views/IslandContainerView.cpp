// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/IslandContainerView.h"

#include "Toolkit/IslandBackground.h"
#include "Toolkit/IslandMetrics.h"
#include "Windows/IslandPanel.h"
#include "Views/IslandRootView.h"

#include "DropAcceptance.h"
#include "DropResolver.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>

namespace quillory::island {

namespace {

QString containerText(const char* english, int n = -1) {
    return QCoreApplication::translate("IslandContainerView", english, nullptr, n);
}

// What a drop left out, file by file: the first few each with its reason, then how many more.
QString skippedText(const std::vector<SkippedFile>& skipped) {
    constexpr std::size_t kNamed = 3;
    QStringList sentences;
    for (std::size_t i = 0; i < std::min(skipped.size(), kNamed); ++i) {
        const char* english = "";
        switch (skipped[i].reason) {
        case SkippedFile::Reason::missing:
            english = "%1 can't be found.";
            break;
        case SkippedFile::Reason::empty:
            english = "%1 is empty.";
            break;
        case SkippedFile::Reason::pipe:
            english = "%1 is a pipe, not a file.";
            break;
        case SkippedFile::Reason::socket:
            english = "%1 is a socket, not a file.";
            break;
        case SkippedFile::Reason::device:
            english = "%1 is a device, not a file.";
            break;
        case SkippedFile::Reason::unreadable:
            english = "%1 can't be read: permission denied.";
            break;
        }
        sentences << containerText(english).arg(QFile::decodeName(skipped[i].path.filename().c_str()));
    }
    if (skipped.size() > kNamed) {
        sentences << containerText("%n more file(s) left out.", static_cast<int>(skipped.size() - kNamed));
    }
    return sentences.join(QLatin1Char(' '));
}

// The media kind a drag shows before it is dropped, from its first file's name (no file is read while the
// pointer moves); a promise stands for a picture.
std::optional<MediaKind> draggedKind(const std::vector<std::filesystem::path>& urls, bool promises) {
    if (!urls.empty()) {
        std::string extension = urls.front().extension().string();
        if (!extension.empty()) {
            extension.erase(0, 1);
        }
        return mediaKindForType(ContentType::forExtension(extension));
    }
    if (promises) {
        return MediaKind::image;
    }
    return std::nullopt;
}

// How far (pixels, each way summed) a drag's first position on a newly shown island may be from where the
// pointer was as it came up, and still be the same drag standing there.
constexpr int kDisarmSlack = 24;

} // namespace

IslandContainerView::IslandContainerView(AppState& state, IslandPresentation& presentation, IslandRoot root,
                                         Scheduler& scheduler, DropResolving& drops, QWidget* parent)
    : QWidget(parent), state_(state), presentation_(presentation), root_(std::move(root)),
      scheduler_(scheduler), drops_(drops) {
    setAcceptDrops(true);
    if (root_.view != nullptr) {
        root_.view->setParent(this);
        root_.view->show();
    }
    if (auto* real = qobject_cast<IslandRootView*>(root_.view)) {
        // Its outline changes with every fold, bubble and banner, not only with the window's size.
        connect(real, &IslandRootView::shapeChanged, this, &IslandContainerView::updateMask);
    }
    connect(&presentation_, &IslandPresentation::styleChanged, this, [this] {
        updateMask();
        update();
    });
    shadowOpacity_.setOnChange([this](double) { update(); });
    shadowOpacity_.set(presentation_.isShown() ? 1.0 : 0.0);
    connect(&presentation_, &IslandPresentation::shownChanged, this, [this](bool shown) {
        if (const std::optional<Timing>& timing = presentation_.changeAnimation()) {
            shadowOpacity_.animateTo(shown ? 1.0 : 0.0, *timing);
        } else {
            shadowOpacity_.set(shown ? 1.0 : 0.0);
        }
    });
}

IslandContainerView::~IslandContainerView() = default;

IslandPanel* IslandContainerView::panel() const {
    return qobject_cast<IslandPanel*>(window());
}

QMargins IslandContainerView::margins() const {
    const IslandPanel* owner = panel();
    return owner != nullptr ? owner->contentMargins() : QMargins();
}

QRect IslandContainerView::islandRect() const {
    return rect().marginsRemoved(margins());
}

std::optional<DropTarget> IslandContainerView::targetAt(QPointF point) const {
    if (!root_.targetAt || root_.view == nullptr) {
        return std::nullopt;
    }
    return root_.targetAt(point - QPointF(root_.view->pos()));
}

std::optional<DropActionKind> IslandContainerView::bubbleOf(const std::optional<DropTarget>& target) {
    if (!target || target->targetCase() == DropTarget::Case::shelf) {
        return std::nullopt;
    }
    return target->actionKind();
}

// --- Drags over the island --------------------------------------------------------------------------------

void IslandContainerView::disarmUnderPointer(QPoint global) {
    disarmPoint_ = global;
    disarmedBubble_.reset();
}

void IslandContainerView::followDisarmed(QPointF position) {
    if (disarmPoint_) {
        // The first position of a drag that was already there (a few pixels of slack for the slide in).
        const QPoint at = mapToGlobal(position.toPoint());
        if ((at - *disarmPoint_).manhattanLength() <= kDisarmSlack) {
            disarmedBubble_ = bubbleOf(targetAt(position));
        }
        disarmPoint_.reset();
    }
    if (disarmedBubble_ && bubbleOf(targetAt(position)) != disarmedBubble_) {
        disarmedBubble_.reset();
    }
}

bool IslandContainerView::isDisarmed(QPointF position) const {
    return disarmedBubble_ && bubbleOf(targetAt(position)) == disarmedBubble_;
}

void IslandContainerView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data == nullptr || !acceptsDrag(*data) || (presentation_.isCollapsed() && !dragsMayUnfold())) {
        event->ignore();
        return;
    }
    followDisarmed(event->position());
    const std::vector<std::filesystem::path> urls = fileURLs(*data);
    state_.setDragKind(draggedKind(urls, containsFilePromises(*data)));
    state_.setDragFileCount(std::max(1, static_cast<int>(urls.size())));
    state_.setDragOverIsland(true);
    if (onMouseInside) {
        onMouseInside(true);
    }
    updateHover(event->position());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void IslandContainerView::dragMoveEvent(QDragMoveEvent* event) {
    followDisarmed(event->position());
    updateHover(event->position());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void IslandContainerView::dragLeaveEvent(QDragLeaveEvent* event) {
    clearHover();
    if (onMouseInside) {
        onMouseInside(false);
    }
    if (onDragExited) {
        onDragExited();
    }
    event->accept();
}

// Heading from the open bubble to its pills, the pointer often crosses a neighbour's caption or a gap on the
// diagonal. As menus keep a submenu open while the pointer heads for it, the pills stay while the pointer is
// inside the hull of the point where it left the bubble and the pills' frame. Only downward moves lie there:
// a sideways move to a neighbour switches as before.
bool IslandContainerView::isHeadingForPills(QPointF position) const {
    const std::optional<DropActionKind> open = state_.expandedBubble();
    if (!open || !towardPillsFrom_ || towardPillsFrom_->second != *open || !root_.pillsFrame ||
        root_.view == nullptr) {
        return false;
    }
    const std::optional<QRectF> pills = root_.pillsFrame(*open);
    if (!pills || pills->isEmpty()) {
        return false;
    }
    const QPointF offset(root_.view->pos());
    const QPointF p = position - offset;
    const QPointF apex = towardPillsFrom_->first - offset;
    if (pills->contains(p)) {
        return true;
    }
    const auto cross = [](QPointF o, QPointF a, QPointF b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    const QPointF corners[] = {pills->topLeft(), pills->topRight(), pills->bottomRight(),
                               pills->bottomLeft()};
    for (int i = 0; i < 4; ++i) {
        const QPointF a = corners[i];
        const QPointF b = corners[(i + 1) % 4];
        const double d1 = cross(apex, a, p);
        const double d2 = cross(a, b, p);
        const double d3 = cross(b, apex, p);
        const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
        const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
        if (!(negative && positive)) {
            return true;
        }
    }
    return false;
}

void IslandContainerView::updateHover(QPointF position) {
    const std::optional<DropTarget> target = isDisarmed(position) ? std::nullopt : targetAt(position);
    const std::optional<DropActionKind> open = state_.expandedBubble();
    if (open && bubbleOf(target) != open && isHeadingForPills(position)) {
        // On the way to the open bubble's pills: nothing switches and nothing closes. A drag that rests here
        // is taken at its word once the bubble's close delay has passed.
        bubbleOpenTask_.cancel();
        bubbleCloseTask_.cancel();
        hoverBubble_ = open;
        std::weak_ptr<const bool> alive = alive_;
        towardPillsTask_ = scheduleOwned(scheduler_, delays::kBubbleClose, [this, alive, position] {
            if (alive.lock()) {
                towardPillsTask_.release();
                towardPillsFrom_.reset();
                updateHover(position);
            }
        });
        return;
    }
    towardPillsTask_.cancel();
    if (target && target->targetCase() == DropTarget::Case::action) {
        towardPillsFrom_ = std::pair{position, target->actionKind()};
    } else {
        towardPillsFrom_.reset();
    }
    if (target != state_.hoveredTarget()) {
        state_.setHoveredTarget(target);
    }
    const std::optional<DropActionKind> bubble = bubbleOf(target);
    if (!bubble) {
        if (!hoverBubble_) {
            return;
        }
        hoverBubble_.reset();
        bubbleOpenTask_.cancel();
        if (state_.expandedBubble()) {
            scheduleBubbleClose();
        }
        return;
    }
    if (state_.expandedBubble() == bubble) {
        // On the open bubble or one of its pills: it stays open.
        bubbleCloseTask_.cancel();
        return;
    }
    if (hoverBubble_ == bubble) {
        return;
    }
    hoverBubble_ = bubble;
    bubbleOpenTask_.cancel();
    if (!DropTarget::subTargets(*bubble, state_.dragKind()).empty()) {
        std::weak_ptr<const bool> alive = alive_;
        const DropActionKind opening = *bubble;
        bubbleOpenTask_ = scheduleOwned(scheduler_, delays::kBubbleOpen, [this, alive, opening] {
            if (alive.lock()) {
                openBubbleNow(opening);
            }
        });
    }
    if (state_.expandedBubble()) {
        scheduleBubbleClose();
    }
}

void IslandContainerView::openBubbleNow(DropActionKind bubble) {
    bubbleOpenTask_.release();
    if (hoverBubble_ != bubble) {
        return;
    }
    bubbleCloseTask_.cancel();
    state_.setExpandedBubble(bubble); // the pills spring open as the app state changes
}

void IslandContainerView::scheduleBubbleClose() {
    bubbleCloseTask_.cancel();
    std::weak_ptr<const bool> alive = alive_;
    bubbleCloseTask_ = scheduleOwned(scheduler_, delays::kBubbleClose, [this, alive] {
        if (alive.lock()) {
            closeBubbleNow();
        }
    });
}

void IslandContainerView::closeBubbleNow() {
    bubbleCloseTask_.release();
    if (bubbleOf(state_.hoveredTarget()) == state_.expandedBubble()) {
        return;
    }
    state_.setExpandedBubble(std::nullopt);
}

void IslandContainerView::clearHover() {
    disarmPoint_.reset();
    disarmedBubble_.reset();
    bubbleOpenTask_.cancel();
    bubbleCloseTask_.cancel();
    towardPillsTask_.cancel();
    towardPillsFrom_.reset();
    hoverBubble_.reset();
    state_.setHoveredTarget(std::nullopt);
    state_.setDragOverIsland(false);
    if (state_.expandedBubble()) {
        state_.setExpandedBubble(std::nullopt);
    }
}

// --- Drops ------------------------------------------------------------------------------------------------

void IslandContainerView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data == nullptr || !acceptsDrag(*data)) {
        event->ignore();
        return;
    }
    if (auto* real = qobject_cast<IslandRootView*>(root_.view)) {
        real->reportDropFramesNow(); // the frames of the layout the user sees, not of the last posted report
    }
    followDisarmed(event->position());
    if (isDisarmed(event->position())) {
        // Released where the island came up under it, before choosing anything: the drag goes back whole.
        clearHover();
        event->ignore();
        return;
    }
    // A drop on the way to the open bubble's pills goes where the island shows it would: to that bubble
    // (what is lit), never to the shelf or a neighbour crossed on the way. Elsewhere the island's empty space
    // stands for the shelf.
    std::optional<DropTarget> under = targetAt(event->position());
    const std::optional<DropActionKind> open = state_.expandedBubble();
    if (open && bubbleOf(under) != open && isHeadingForPills(event->position())) {
        const std::optional<DropTarget> lit = state_.hoveredTarget();
        under = bubbleOf(lit) == open ? *lit : DropTarget::action(*open);
    }
    const DropTarget target = under.value_or(DropTarget::shelf());
    // Only drags that started in this process have a source; the format marks them for other ways in.
    const bool ownDrag = event->source() != nullptr || data->hasFormat(QLatin1String(kOwnDragFormat));
    const std::filesystem::path inbox = inboxProvider ? inboxProvider() : std::filesystem::path();
    clearHover();
    event->setDropAction(Qt::CopyAction);
    event->accept();

    QPointer<AppState> state(&state_);
    ++*dropsInFlight_;
    auto inFlight = dropsInFlight_;
    drops_.resolveURLs(*data, inbox, [state, target, ownDrag, inFlight](DropResolution resolution) {
        // Counted down once the drop's content (or its warning) has reached the app state, whatever the path.
        struct Settled {
            std::shared_ptr<int> count;
            ~Settled() { --*count; }
        } settled{inFlight};
        if (state.isNull()) {
            return;
        }
        if (resolution.files.empty()) {
            // The drop was taken before it could be read; say why nothing happens.
            const QString text =
                resolution.failedCount > 0
                    ? containerText("%n dropped file(s) could not be received.", resolution.failedCount)
                : resolution.pictureTooLarge ? containerText("This picture is too large to drop.")
                : resolution.listTooLarge    ? containerText("This drop names too many files.")
                : resolution.dataUnavailable
                    ? containerText("The program the drop came from didn't hand over what it dragged.")
                : resolution.pictureUnsupported
                    ? containerText(
                          "This picture can't be used: only PNG, JPEG and TIFF pictures can be dropped "
                          "from a web page.")
                : !resolution.skipped.empty() ? skippedText(resolution.skipped)
                                              : containerText("Nothing in this drop can be used.");
            state->showBanner(text.toStdString(), IslandBanner::Style::warning);
            return;
        }
        if (!resolution.skipped.empty()) {
            state->showBanner(skippedText(resolution.skipped).toStdString(), IslandBanner::Style::warning);
        }
        if (ownDrag) {
            if (const std::optional<Uuid> card = state->cardForOutputs(resolution.files)) {
                if (target == DropTarget::shelf()) {
                    state->addToShelf(std::move(resolution.files));
                } else {
                    state->handleDrop(std::move(resolution.files), target, card);
                }
                return;
            }
        }
        state->handleDrop(std::move(resolution.files), target);
    });
}

// --- Pointer ----------------------------------------------------------------------------------------------

void IslandContainerView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (onMouseInside) {
        onMouseInside(true);
    }
}

void IslandContainerView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (onMouseInside) {
        onMouseInside(false);
    }
}

// --- Layout and shadow -------------------------------------------------------------------------------------

void IslandContainerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutRoot();
    updateMask();
}

void IslandContainerView::layoutRoot() {
    if (root_.view != nullptr) {
        root_.view->setGeometry(islandRect());
    }
}

void IslandContainerView::updateMask() {
    IslandPanel* owner = panel();
    if (owner == nullptr) {
        return;
    }
    QRegion outline = IslandBackground::maskRegion(presentation_.style(), islandRect());
    if (const auto* real = qobject_cast<const IslandRootView*>(root_.view)) {
        if (const QRegion shape = real->shapeRegion(); !shape.isEmpty()) {
            outline = shape.translated(real->pos());
        }
    }
    // Clicks and drags beside the outline (the shadow's room, the gaps between the side look's columns, the
    // band a shrinking hub leaves) reach the window beneath.
    owner->setInputRegion(outline.isEmpty() ? QRegion(islandRect()) : outline);
    if (owner->isTranslucent()) {
        // A compositor that blurs does so behind the island's outline only, not its shadow's room.
        owner->setBlurRegion(outline);
        if (!owner->mask().isEmpty()) {
            owner->clearMask();
        }
        return;
    }
    // No compositor: what the window leaves unpainted would show black, so it is cut to the island's outline.
    owner->setBlurRegion({});
    owner->setMask(outline);
}

void IslandContainerView::paintEvent(QPaintEvent*) {
    const IslandPanel* owner = panel();
    if (owner == nullptr || !owner->hasShadow() || owner->contentMargins().isNull()) {
        return;
    }
    // The side look is drawn as separate columns, each on its own background: one outline around them all
    // would shade the gaps between them, so only the single-piece looks get the panel's shadow.
    const IslandStyle style = presentation_.style();
    if (style.isSide() && !presentation_.isCollapsed()) {
        return;
    }
    QPainter painter(this);
    painter.setOpacity(shadowOpacity_.value());
    IslandBackground::paintShadow(painter, style, islandRect());
}

} // namespace quillory::island

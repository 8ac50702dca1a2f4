// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/CardRowView.h"

#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandPaletteScope.h"
#include "Views/ResultCardView.h"
#include "Views/ShelfStackCardView.h"

#include <QApplication>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quillory::island {

namespace {

// Views leave by deleteLater: one may be running a drag of its files in a nested event loop right now.
void retire(QWidget* view) {
    // Hidden and taken out of the viewport at once, so it no longer shows while it waits to be
    // deleted. Without a parent, only the deleteLater below frees it.
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

// Paints the row's faded ends over the cards, in the colour of the background the row sits on.
class CardRowVeils final : public QWidget {
public:
    explicit CardRowVeils(CardRowView* row) : QWidget(row), row_(row) {
        // The veils lie over the cards, so clicks have to pass through them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The clip is asked for at each paint, so it can follow the island's outline as that
        // changes.
        if (row_->fadeClip) {
            painter.setClipPath(row_->fadeClip());
        }
        paintEndVeils(painter, QRectF(rect()), row_->fadedEnds(), cardRow::kEdgeFadeLength,
                      row_->isVertical() ? Qt::Vertical : Qt::Horizontal, islandPaletteOf(this).surface);
    }

private:
    CardRowView* row_;
};

} // namespace

CardRowView::CardRowView(AppState& state, bool vertical, IslandViewServices services, QWidget* parent)
    : QWidget(parent), state_(state), vertical_(vertical), services_(services), viewport_(new QWidget(this)),
      veils_(new CardRowVeils(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    viewport_->setAttribute(Qt::WA_NoSystemBackground);
    // The veils are a sibling of the viewport that holds the cards and must stay above it to cover
    // them.
    veils_->raise();
    connect(&state_, &AppState::cardsChanged, this, &CardRowView::sync);
    connect(&state_, &AppState::shelfChanged, this, &CardRowView::sync);
    sync();
}

ResultCardView* CardRowView::cardView(const Uuid& id) const {
    for (ResultCardView* view : cards_) {
        if (view->cardID() == id) {
            return view;
        }
    }
    return nullptr;
}

void CardRowView::sync() {
    // The stack card exists just as long as the shelf holds something.
    if (!state_.shelf().empty() && shelf_ == nullptr) {
        shelf_ = new ShelfStackCardView(state_, services_, viewport_);
        shelf_->show();
    } else if (state_.shelf().empty() && shelf_ != nullptr) {
        retire(shelf_);
        shelf_ = nullptr;
    }
    // One view per card, kept across changes of the list so a card keeps its picture and animations.
    std::vector<ResultCardView*> next;
    for (const Uuid& id : state_.cardIDs()) {
        // Looks among the old views, as cards_ is replaced only at the end. If the views are A and
        // B and the state lists C and A, then C is created, A is kept and B is retired below.
        ResultCardView* view = cardView(id);
        if (view == nullptr) {
            view = new ResultCardView(state_, id, services_, viewport_);
            connect(view, &ResultCardView::heightChanged, this, &CardRowView::relayout);
            // A child added to a parent that is already visible stays hidden until it is shown.
            view->show();
        }
        next.push_back(view);
    }
    for (ResultCardView* view : cards_) {
        if (std::find(next.begin(), next.end(), view) == next.end()) {
            retire(view);
        }
    }
    cards_ = std::move(next);
    relayout();
}

void CardRowView::relayout() {
    std::vector<QWidget*> children;
    if (shelf_ != nullptr) {
        children.push_back(shelf_);
    }
    children.insert(children.end(), cards_.begin(), cards_.end());
    // Adds up the length along the row's axis: padding, the children with spacing between them,
    // padding again. With a padding of 16, a spacing of 10 and cards 200 and 300 wide, the content
    // is 542 wide.
    double along = vertical_ ? cardRow::kVerticalPadding : cardRow::kHorizontalPadding;
    double across = 0;
    for (QWidget* child : children) {
        const QSize size = child->size();
        along += (child == children.front() ? 0 : cardRow::kSpacing);
        if (vertical_) {
            // The column centres each card across its width, while the row below aligns the cards
            // at the top.
            child->move(static_cast<int>(std::round((width() - size.width()) / 2.0)),
                        static_cast<int>(along));
            along += size.height();
        } else {
            child->move(static_cast<int>(along), static_cast<int>(cardRow::kVerticalPadding));
            along += size.width();
        }
        across = std::max(across, static_cast<double>(vertical_ ? size.width() : size.height()));
    }
    along += vertical_ ? cardRow::kVerticalPadding : cardRow::kHorizontalPadding;
    if (vertical_) {
        content_ = QSizeF(width(), children.empty() ? 0 : along);
    } else {
        content_ = QSizeF(children.empty() ? 0 : along,
                          children.empty() ? 0 : across + 2 * cardRow::kVerticalPadding);
    }
    const QSize viewport = vertical_ ? QSize(width(), static_cast<int>(std::ceil(content_.height())))
                                     : QSize(static_cast<int>(std::ceil(content_.width())),
                                             static_cast<int>(std::ceil(content_.height())));
    viewport_->resize(viewport);
    // The content or the widget may have shrunk, so the old offset is clamped again and the
    // viewport moved to match.
    scrollTo(offset_);
    reportHeight();
}

void CardRowView::reportHeight() {
    // An empty row reports nothing, so the state keeps the last size it was given.
    if (vertical_ || content_.height() <= 0) {
        return;
    }
    // The threshold also ends the circle in which a report resizes the island, the resize lays the
    // row out and the layout reports again: the second pass finds no difference.
    if (std::abs(content_.height() - state_.cardRowContentHeight()) > cardRow::kHeightWriteThreshold) {
        state_.setCardRowContentHeight(content_.height());
    }
    if (std::abs(content_.width() - state_.cardRowContentWidth()) > cardRow::kHeightWriteThreshold) {
        state_.setCardRowContentWidth(content_.width());
    }
}

void CardRowView::scrollTo(double offset) {
    const double extent = vertical_ ? content_.height() - height() : content_.width() - width();
    offset_ = std::clamp(offset, 0.0, std::max(0.0, extent));
    // Only the viewport's position is rounded. offset_ keeps its fraction, so small wheel steps
    // add up instead of getting lost.
    const int shift = static_cast<int>(std::round(offset_));
    viewport_->move(vertical_ ? QPoint(0, -shift) : QPoint(-shift, 0));
    veils_->update();
}

FadedEnds CardRowView::fadedEnds() const {
    const double extent = vertical_ ? content_.height() - height() : content_.width() - width();
    // When the cards fit, the extent is zero or negative and the offset is 0, so neither end
    // fades.
    return {offset_ > 0.5, offset_ < extent - 0.5};
}

void CardRowView::resizeEvent(QResizeEvent*) {
    veils_->setGeometry(rect());
    // The column's centring and the scroll range both depend on the size of this widget.
    relayout();
}

void CardRowView::wheelEvent(QWheelEvent* event) {
    // Either wheel axis scrolls the row along its own axis (a mouse has only the vertical one).
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    double delta = 0;
    if (!pixels.isNull()) {
        delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
    } else {
        const int a = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
        // One notch is 120, so it scrolls the system's number of lines: with that at 3, three
        // times kWheelLineStep.
        delta = a / 120.0 * QApplication::wheelScrollLines() * cardRow::kWheelLineStep;
    }
    const double before = offset_;
    scrollTo(offset_ - delta);
    // At an end the event goes on to the parent. One without any movement is accepted, as it says
    // nothing about having reached an end.
    event->setAccepted(offset_ != before || delta == 0);
}

} // namespace quillory::island

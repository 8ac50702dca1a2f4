// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/CollapsedTabView.h"

#include "Toolkit/Glyphs.h"
#include "Toolkit/IslandBackground.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandPaletteScope.h"
#include "Toolkit/IslandText.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillory::island {

namespace {

// Paints a small tab with a bolt, the number of cards and shelf items, and a spinner while a card
// runs, and calls onExpand when it is clicked. The app state's signals only ask for a repaint or
// restart the spinner check; the count is read afresh at each paint. Two animated values drive the
// rest: one turns the spinner, the other fades the whole tab, which hides itself once it has faded
// out. The spinner's animation is tied to the tab being visible, so showing and hiding the tab
// also start and stop it.
QFont countFont() {
    return islandFont(tab::kCountFontSize, FontWeight::bold);
}

} // namespace

CollapsedTabView::CollapsedTabView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
    spin_.setOnChange([this](double) { update(); });
    opacity_.setOnChange([this](double) { update(); });
    opacity_.setOnFinished([this] {
        // Runs at the end of fades in both directions, so the value tells them apart: only a tab
        // that ended transparent is hidden.
        if (opacity_.value() <= 0) {
            hide();
        }
    });
    connect(&state_, &AppState::shelfChanged, this, qOverload<>(&QWidget::update));
    connect(&state_, &AppState::cardsChanged, this, qOverload<>(&QWidget::update));
    connect(&state_, &AppState::hasRunningCardChanged, this, &CollapsedTabView::followRunning);
    setAccessibleName(islandText("Show the island"));
}

void CollapsedTabView::setStyle(const IslandStyle& style) {
    if (style == style_) {
        return;
    }
    style_ = style;
    // The side look has no spinner, so a change of look can start or stop it.
    followRunning();
    update();
}

void CollapsedTabView::setTranslucent(bool translucent) {
    if (translucent == translucent_) {
        return;
    }
    translucent_ = translucent;
    update();
}

void CollapsedTabView::fade(bool in, std::optional<Timing> timing) {
    if (in) {
        // Only a hidden tab gets a starting opacity. One still fading out keeps its current value
        // and turns back from there without a jump.
        if (isHidden()) {
            opacity_.set(timing ? 0.0 : 1.0);
            show();
        }
        raise();
    }
    if (!timing) {
        opacity_.set(in ? 1.0 : 0.0);
        // Without a timing the visibility is set right here; a timed fade out leaves the hiding to
        // the finish handler, so the tab stays visible until then.
        setVisible(in);
        return;
    }
    opacity_.animateTo(in ? 1.0 : 0.0, *timing);
}

int CollapsedTabView::count() const {
    // Every shelf item counts by itself, so three cards and two items on the shelf give 5.
    return static_cast<int>(state_.cardCount() + state_.shelf().size());
}

QString CollapsedTabView::countText() const {
    return islandText("%n", count());
}

bool CollapsedTabView::showsSpinner() const {
    return !style_.isSide() && state_.hasRunningCard();
}

void CollapsedTabView::followRunning() {
    // The spinner turns only while it is on screen.
    if (showsSpinner() && isVisible()) {
        spin_.animateTo(1.0, Timing::linear(tab::kSpinnerRevolution).repeatForever(false));
    } else {
        spin_.set(0);
    }
    update();
}

void CollapsedTabView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A card that began to run while the tab was hidden started no animation, so this looks again
    // now that the tab is visible.
    followRunning();
}

void CollapsedTabView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Stops the turning, which would otherwise go on asking for repaints of a hidden tab.
    spin_.set(0);
}

void CollapsedTabView::paintEvent(QPaintEvent*) {
    const IslandPalette palette = islandPaletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Holds for everything drawn below, the background included, so the tab fades as one. QPainter
    // takes an opacity from 0 to 1.
    painter.setOpacity(std::clamp(opacity_.value(), 0.0, 1.0));
    IslandBackground::paintBackground(painter, style_, QRectF(rect()), palette, translucent_);
    // Under the notch the ink is white whatever the palette says.
    const QColor ink = style_.isNotch() ? toQColor(colors::kWhite) : palette.primary;
    const QFont font = countFont();
    const QString count = countText();
    const double countWidth = std::ceil(textWidth(count, font));
    const double line = lineHeight(font);

    if (style_.isSide()) {
        // The side look stacks the bolt above the count, centres the two as one block and returns
        // before the row below.
        const double total = tab::kSideBoltSize + tab::kSideSpacing + line;
        const double top = std::round((height() - total) / 2);
        Glyphs::paint(painter, QStringLiteral("bolt.fill"),
                      QPointF(width() / 2.0, top + tab::kSideBoltSize / 2), tab::kSideBoltSize, ink,
                      GlyphWeight::bold);
        drawTextLine(painter, count, QRectF(0, top + tab::kSideBoltSize + tab::kSideSpacing, width(), line),
                     font, ink, Qt::AlignHCenter);
        return;
    }
    // Bolt, count and spinner in a row, centred across the tab and standing tab::kBottomPadding above its
    // bottom edge, in both looks (under the notch that is the band below the top bar).
    const bool spinner = showsSpinner();
    const double rowHeight = std::max({tab::kRowBoltSize, line, spinner ? tab::kSpinnerSize : 0.0});
    // Must add up the same widths and gaps by which x advances below, or the row would stand off
    // centre.
    double rowWidth = tab::kRowBoltSize + tab::kRowSpacing + countWidth;
    if (spinner) {
        rowWidth += tab::kRowSpacing + tab::kSpinnerSize;
    }
    double x = std::round((width() - rowWidth) / 2);
    const double bottom = height() - tab::kBottomPadding;
    const double middle = bottom - rowHeight / 2;
    Glyphs::paint(painter, QStringLiteral("bolt.fill"), QPointF(x + tab::kRowBoltSize / 2, middle),
                  tab::kRowBoltSize, ink, GlyphWeight::bold);
    x += tab::kRowBoltSize + tab::kRowSpacing;
    // The extra pixel gives the text a little room beyond its measured width.
    drawTextLine(painter, count, QRectF(x, middle - line / 2, countWidth + 1, line), font, ink);
    if (spinner) {
        x += countWidth + tab::kRowSpacing;
        const QRectF box(x, middle - tab::kSpinnerSize / 2, tab::kSpinnerSize, tab::kSpinnerSize);
        const double stroke = tab::kSpinnerLineWidth;
        // A pen paints half its width to each side of the line, so the ring is inset by that half
        // to stay inside its box.
        const QRectF ring = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(ink, tab::kSpinnerTrackOpacity), stroke));
        painter.drawEllipse(ring);
        painter.setPen(QPen(ink, stroke, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock. The arc
        // therefore starts at the top (90) and moves clockwise as the value grows: at 0.25 the
        // start is 0, three o'clock. The negative span below also runs clockwise.
        const int start = static_cast<int>(std::lround((90 - 360 * spin_.value()) * 16));
        painter.drawArc(ring, start, -static_cast<int>(tab::kSpinnerArcDegrees * 16));
    }
}

void CollapsedTabView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
}

void CollapsedTabView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        event->ignore();
        return;
    }
    // Cleared before the handler runs, and also when the release falls outside the tab, which
    // cancels the click.
    pressed_ = false;
    if (rect().contains(event->position().toPoint()) && onExpand) {
        onExpand();
    }
}

} // namespace quillory::island

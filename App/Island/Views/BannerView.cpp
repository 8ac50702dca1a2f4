// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/BannerView.h"

#include "Toolkit/ChipButton.h"
#include "Toolkit/Glyphs.h"
#include "Toolkit/IconButton.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandPaletteScope.h"
#include "Toolkit/IslandText.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quillory::island {

namespace {

// Shows a short message with a symbol, an optional action button and an optional close button.
// setBanner decides which buttons are visible and places them, while paintEvent draws the symbol
// and text centred in the remaining space. The text width depends on the current banner through
// actionWidth and closeRoom, and shownLines, isCut and paintEvent break the text with the same
// width and line budget, so they agree on what is visible. naturalHeight answers the reverse
// question: how high the banner would have to be at a given width.
QFont bannerFont() {
    return islandFont(banner::kFontSize, FontWeight::medium);
}

BannerTone toneOf(IslandBanner::Style style) {
    switch (style) {
    case IslandBanner::Style::success:
        return BannerTone::success;
    case IslandBanner::Style::warning:
        return BannerTone::warning;
    // info leaves the switch for the return below, which also covers a value outside the
    // enumeration.
    case IslandBanner::Style::info:
        break;
    }
    return BannerTone::info;
}

} // namespace

BannerView::BannerView(QWidget* parent)
    : QWidget(parent), close_(new IconButton(QStringLiteral("xmark"), banner::kCloseButtonSize,
                                             banner::kCloseSymbolSize, banner::kCloseCircleOpacity, this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    action_ = new ChipButton(banner::kActionFontSize, FontWeight::semibold, banner::kActionHorizontalPadding,
                             banner::kActionVerticalPadding, this);
    action_->hide();
    connect(action_, &ChipButton::clicked, this, [this] {
        if (banner_ && banner_->action && onAction) {
            // Copied first, because the handler may call setBanner and so replace the banner the
            // action belongs to.
            const IslandBanner::Action action = *banner_->action;
            onAction(action);
        }
    });
    close_->setHelp(islandText("Dismiss"));
    close_->hide();
    connect(close_, &IconButton::clicked, this, &BannerView::dismissed);
}

double BannerView::closeRoom() const {
    return banner_ && banner_->untilDismissed ? banner::kCloseButtonSize + banner::kSpacing : 0;
}

void BannerView::setBanner(const std::optional<IslandBanner>& banner) {
    // An equal banner changes nothing, so setting it again costs no new placement or repaint.
    if (banner == banner_) {
        return;
    }
    banner_ = banner;
    setAccessibleName(banner ? QString::fromStdString(banner->text) : QString());
    if (banner_ && banner_->action) {
        switch (*banner_->action) {
        case IslandBanner::Action::undoClearIsland:
            action_->setText(QCoreApplication::translate("BannerView", "Undo"));
            break;
        }
    }
    action_->setVisible(banner_ && banner_->action);
    close_->setVisible(banner && banner->untilDismissed);
    // Needed here because a new banner need not resize the widget, so resizeEvent may not come. It
    // follows setText, since the button's size hint depends on its text.
    placeAction();
    update();
}

void BannerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAction();
}

void BannerView::placeAction() {
    const QSize size = action_->sizeHint();
    // Placed from the right edge inwards. With a width of 400, padding 12, a close button of 20
    // and spacing 8, the close button starts at 368 and the action ends at 360; without a close
    // button the action ends at 388.
    action_->setGeometry(QRect(static_cast<int>(width() - banner::kHorizontalPadding - closeRoom()) - size.width(),
                               (height() - size.height()) / 2, size.width(), size.height()));
    close_->move(static_cast<int>(width() - banner::kHorizontalPadding - banner::kCloseButtonSize),
                 static_cast<int>((height() - banner::kCloseButtonSize) / 2));
}

double BannerView::actionWidth() const {
    return banner_ && banner_->action ? action_->sizeHint().width() + banner::kSpacing : 0;
}

double BannerView::textWidthFor(double width) const {
    // closeRoom counts twice because paintEvent centres the group without regard to the close
    // button, so equal room must stay free on both sides. With the numbers in placeAction, a
    // symbol of 16 and no action, 296 remain for text; the full group is then 320 wide and runs
    // from 40 to 360, clear of the button at 368.
    return std::max(0.0, width - 2 * banner::kHorizontalPadding - banner::kSymbolSize - banner::kSpacing -
                             actionWidth() - 2 * closeRoom());
}

int BannerView::lineBudget(double height) const {
    const double available = height - 2 * banner::kVerticalPadding;
    // A height of 50 with padding 8 leaves 34, which holds two lines of 16. Even a height too
    // small for one line yields 1, so some text is still laid out.
    const int fitting = static_cast<int>(std::floor(available / lineHeight(bannerFont())));
    return std::clamp(fitting, 1, banner::kMaximumLines);
}

QStringList BannerView::shownLines() const {
    if (!banner_) {
        return {};
    }
    return breakText(QString::fromStdString(banner_->text), bannerFont(), textWidthFor(width()),
                     lineBudget(height()))
        .lines;
}

bool BannerView::isCut() const {
    return banner_ && breakText(QString::fromStdString(banner_->text), bannerFont(), textWidthFor(width()),
                                lineBudget(height()))
                          .elided;
}

bool BannerView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The tooltip repeats the message only when its end is cut off. Otherwise the event is
        // ignored and Qt offers it to the parent widget.
        if (isCut()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               QString::fromStdString(banner_->text), this, rect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

double BannerView::naturalHeight(double width) const {
    const int lines = banner_
                          ? static_cast<int>(breakText(QString::fromStdString(banner_->text), bannerFont(),
                                                       textWidthFor(width), banner::kMaximumLines)
                                                 .lines.size())
                          : 1;
    return 2 * banner::kVerticalPadding + std::max(1, lines) * lineHeight(bannerFont());
}

void BannerView::paintEvent(QPaintEvent*) {
    if (!banner_) {
        return;
    }
    const IslandPalette palette = islandPaletteOf(this);
    const QFont font = bannerFont();
    const TextLines text =
        breakText(QString::fromStdString(banner_->text), font, textWidthFor(width()), lineBudget(height()));
    double widest = 0;
    for (const QString& line : text.lines) {
        // The widest line, not the available width, sets the group's size, so a short message sits
        // in the middle together with its symbol.
        widest = std::max(widest, textWidth(line, font));
    }
    // Symbol and text centred together, as one group, in both directions.
    const double groupWidth = banner::kSymbolSize + banner::kSpacing + std::ceil(widest);
    // Centred in the width left of the action button; rounding puts the text on whole logical
    // pixels.
    const double left = std::round((width() - actionWidth() - groupWidth) / 2);
    const double top = std::round((height() - text.height()) / 2);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BannerTone tone = toneOf(banner_->style);
    Glyphs::paint(painter, bannerSymbolName(tone), QPointF(left + banner::kSymbolSize / 2, height() / 2.0),
                  banner::kSymbolSize, bannerColor(tone, palette));
    drawTextLines(
        painter, text,
        QRectF(left + banner::kSymbolSize + banner::kSpacing, top, std::ceil(widest) + 1, text.height()),
        font, palette.primary, Qt::AlignLeft);
}

} // namespace quillory::island

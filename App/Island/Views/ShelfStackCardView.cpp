// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/ShelfStackCardView.h"

#include "CoreL10n.h"
#include "Toolkit/CountBadge.h"
#include "Views/DragOutSourceView.h"
#include "Toolkit/IconButton.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandPaletteScope.h"
#include "Toolkit/IslandText.h"
#include "Toolkit/Shapes.h"
#include "Toolkit/SoftShadow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillory::island {

// Paints the shelf's contents as one fixed-size card and keeps its pictures and drag payload in
// step with AppState. The constructor computes the header, pile and footer rectangles once; after
// that only the contents change. Each shelfChanged signal runs sync(), which hands the drag handle
// its files, matches pictures_ to the entries of pile() and asks for a repaint. Painting reads the
// texts and the pile from the state again and takes the pictures from pictures_, so both lists
// must keep the same order, index for index.
ShelfStackCardView::ShelfStackCardView(AppState& state, IslandViewServices services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services),
      clear_(new IconButton(QStringLiteral("xmark"), shelfStack::kClearButtonSize,
                            shelfStack::kClearSymbolSize, shelfStack::kClearCircleOpacity, this)),
      drag_(new DragOutSourceView(services, this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    clear_->setAccessibleName(islandText("Clear the shelf"));
    clear_->setHelp(islandText("Clear the shelf"));
    connect(clear_, &IconButton::clicked, this, [this] { state_.clearShelf(); });
    connect(&state_, &AppState::shelfChanged, this, &ShelfStackCardView::sync);

    const double inner = shelfStack::kWidth - 2 * shelfStack::kPadding;
    const double x = shelfStack::kPadding;
    // y runs down the card and is advanced past each block plus its gap, so the blocks must be
    // laid out in this order. After the footer it gains the bottom padding and has become the
    // card's full height.
    double y = shelfStack::kPadding;
    header_ = QRectF(x, y, inner, shelfStack::kClearButtonSize);
    clear_->move(static_cast<int>(x + inner - shelfStack::kClearButtonSize), static_cast<int>(y));
    y += header_.height() + shelfStack::kSpacing;
    pile_ = QRectF(x, y, inner, shelfStack::kPileHeight);
    drag_->setGeometry(pile_.toRect());
    y += pile_.height() + shelfStack::kSpacing;
    // Room for the invitation on two lines: cut in the middle it would read as nonsense.
    footer_ = QRectF(x, y, inner,
                     shelfStack::kFooterMaximumLines *
                         lineHeight(islandFont(shelfStack::kFooterFontSize, FontWeight::regular)));
    y += footer_.height() + shelfStack::kPadding;
    setFixedSize(static_cast<int>(shelfStack::kWidth), static_cast<int>(std::ceil(y)));
    // Entries shelved before this card existed send no further signal, so the first fill has to be
    // made by hand.
    sync();
}

ShelfStackCardView::~ShelfStackCardView() = default;

double ShelfStackCardView::tilt(int index) {
    return (index - 1) * shelfStack::kRotationStep;
}

// Takes the tail of the shelf, since the newest entries are at the end. With a pile count of 3 and
// five entries, first is 2 and entries 2, 3 and 4 are returned. Tilts count from the first entry
// shown, not from the shelf's start, so an entry's angle changes as newer ones push it down the
// pile.
std::vector<std::pair<ShelfEntry, double>> ShelfStackCardView::pile() const {
    const std::vector<ShelfEntry>& shelf = state_.shelf();
    const std::size_t first = shelf.size() > static_cast<std::size_t>(shelfStack::kPileCount)
                                  ? shelf.size() - static_cast<std::size_t>(shelfStack::kPileCount)
                                  : 0;
    std::vector<std::pair<ShelfEntry, double>> shown;
    for (std::size_t i = first; i < shelf.size(); ++i) {
        shown.emplace_back(shelf[i], tilt(static_cast<int>(i - first)));
    }
    return shown;
}

// Counts the whole shelf, not just the entries drawn: seven files give a badge for 7 over a pile
// of three. Zero or one entry gives an empty string, which paintEvent() takes as no badge.
QString ShelfStackCardView::badgeText() const {
    const std::size_t count = state_.shelf().size();
    return count >= 2 ? CountBadge::plainText(static_cast<long long>(count)) : QString();
}

// An empty shelf falls through to the invitation as well; only a count of exactly one yields a
// file name.
QString ShelfStackCardView::footerText() const {
    const std::vector<ShelfEntry>& shelf = state_.shelf();
    if (shelf.size() == 1) {
        return QString::fromStdString(shelf.front().url.filename().string());
    }
    return islandText("Drag out together, or onto an action");
}

void ShelfStackCardView::sync() {
    std::vector<std::filesystem::path> urls;
    // The drag carries every shelved entry, so this walks the full shelf and not the shorter
    // pile().
    for (const ShelfEntry& entry : state_.shelf()) {
        urls.push_back(entry.url);
    }
    drag_->setURLs(std::move(urls));
    // One picture per entry shown; pictures of entries still shown are kept (no reloading).
    std::vector<Picture> kept;
    for (const auto& [entry, angle] : pile()) {
        // A reused picture is moved out of pictures_ but its record stays behind with the same id
        // and a null view. The null test keeps such an emptied record from being matched again.
        auto found = std::find_if(pictures_.begin(), pictures_.end(),
                                  [&](const Picture& p) { return p.entry == entry.id && p.view != nullptr; });
        if (found != pictures_.end()) {
            kept.push_back(std::move(*found));
        } else {
            // The view lives on the heap so that its address stays the same while Picture records
            // move between vectors; its pending load refers back to it by pointer.
            auto view = std::make_unique<ThumbnailView>(services_.thumbnails, [this] { update(); });
            view->setFile(entry.url, shelfStack::kThumbnailRequestSize, devicePixelRatioF());
            kept.push_back({entry.id, std::move(view)});
        }
    }
    // Views left behind in the old vector, those of entries no longer in the pile, are destroyed
    // here.
    pictures_ = std::move(kept);
    update();
}

void ShelfStackCardView::paintEvent(QPaintEvent*) {
    const IslandPalette palette = islandPaletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPanel(painter, QRectF(rect()),
               {CornerRadii::all(shelfStack::kCornerRadius), palette.overlayAt(shelfStack::kFillOpacity),
                Qt::transparent, 0});
    const QFont headerFont = islandFont(shelfStack::kHeaderFontSize, FontWeight::semibold);
    drawTextLine(painter, QString::fromStdString(CoreL10n::actionTitle(DropActionKind::shelf)),
                 header_.adjusted(0, 0, -shelfStack::kClearButtonSize, 0), headerFont, palette.secondary);

    const QSizeF frame(shelfStack::kThumbnailWidth, shelfStack::kThumbnailHeight);
    const QRectF local(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
    const QPainterPath card = continuousRoundedRect(local, shelfStack::kThumbnailRadius);
    const auto shown = pile();
    // pile() is read afresh while pictures_ dates from the last sync(), so the loop is bounded by
    // both sizes.
    for (std::size_t i = 0; i < shown.size() && i < pictures_.size(); ++i) {
        painter.save();
        // Moving the origin to the pile's centre lets every card use the same rectangle around (0,
        // 0) and turn about its own middle.
        painter.translate(pile_.center());
        painter.rotate(shown[i].second);
        // The shadow reaches outside the card, so it must be painted before the clip is set.
        SoftShadow::paint(painter, SoftShadow::Shape::roundedRect(frame, shelfStack::kThumbnailRadius),
                          QPointF(), shelfStack::kThumbnailShadowRadius,
                          withOpacity(toQColor(colors::kBlack), shelfStack::kThumbnailShadowOpacity));
        painter.fillPath(card, withOpacity(toQColor(colors::kWhite), shelfStack::kThumbnailFillOpacity));
        // Cuts the picture to the rounded corners. The clip turns with the painter, and restore()
        // removes it before the next card.
        painter.setClipPath(card, Qt::IntersectClip);
        pictures_[i].view->paint(painter, local);
        painter.restore();
    }
    // Drawn after the loop, with the rotation undone, so the badge sits upright above the pictures
    // in the pile's top right corner.
    if (const QString badge = badgeText(); !badge.isEmpty()) {
        const QSizeF size = CountBadge::size(badge);
        CountBadge::paint(painter,
                          QRectF(pile_.right() - size.width(), pile_.top(), size.width(), size.height()),
                          badge, palette.red);
    }
    const QFont footerFont = islandFont(shelfStack::kFooterFontSize, FontWeight::regular);
    if (state_.shelf().size() == 1) {
        // A file name keeps its start and its extension: cut in the middle, on the first line.
        TextLines name;
        name.lineHeight = lineHeight(footerFont);
        name.lines << elideLine(footerText(), footerFont, footer_.width(), Qt::ElideMiddle);
        drawTextLines(painter, name, footer_, footerFont, palette.secondary);
    } else {
        drawTextLines(painter,
                      breakText(footerText(), footerFont, footer_.width(), shelfStack::kFooterMaximumLines),
                      footer_, footerFont, palette.secondary);
    }
}

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/BeautifyQuickBar.h"

#include "AppTexts.h"
#include "Toolkit/ChipButton.h"
#include "CoreL10n.h"
#include "Toolkit/IconButton.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandText.h"
#include "Toolkit/Shapes.h"

#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quillory::island {

// Two widgets work together here: a row of round swatches that scrolls sideways, and the bar that
// holds it above a line of chips and a corner button. A click goes from the child widget to the
// bar, which copies the card's configuration, changes one field and asks the app state to run the
// card again. Nothing is marked as selected at that point; the marks follow when the card reports
// a changed configuration and sync reads it back. The card is looked up by its ID on each use, so
// a card that is gone makes these steps do nothing.
SwatchRow::SwatchRow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(static_cast<int>(std::ceil(options::kSwatchSize)));
}

void SwatchRow::setSwatches(std::vector<BackgroundSwatch> swatches) {
    swatches_ = std::move(swatches);
    // pressed_ points into the vector just replaced, so it must be dropped before a release
    // compares or uses it.
    pressed_ = nullptr;
    // Clamps the old offset again, since the new swatches may be narrower in total than the ones
    // before.
    scrollTo(offset_);
    update();
}

void SwatchRow::setSelectedID(const std::string& id) {
    if (id == selected_) {
        return;
    }
    selected_ = id;
    update();
}

double SwatchRow::contentWidth() const {
    if (swatches_.empty()) {
        return 0;
    }
    const double n = static_cast<double>(swatches_.size());
    // There is one gap fewer than swatches. An empty row returns early above, or it would come out
    // as minus one spacing.
    return n * options::kSwatchSize + (n - 1) * options::kSwatchSpacing;
}

void SwatchRow::scrollTo(double offset) {
    // The inner max keeps the upper bound at 0 when the swatches fit the row; std::clamp needs its
    // upper bound not to be below its lower one.
    const double clamped = std::clamp(offset, 0.0, std::max(0.0, contentWidth() - width()));
    if (clamped == offset_) {
        return;
    }
    offset_ = clamped;
    update();
}

QRectF SwatchRow::swatchRect(std::size_t index) const {
    // Gives widget coordinates with the scroll taken off, so painting, hit tests and tooltips
    // agree on where a swatch is. A swatch scrolled out to the left has a negative x.
    return {static_cast<double>(index) * (options::kSwatchSize + options::kSwatchSpacing) - offset_, 0,
            options::kSwatchSize, options::kSwatchSize};
}

const BackgroundSwatch* SwatchRow::swatchAt(QPointF point) const {
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        const QRectF r = swatchRect(i);
        const QPointF d = point - r.center();
        // Tests the circle, not its square, by comparing squared distances, so the corners and the
        // gaps between swatches hit nothing. The pointer returned points into swatches_ and lasts
        // only until setSwatches replaces them.
        if (d.x() * d.x() + d.y() * d.y() <= (r.width() / 2) * (r.width() / 2)) {
            return &swatches_[i];
        }
    }
    return nullptr;
}

FadedEnds SwatchRow::fadedEnds() const {
    // The half pixel keeps rounding leftovers from fading an end that is reached. With 300 of
    // content in a row 200 wide, the right end fades while the offset is below 99.5.
    return {offset_ > 0.5, offset_ < contentWidth() - width() - 0.5};
}

void SwatchRow::paintEvent(QPaintEvent*) {
    // Drawn on a layer first, so the swatches cut by the row's ends can fade out there.
    const double ratio = devicePixelRatioF();
    // The layer has the size in device pixels, while its pixel ratio lets the code below paint in
    // widget coordinates. At a ratio of 1.5, a row of 200 by 20 gets an image of 300 by 30.
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        const QRectF r = swatchRect(i);
        if (r.right() < 0 || r.left() > width()) {
            continue;
        }
        const BackgroundSwatch& swatch = swatches_[i];
        QLinearGradient gradient(r.topLeft(), r.bottomRight());
        const std::size_t count = swatch.colors.size();
        for (std::size_t c = 0; c < count; ++c) {
            const PresetColor& color = swatch.colors[c];
            // Spreads the colours evenly, three of them at 0, 0.5 and 1. A single colour is set
            // apart because count - 1 would divide by zero.
            gradient.setColorAt(count == 1 ? 0.0 : static_cast<double>(c) / static_cast<double>(count - 1),
                                QColor::fromRgbF(static_cast<float>(color.red),
                                                 static_cast<float>(color.green),
                                                 static_cast<float>(color.blue)));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(count == 0 ? QBrush(Qt::gray) : QBrush(gradient));
        painter.drawEllipse(r);
        if (swatch.id == selected_) {
            const double w = options::kSwatchSelectedRingWidth;
            painter.setPen(QPen(toQColor(colors::kWhite), w));
            painter.setBrush(Qt::NoBrush);
            // The ring is drawn inset by half its line width, so its outer edge meets the swatch's
            // edge instead of crossing it.
            painter.drawEllipse(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
        }
    }
    fadeEnds(painter, QRectF(rect()), fadedEnds(), options::kSwatchFadeLength, Qt::Horizontal);
    // Painting on the layer has to end before the image is drawn onto the widget.
    painter.end();
    QPainter(this).drawImage(QPointF(0, 0), layer);
}

void SwatchRow::wheelEvent(QWheelEvent* event) {
    // With nothing to scroll, the ignored event goes on to the parent widget.
    if (contentWidth() <= width()) {
        event->ignore();
        return;
    }
    // Either wheel direction moves the row; a notch moves it by two swatches.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    double delta = 0;
    if (!pixels.isNull()) {
        delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
    } else {
        const int a = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
        // Qt reports 120 for one notch of a usual wheel, so finer wheels move the row by a
        // fraction: an angle of 60 moves it by one swatch and its gap.
        delta = a / 120.0 * 2 * (options::kSwatchSize + options::kSwatchSpacing);
    }
    const double before = offset_;
    scrollTo(offset_ - delta);
    if (offset_ == before) {
        event->ignore(); // at an end: let the card row scroll
        return;
    }
    event->accept();
}

void SwatchRow::mousePressEvent(QMouseEvent* event) {
    // Any other button also clears a press under way, so a later release selects nothing.
    pressed_ = event->button() == Qt::LeftButton ? swatchAt(event->position()) : nullptr;
    if (pressed_ == nullptr) {
        event->ignore();
    }
}

void SwatchRow::mouseReleaseEvent(QMouseEvent* event) {
    const BackgroundSwatch* released = swatchAt(event->position());
    // Takes the press and clears it before the handler runs. A click counts only if it is released
    // on the swatch it began on.
    const BackgroundSwatch* pressed = std::exchange(pressed_, nullptr);
    if (pressed != nullptr && released == pressed && onSelect) {
        // The reference points into swatches_, so a handler must copy what it needs before it
        // replaces the swatches.
        onSelect(*pressed);
    }
}

bool SwatchRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const BackgroundSwatch* swatch = swatchAt(help->pos())) {
            // The hit is a pointer into the vector, so its distance from the start is the index.
            // The rectangle passed below makes Qt hide the tooltip once the mouse leaves that
            // swatch.
            const auto index = static_cast<std::size_t>(swatch - swatches_.data());
            QToolTip::showText(help->globalPos(), QString::fromStdString(backgroundDisplayName(swatch->id)),
                               this, swatchRect(index).toAlignedRect());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

BeautifyQuickBar::BeautifyQuickBar(AppState& state, const Uuid& cardID, QWidget* parent)
    : QWidget(parent), state_(state), cardID_(cardID), swatches_(new SwatchRow(this)),
      corner_(new IconButton(QStringLiteral("square.on.square.squareshape.controlhandles"),
                             options::kCornerButtonSize, options::kCornerSymbolSize, 0, this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    swatches_->setSwatches(backgroundSwatches());
    swatches_->onSelect = [this](const BackgroundSwatch& swatch) { selectBackground(swatch); };
    for (const auto& [aspect, name] : EnumTraits<BeautifyAspectRatio>::cases) {
        auto* chip =
            new ChipButton(options::kAspectChipFontSize, FontWeight::semibold,
                           options::kAspectChipHorizontalPadding, options::kAspectChipVerticalPadding, this);
        chip->setText(QString::fromStdString(CoreL10n::aspectTitle(aspect)));
        // A plain copy for the lambda, as C++17 does not let one capture a structured binding.
        const BeautifyAspectRatio value = aspect;
        connect(chip, &ChipButton::clicked, this, [this, value] { selectAspectRatio(value); });
        // The chips stand in the order of the enum's cases, and sync relies on that to match them
        // by position.
        aspects_.push_back(chip);
    }
    corner_->setHelp(islandText("Corner size"));
    connect(corner_, &IconButton::clicked, this, &BeautifyQuickBar::cycleCornerRadius);
    if (const QPointer<ResultCard> card = state_.card(cardID_)) {
        connect(card, &ResultCard::beautifyConfigChanged, this, &BeautifyQuickBar::sync);
    }
    sync();
}

CornerRadiusLevel BeautifyQuickBar::nextCornerRadius(CornerRadiusLevel level) {
    switch (level) {
    case CornerRadiusLevel::small:
        return CornerRadiusLevel::medium;
    case CornerRadiusLevel::medium:
        return CornerRadiusLevel::large;
    case CornerRadiusLevel::large:
        // Large leaves the switch and wraps round to small below.
        break;
    }
    return CornerRadiusLevel::small;
}

void BeautifyQuickBar::rerunWith(const std::function<void(BeautifyConfig&)>& change) {
    const QPointer<ResultCard> card = state_.card(cardID_);
    if (card.isNull()) {
        return;
    }
    // Works on a copy: the changed configuration reaches the card only through the rerun.
    BeautifyConfig config = card->beautifyConfig();
    change(config);
    state_.rerun(cardID_, std::nullopt, config);
}

void BeautifyQuickBar::selectBackground(const BackgroundSwatch& swatch) {
    rerunWith([&](BeautifyConfig& config) { config.presetID = swatch.id; });
}

void BeautifyQuickBar::selectAspectRatio(BeautifyAspectRatio aspect) {
    rerunWith([&](BeautifyConfig& config) { config.aspectRatio = aspect; });
}

void BeautifyQuickBar::cycleCornerRadius() {
    rerunWith([](BeautifyConfig& config) {
        // Steps from the level in the card's configuration at the time of the click; the button
        // holds no level of its own.
        config.cornerRadiusLevel = nextCornerRadius(config.cornerRadiusLevel);
    });
}

void BeautifyQuickBar::sync() {
    const QPointer<ResultCard> card = state_.card(cardID_);
    if (card.isNull()) {
        return;
    }
    const BeautifyConfig& config = card->beautifyConfig();
    swatches_->setSelectedID(config.presetID);
    std::size_t i = 0;
    for (const auto& [aspect, name] : EnumTraits<BeautifyAspectRatio>::cases) {
        // Walks the chips in step with the enum's cases, the order in which the constructor made
        // them.
        aspects_[i++]->setSelected(aspect == config.aspectRatio);
    }
    // Lays out again at the last width given, because the positions depend on the chips' current
    // sizes. Before the first setContentWidth that width is 0.
    setContentWidth(width_);
}

void BeautifyQuickBar::setContentWidth(double width) {
    width_ = width;
    swatches_->setGeometry(0, 0, static_cast<int>(width), swatches_->height());
    const int rowTop = swatches_->height() + static_cast<int>(options::kBeautifyRowSpacing);
    int rowHeight = corner_->height();
    for (const ChipButton* chip : aspects_) {
        rowHeight = std::max(rowHeight, chip->height());
    }
    double x = 0;
    for (ChipButton* chip : aspects_) {
        chip->move(static_cast<int>(x), rowTop + (rowHeight - chip->height()) / 2);
        // Leaves x one spacing beyond the last chip, which the corner button's position takes off
        // again. Chips 40 and 50 wide with a spacing of 6 end at 96, and x at 102.
        x += chip->width() + options::kAspectChipSpacing;
    }
    // The corner button stands at the trailing end, at least the minimum gap after the chips.
    const double cornerX = std::max(x - options::kAspectChipSpacing + options::kCornerButtonMinimumGap,
                                    width - corner_->width());
    corner_->move(static_cast<int>(cornerX), rowTop + (rowHeight - corner_->height()) / 2);
    resize(static_cast<int>(width), rowTop + rowHeight);
}

QSize BeautifyQuickBar::sizeHint() const {
    // Must give the same height as setContentWidth, which sizes the bar by the same sum.
    int rowHeight = corner_->height();
    for (const ChipButton* chip : aspects_) {
        rowHeight = std::max(rowHeight, chip->height());
    }
    return {static_cast<int>(width_),
            swatches_->height() + static_cast<int>(options::kBeautifyRowSpacing) + rowHeight};
}

} // namespace quillory::island

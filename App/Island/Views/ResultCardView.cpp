// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/ResultCardView.h"

#include "Toolkit/AnimationTransaction.h"
#include "AppTexts.h"
#include "Views/BeautifyQuickBar.h"
#include "Toolkit/CheckerboardBackground.h"
#include "ContentType.h"
#include "CoreL10n.h"
#include "Toolkit/CountBadge.h"
#include "Views/CutoutToggles.h"
#include "Views/DragOutSourceView.h"
#include "Toolkit/IconButton.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandPaletteScope.h"
#include "Toolkit/ProgressRing.h"
#include "Views/ResultCardActions.h"
#include "Views/ScanlineView.h"
#include "Toolkit/Shapes.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quillory::island {

namespace {

IconButton* makeButton(const char* symbol, const QString& help, QWidget* parent) {
    auto* button = new IconButton(QString::fromLatin1(symbol), card::kIconButtonSize, card::kIconSymbolSize,
                                  card::kIconCircleOpacity, parent);
    button->setHelp(help);
    return button;
}

QString fileName(const std::filesystem::path& path) {
    return QString::fromStdString(path.filename().string());
}

QString previewHelp() {
    return islandText("Drag out to any app, or onto another action to chain it");
}

} // namespace

// --- What the card shows ---------------------------------------------------------------------------------

QString ResultCardView::titleText(const ResultCard& card) {
    QStringList titles;
    for (const DropActionKind action : card.actionHistory()) {
        titles << QString::fromStdString(CoreL10n::actionTitle(action));
    }
    return titles.join(QStringLiteral(" → "));
}

QString ResultCardView::statusText(const ResultCard& card) {
    switch (card.state().phase) {
    case ResultCard::State::Phase::running:
        if (card.inputs().size() < 2) {
            return QString::fromStdString(CoreL10n::actionTitle(card.target().actionKind()));
        }
        return QStringLiteral("%1 / %2").arg(card.completed()).arg(card.inputs().size());
    case ResultCard::State::Phase::failed:
        return QString::fromStdString(card.state().message);
    case ResultCard::State::Phase::cancelled:
        return islandText("Cancelled");
    case ResultCard::State::Phase::done:
        break;
    }
    return {};
}

std::optional<std::filesystem::path> ResultCardView::previewFile(const ResultCard& card) {
    if (!card.outputs().empty()) {
        return card.outputs().front().outputURL;
    }
    if (!card.copiedText().has_value() && !card.inputs().empty()) {
        return card.inputs().front();
    }
    return std::nullopt;
}

std::optional<QString> ResultCardView::copyTextSource(const ResultCard& card) {
    if (!card.outputs().empty() && card.outputs().front().extractedText.has_value()) {
        return QString::fromStdString(*card.outputs().front().extractedText);
    }
    if (card.copiedText().has_value()) {
        return QString::fromStdString(*card.copiedText());
    }
    return std::nullopt;
}

QString ResultCardView::normalizedExtension(const std::filesystem::path& file) {
    QString extension = QString::fromStdString(file.extension().string());
    if (extension.startsWith(QLatin1Char('.'))) {
        extension.remove(0, 1);
    }
    extension = extension.toLower();
    if (extension == QLatin1String("jpeg") || extension == QLatin1String("jpe")) {
        return QStringLiteral("jpg");
    }
    if (extension == QLatin1String("heif")) {
        return QStringLiteral("heic");
    }
    if (extension == QLatin1String("tif")) {
        return QStringLiteral("tiff");
    }
    return extension;
}

std::optional<QString> ResultCardView::convertedFileName(const ResultCard& card) {
    if (card.outputs().size() != 1) {
        return std::nullopt;
    }
    const ProcessedArtifact& output = card.outputs().front();
    const std::optional<ContentType> type = ContentType::forExtension(
        QString::fromStdString(output.outputURL.extension().string()).remove(0, 1).toLower().toStdString());
    if (!type || !type->isImage()) {
        return std::nullopt;
    }
    if (normalizedExtension(output.outputURL) == normalizedExtension(output.sourceURL)) {
        return std::nullopt;
    }
    return fileName(output.outputURL);
}

std::optional<std::pair<QString, bool>> ResultCardView::sizeBadge(const ResultCard& card) {
    if (!card.target().isCompression()) {
        return std::nullopt;
    }
    const std::optional<ResultCard::SizeTotals> totals = card.sizeTotals();
    if (!totals) {
        return std::nullopt;
    }
    if (card.allAlreadyOptimal()) {
        return std::make_pair(QString::fromStdString(CoreL10n::alreadyOptimal()), true);
    }
    const SizeDeltaMetrics metrics{totals->originalBytes, totals->outputBytes};
    // Stripping metadata saves what the metadata weighed, often well under a percent: say what was done.
    const auto stripped = [](const ProcessedArtifact& output) {
        const auto preset = output.metadata.find(ArtifactMetadataKey::preset);
        return preset != output.metadata.end() &&
               preset->second == rawValue(CompressionPreset::imageStripExifOnly);
    };
    if (!card.outputs().empty() && std::all_of(card.outputs().begin(), card.outputs().end(), stripped)) {
        return std::make_pair(QString::fromStdString(metrics.badgeText(CoreL10n::metadataRemoved())), false);
    }
    return std::make_pair(QString::fromStdString(metrics.badgeText()), false);
}

bool ResultCardView::showsCheckerboard(const ResultCard& card) {
    return card.target() == DropTarget::action(DropActionKind::cutout) &&
           !card.cutoutOptions().solidWhiteBackground && !card.outputs().empty();
}

// --- The view ------------------------------------------------------------------------------------------

ResultCardView::ResultCardView(AppState& state, const Uuid& cardID, IslandViewServices services,
                               QWidget* parent)
    : QWidget(parent), state_(state), cardID_(cardID), services_(services),
      back_(makeButton("arrow.uturn.backward", islandText("Back one step"), this)),
      remove_(makeButton("xmark", islandText("Remove"), this)),
      copy_(makeButton("doc.on.doc", islandText("Copy"), this)),
      reveal_(makeButton("folder", islandText("Show in File Manager"), this)),
      copyText_(makeButton("text.quote", islandText("Copy Text"), this)),
      undo_(makeButton("arrow.uturn.backward.circle", islandText("Undo Rename"), this)),
      drag_(new DragOutSourceView(services, this)), thumbnail_(services.thumbnails, [this] { update(); }) {
    setAttribute(Qt::WA_NoSystemBackground);
    drag_->setToolTip(previewHelp());
    scan_.setOnChange([this](double) { update(layout_.preview.toAlignedRect()); });
    progress_.setOnChange([this](double) { update(layout_.preview.toAlignedRect()); });
    badge_.setOnChange([this](double) {
        if (layout_.badge) {
            update(layout_.badge->rect.toAlignedRect().adjusted(-2, -2, 2, 2));
        }
    });

    connect(back_, &IconButton::clicked, this, [this] {
        if (const QPointer<ResultCard> c = card()) {
            ResultCardActions::stepBack(state_, *c);
        }
    });
    connect(remove_, &IconButton::clicked, this, [this] {
        if (const QPointer<ResultCard> c = card()) {
            ResultCardActions::removeOrCancel(state_, *c);
        }
    });
    connect(copy_, &IconButton::clicked, this, [this] {
        if (const QPointer<ResultCard> c = card()) {
            ResultCardActions::copyOutputs(state_, *c, services_.files);
        }
    });
    connect(reveal_, &IconButton::clicked, this, [this] {
        if (const QPointer<ResultCard> c = card()) {
            ResultCardActions::revealOutputs(*c, services_.files);
        }
    });
    connect(copyText_, &IconButton::clicked, this, [this] {
        // The text as it was when the card was last drawn.
        ResultCardActions::copyText(state_, layout_.copyTextValue);
    });
    connect(undo_, &IconButton::clicked, this, [this] {
        if (const QPointer<ResultCard> c = card()) {
            ResultCardActions::undoRenames(state_, *c);
        }
    });
    // A card leaving the app state's list emits nothing of its own.
    connect(&state_, &AppState::cardsChanged, this, [this] {
        if (card() != connected_ || connected_.isNull()) {
            sync();
        }
    });
    sync();
}

ResultCardView::~ResultCardView() = default;

void ResultCardView::connectCard() {
    if (connected_) {
        disconnect(connected_, nullptr, this, nullptr);
    }
    connected_ = card();
    if (!connected_) {
        return;
    }
    for (auto signal :
         {&ResultCard::stateChanged, &ResultCard::completedChanged, &ResultCard::outputsChanged,
          &ResultCard::failuresChanged, &ResultCard::copiedTextChanged, &ResultCard::canUndoRenameChanged,
          &ResultCard::cutoutOptionsChanged, &ResultCard::beautifyConfigChanged}) {
        connect(connected_, signal, this, &ResultCardView::sync);
    }
    connect(connected_, &ResultCard::progressChanged, this, [this] {
        if (connected_) {
            progress_.animateTo(std::clamp(connected_->progress(), 0.0, 1.0), ring::kProgressAnimation);
        }
    });
    progress_.set(std::clamp(connected_->progress(), 0.0, 1.0));
}

void ResultCardView::followRunning(bool running) {
    if (running == running_) {
        return;
    }
    running_ = running;
    if (running) {
        // A new scan line starts at the top.
        scan_.set(0);
        scan_.animateTo(1, scanline::kSweep);
    } else {
        scan_.set(0);
    }
}

void ResultCardView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        update();
    }
}

CardOptions ResultCardView::optionsOf(const ResultCard& card) {
    if (card.state().phase != ResultCard::State::Phase::done) {
        return CardOptions::none;
    }
    if (card.target() == DropTarget::action(DropActionKind::cutout)) {
        return CardOptions::cutout;
    }
    if (card.target().actionKind() == DropActionKind::beautify) {
        return CardOptions::beautify;
    }
    return CardOptions::none;
}

CardLayout ResultCardView::layoutCard(const ResultCard& card, double width, double optionsHeight) {
    CardLayout layout;
    const double inner = width - 2 * card::kPadding;
    const double x = card::kPadding;
    const int button = static_cast<int>(card::kIconButtonSize);
    const bool hasOutputs = !card.outputs().empty();
    layout.running = card.state().isRunning();

    // Header: title, then back and remove/cancel at the trailing end.
    double y = card::kPadding;
    const int removeX = static_cast<int>(x + inner) - button;
    layout.removeAt = QPoint(removeX, static_cast<int>(y));
    const int backX = removeX - static_cast<int>(card::kHeaderSpacing) - button;
    if (card.hasPrevious() && !layout.running) {
        layout.backAt = QPoint(backX, static_cast<int>(y));
    }
    const double titleRight = (layout.backAt ? backX : removeX) - card::kHeaderSpacing;
    layout.title = QRectF(x, y, std::max(0.0, titleRight - x), card::kIconButtonSize);
    y += card::kIconButtonSize + card::kSpacing;

    // Preview.
    layout.preview = QRectF(x, y, inner, card::kPreviewHeight);
    layout.previewFile = previewFile(card);
    if (!layout.previewFile && card.copiedText()) {
        const QFont font = islandFont(card::kCopiedTextFontSize, FontWeight::regular);
        const QRectF area = layout.preview.adjusted(card::kCopiedTextPadding, card::kCopiedTextPadding,
                                                    -card::kCopiedTextPadding, -card::kCopiedTextPadding);
        const TextLines lines =
            breakText(QString::fromStdString(*card.copiedText()), font, area.width(),
                      std::min(card::kCopiedTextMaximumLines,
                               std::max(1, static_cast<int>(area.height() / lineHeight(font)))));
        layout.copiedText = CardText{area, lines, font, CardTextTone::primary, {}};
    }
    layout.dragsOut = hasOutputs && !layout.running;
    y += card::kPreviewHeight + card::kSpacing;

    // Status.
    const QFont statusFont = islandFont(card::kStatusFontSize, FontWeight::medium);
    const QFont detailFont = islandFont(card::kDetailFontSize, FontWeight::regular);
    auto addText = [&](const QString& text, const QFont& font, int lines, CardTextTone tone,
                       Qt::TextElideMode mode, const QString& help = {}) {
        CardText item;
        item.font = font;
        item.tone = tone;
        item.toolTip = help;
        if (lines == 1) {
            item.text.lineHeight = lineHeight(font);
            item.text.lines << elideLine(text, font, inner, mode);
        } else {
            item.text = breakText(text, font, inner, lines);
        }
        item.rect = QRectF(x, y, inner, item.text.height());
        y += item.rect.height();
        layout.status.push_back(item);
    };
    switch (card.state().phase) {
    case ResultCard::State::Phase::running:
        addText(statusText(card), statusFont, 1, CardTextTone::secondary, Qt::ElideRight);
        break;
    case ResultCard::State::Phase::failed:
        addText(statusText(card), detailFont, card::kFailureMaximumLines, CardTextTone::failure,
                Qt::ElideRight);
        break;
    case ResultCard::State::Phase::cancelled:
        addText(statusText(card), islandFont(card::kStatusFontSize, FontWeight::regular), 1,
                CardTextTone::secondary, Qt::ElideRight);
        break;
    case ResultCard::State::Phase::done: {
        bool first = true;
        auto beginRow = [&] {
            if (!first) {
                y += card::kDoneSpacing;
            }
            first = false;
        };
        // 1. Summary: the size badge (and a converted file's new name), or the first output's name.
        if (const auto badge = sizeBadge(card)) {
            beginRow();
            // A text wider than the card (a long translation, a wide desktop font) is set narrower or wraps
            // rather than losing its end.
            BadgeText fitted = fitBadgeText(badge->first, inner - 2 * card::kSizeBadgeHorizontalPadding);
            double widest = 0;
            for (const QString& line : fitted.lines.lines) {
                widest = std::max(widest, std::ceil(textWidth(line, fitted.font)));
            }
            const QRectF rect(x, y, std::min(inner, widest + 2 * card::kSizeBadgeHorizontalPadding),
                              fitted.lines.height() + 2 * card::kSizeBadgeVerticalPadding);
            layout.badge = CardLayout::SizeBadge{badge->first, badge->second, rect, fitted.font,
                                                 std::move(fitted.lines)};
            y += rect.height();
            if (const auto converted = convertedFileName(card)) {
                y += card::kSummarySpacing;
                addText(*converted, detailFont, 1, CardTextTone::secondary, Qt::ElideMiddle);
            }
        } else if (hasOutputs) {
            beginRow();
            addText(fileName(card.outputs().front().outputURL), detailFont, 1, CardTextTone::secondary,
                    Qt::ElideMiddle);
        }
        // 2. Quick actions.
        const std::optional<QString> source = copyTextSource(card);
        layout.copyTextValue = source.value_or(QString());
        std::vector<CardQuickAction> actions;
        if (hasOutputs) {
            actions.push_back(CardQuickAction::copy);
            actions.push_back(CardQuickAction::reveal);
        }
        if (source && !source->isEmpty()) {
            actions.push_back(CardQuickAction::copyText);
        }
        if (card.canUndoRename()) {
            actions.push_back(CardQuickAction::undoRename);
        }
        if (!actions.empty()) {
            beginRow();
            double bx = x;
            for (const CardQuickAction action : actions) {
                layout.quickActions.emplace_back(action, QPoint(static_cast<int>(bx), static_cast<int>(y)));
                bx += card::kIconButtonSize + card::kActionSpacing;
            }
            y += card::kIconButtonSize;
        }
        // 3. Option controls of the card's action.
        layout.options = optionsOf(card);
        if (layout.options != CardOptions::none) {
            beginRow();
            layout.optionsAt = QPoint(static_cast<int>(x), static_cast<int>(y));
            y += optionsHeight;
        }
        // 4. Failures.
        if (!card.failures().empty()) {
            beginRow();
            QStringList messages;
            for (const std::string& message : card.failures()) {
                messages << QString::fromStdString(message);
            }
            addText(
                QString::fromStdString(failedCountText(static_cast<std::int64_t>(card.failures().size()))),
                detailFont, 1, CardTextTone::failure, Qt::ElideRight, messages.join(QLatin1Char('\n')));
        }
        break;
    }
    }
    layout.height = std::ceil(y + card::kPadding);
    return layout;
}

void ResultCardView::sync() {
    const QPointer<ResultCard> c = card();
    if (c != connected_) {
        connectCard();
    }
    hideControls();
    if (c.isNull()) {
        // The app state removed the card; the card row takes this view away.
        for (QWidget* w : std::initializer_list<QWidget*>{back_, remove_, drag_, cutout_, beautify_}) {
            if (w != nullptr) {
                w->hide();
            }
        }
        layout_.status.clear();
        layout_.copiedText.reset();
        layout_.badge.reset();
        followRunning(false);
        update();
        return;
    }
    const ResultCard& card = *c;
    followRunning(card.state().isRunning());
    QWidget* options = optionControl(optionsOf(card));
    layout_ = layoutCard(card, card::kWidth, options != nullptr ? options->height() : 0);

    remove_->setSymbol(layout_.running ? QStringLiteral("stop.fill") : QStringLiteral("xmark"));
    remove_->setHelp(layout_.running ? islandText("Cancel") : islandText("Remove"));
    remove_->move(layout_.removeAt);
    remove_->show();
    back_->setVisible(layout_.backAt.has_value());
    if (layout_.backAt) {
        back_->move(*layout_.backAt);
    }
    thumbnail_.setFile(layout_.previewFile, card::kThumbnailRequestSize, devicePixelRatioF());
    drag_->setGeometry(layout_.preview.toRect());
    drag_->setURLs(card.outputURLs());
    drag_->setVisible(layout_.dragsOut);
    drag_->raise();
    for (const auto& [action, at] : layout_.quickActions) {
        button(action)->move(at);
        button(action)->show();
    }
    if (options != nullptr) {
        options->move(layout_.optionsAt);
    }
    if (cutout_ != nullptr) {
        cutout_->setVisible(options == cutout_);
    }
    if (beautify_ != nullptr) {
        beautify_->setVisible(options == beautify_);
    }
    if (!layout_.badge) {
        badge_.set(0);
    } else if (badge_.target() < 1) {
        if (const std::optional<Timing> timing = AnimationTransaction::current()) {
            badge_.animateTo(1, *timing);
        } else {
            badge_.set(1);
        }
    }
    if (layout_.height != height_) {
        height_ = layout_.height;
        setFixedSize(static_cast<int>(card::kWidth), static_cast<int>(height_));
        emit heightChanged();
    }
    update();
}

void ResultCardView::hideControls() {
    for (IconButton* b : {copy_, reveal_, copyText_, undo_}) {
        b->hide();
    }
}

QWidget* ResultCardView::optionControl(CardOptions options) {
    switch (options) {
    case CardOptions::none:
        return nullptr;
    case CardOptions::cutout:
        if (cutout_ == nullptr) {
            cutout_ = new CutoutToggles(state_, cardID_, this);
        }
        cutout_->sync();
        return cutout_;
    case CardOptions::beautify:
        if (beautify_ == nullptr) {
            beautify_ = new BeautifyQuickBar(state_, cardID_, this);
        }
        beautify_->setContentWidth(card::kWidth - 2 * card::kPadding);
        beautify_->sync();
        return beautify_;
    }
    return nullptr;
}

IconButton* ResultCardView::button(CardQuickAction action) const {
    switch (action) {
    case CardQuickAction::copy:
        return copy_;
    case CardQuickAction::reveal:
        return reveal_;
    case CardQuickAction::copyText:
        return copyText_;
    case CardQuickAction::undoRename:
        return undo_;
    }
    return copy_;
}

QSize ResultCardView::sizeHint() const {
    return {static_cast<int>(card::kWidth), static_cast<int>(height_)};
}

ResultCardView::BadgeText ResultCardView::fitBadgeText(const QString& text, double width) {
    const QFont font = islandFont(card::kSizeBadgeFontSize, FontWeight::bold);
    const double natural = textWidth(text, font);
    if (natural > width && natural > 0) {
        QFont narrowed = font;
        for (int stretch = static_cast<int>(std::floor(100 * width / natural));
             stretch >= card::kSizeBadgeNarrowestStretch; --stretch) {
            narrowed.setStretch(stretch);
            if (textWidth(text, narrowed) <= width) {
                return {narrowed, breakText(text, narrowed, width, 1)};
            }
        }
    }
    return {font, breakText(text, font, width, card::kSizeBadgeMaximumLines)};
}

QColor ResultCardView::colorOf(CardTextTone tone, const IslandPalette& palette) {
    switch (tone) {
    case CardTextTone::secondary:
        return palette.secondary;
    case CardTextTone::failure:
        return palette.failure;
    case CardTextTone::primary:
        break;
    }
    return palette.primary;
}

QStringList ResultCardView::statusLines() const {
    QStringList lines;
    if (layout_.badge) {
        lines << layout_.badge->text;
    }
    for (const CardText& item : layout_.status) {
        lines << item.text.lines;
    }
    return lines;
}

void ResultCardView::paintPreview(QPainter& painter, const ResultCard& card, const IslandPalette& palette) {
    const QRectF& preview = layout_.preview;
    const QPainterPath clip = continuousRoundedRect(preview, card::kPreviewRadius);
    if (showsCheckerboard(card)) {
        painter.save();
        painter.setClipPath(clip, Qt::IntersectClip);
        CheckerboardBackground::paint(painter, preview);
        painter.restore();
    } else {
        painter.fillPath(clip, withOpacity(toQColor(colors::kBlack), card::kPreviewBackdropOpacity));
    }
    const bool running = card.state().isRunning();
    if (thumbnail_.file()) {
        thumbnail_.paint(painter,
                         preview.adjusted(card::kThumbnailPadding, card::kThumbnailPadding,
                                          -card::kThumbnailPadding, -card::kThumbnailPadding),
                         running ? card::kRunningThumbnailOpacity : 1);
        if (card.outputs().size() >= 2) {
            const QString text = islandText("×%n", static_cast<int>(card.outputs().size()));
            const QSizeF size = CountBadge::size(text);
            const QRectF rect(preview.right() - badge::kCardPreviewInset - size.width(),
                              preview.top() + badge::kCardPreviewInset, size.width(), size.height());
            CountBadge::paint(painter, rect, text, palette.badgeBlue);
        }
    } else if (const std::optional<CardText>& copied = layout_.copiedText) {
        drawTextLines(painter, copied->text, copied->rect, copied->font, colorOf(copied->tone, palette));
    }
    if (running) {
        ScanlineView::paint(painter, preview, scan_.value(), accentColor(card.target().actionKind()));
        const double s = ring::kCardRingSize;
        ProgressRing::paint(painter, QRectF(preview.center().x() - s / 2, preview.center().y() - s / 2, s, s),
                            progress_.value(), accentColor(card.target().actionKind()));
    }
}

void ResultCardView::paintEvent(QPaintEvent*) {
    const QPointer<ResultCard> c = card();
    if (c.isNull()) {
        return;
    }
    const ResultCard& card = *c;
    const IslandPalette palette = islandPaletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPanel(painter, QRectF(rect()),
               {CornerRadii::all(card::kCornerRadius), palette.overlayAt(card::kFillOpacity),
                palette.overlayAt(card::kBorderOpacity), card::kBorderWidth});

    const QFont titleFont = islandFont(card::kTitleFontSize, FontWeight::semibold);
    drawTextLine(painter, elideLine(titleText(card), titleFont, layout_.title.width()), layout_.title,
                 titleFont, palette.accentText(card.target().actionKind()));

    paintPreview(painter, card, palette);

    if (const std::optional<CardLayout::SizeBadge>& badge = layout_.badge; badge && badge_.value() > 0) {
        // The badge grows from its centre as it fades in.
        const double t = std::clamp(badge_.value(), 0.0, 1.0);
        const double scale = card::kSizeBadgeHiddenScale + (1 - card::kSizeBadgeHiddenScale) * badge_.value();
        painter.save();
        painter.setOpacity(t);
        painter.translate(badge->rect.center());
        painter.scale(scale, scale);
        painter.translate(-badge->rect.center());
        painter.setPen(Qt::NoPen);
        const double optimalOpacity = palette.scheme == ColorScheme::light
                                          ? card::kSizeBadgeOptimalOpacityLight
                                          : card::kSizeBadgeOptimalOpacity;
        painter.setBrush(badge->optimal ? withOpacity(palette.gray, optimalOpacity)
                                        : withOpacity(palette.badgeGreen, card::kSizeBadgeSavedOpacity));
        // One line is a capsule; a wrapped badge keeps the one-line capsule's corner radius.
        const double oneLine = badge->lines.lineHeight + 2 * card::kSizeBadgeVerticalPadding;
        painter.drawPath(badge->lines.lines.size() > 1 ? continuousRoundedRect(badge->rect, oneLine / 2)
                                                       : capsulePath(badge->rect));
        const QRectF label =
            badge->rect.adjusted(card::kSizeBadgeHorizontalPadding, card::kSizeBadgeVerticalPadding,
                                 -card::kSizeBadgeHorizontalPadding, -card::kSizeBadgeVerticalPadding);
        drawTextLines(painter, badge->lines, label, badge->font, toQColor(colors::kWhite), Qt::AlignHCenter);
        painter.restore();
    }
    for (const CardText& item : layout_.status) {
        drawTextLines(painter, item.text, item.rect, item.font, colorOf(item.tone, palette));
    }
}

bool ResultCardView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (const CardText& item : layout_.status) {
            if (!item.toolTip.isEmpty() && item.rect.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), item.toolTip, this, item.rect.toAlignedRect());
                return true;
            }
        }
        if (layout_.preview.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), previewHelp(), this, layout_.preview.toAlignedRect());
            return true;
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
#include "OnboardingView.h"

#include "AppState.h"
#include "FormSection.h"
#include "ResultCard.h"
#include "SampleScreenshot.h"
#include "ShellButton.h"
#include "ShellMetrics.h"
#include "ShellTexts.h"
#include "ShellTheme.h"
#include "Toolkit/Glyphs.h"
#include "Toolkit/IslandTheme.h"
#include "Toolkit/Shapes.h"
#include "Toolkit/SnapshotTransition.h"
#include "Toolkit/SoftShadow.h"
#include "WiggleDemoView.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace quillory::shell {
namespace {

namespace m = metrics::onboarding;

// Builds and drives the lesson window: a sample picture to drag, a gesture demo, three step rows,
// a closing label and a footer button. Changes in the app state's cards, file drag or island reach
// refreshStep, which asks onboardingStep for the current step and hands the result to the rows,
// the sample card's border, the button text and the closing label. The first show records the
// cards already present, then has the pool load the sample, which comes back through a queued call
// on the main thread. Every step animation takes its timing from here, so the parts move together.
island::Timing stepTiming() {
    return island::Timing{m::kStepSpring};
}

// "Done! …" with its seal, in green; it wraps onto as many lines as it needs.
class DoneLabel final : public QWidget {
public:
    // Wrapped text needs more height as the width shrinks, so the layout has to ask heightForWidth
    // instead of trusting one fixed hint.
    explicit DoneLabel(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override {
        const QRectF bounds =
            QFontMetricsF(font()).boundingRect(textRect(width), kFlags, texts::onboardingDone());
        // A single line of text can be lower than the seal, so the taller of the two decides,
        // rounded up to avoid clipping the last pixel row.
        return static_cast<int>(std::ceil(std::max(bounds.height(), m::kDoneSymbolSize)));
    }
    [[nodiscard]] QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ShellPalette palette = currentShellPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFontMetricsF metrics(font());
        // The seal is centred on the first line of text, not on the whole block, so it stays
        // beside the opening words when the label wraps.
        const double lineCentre = metrics.height() / 2;
        island::Glyphs::paint(painter, QStringLiteral("checkmark.seal.fill"),
                              QPointF(m::kDoneSymbolSize / 2, lineCentre), m::kDoneSymbolSize,
                              palette.island.green, island::GlyphWeight::semibold);
        painter.setFont(font());
        painter.setPen(palette.island.green);
        painter.drawText(textRect(width()), kFlags, texts::onboardingDone());
    }

private:
    static constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // Used for both measuring and painting, so the lines break at the same words in each. The
    // height of 10000 leaves room for any realistic wrapping, and the width is kept at 1 or more
    // when the label is narrower than the seal and its gap.
    [[nodiscard]] QRectF textRect(double width) const {
        const double left = m::kDoneSymbolSize + m::kDoneSpacing;
        return {left, 0, std::max(1.0, width - left), 10000};
    }
    // Hides QWidget::font() inside this class, so measuring and painting above both use this face,
    // whatever font the widget inherits.
    [[nodiscard]] QFont font() const {
        return island::islandFont(m::kDoneFontSize, island::FontWeight::semibold);
    }
};

} // namespace

// --- OnboardingView
// -----------------------------------------------------------------------------------------

OnboardingView::OnboardingView(AppState& state, std::function<void()> onDone, Executor& pool,
                               DragSourceFactory dragSource, QWidget* parent)
    : QWidget(parent), state_(state), onDone_(std::move(onDone)), pool_(pool),
      dragSource_(std::move(dragSource)) {
    // The size is fixed, so anything that appears later, such as the done label, has to take its
    // room from the other rows.
    setFixedSize(metrics::window::kOnboardingWidth, metrics::window::kOnboardingHeight);
    auto* layout = new QVBoxLayout(this);
    const int padding = static_cast<int>(m::kPadding);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(static_cast<int>(m::kSpacing));

    auto* header = new QVBoxLayout;
    header->setSpacing(static_cast<int>(m::kHeaderSpacing));
    header->addWidget(
        makeShellLabel(texts::onboardingHeadline(), m::kTitleFontSize, false, island::FontWeight::bold));
    header->addWidget(makeShellLabel(texts::onboardingSubtitle(), m::kSubtitleFontSize, true));
    layout->addLayout(header);

    auto* sampleRow = new QHBoxLayout;
    sampleRow->setSpacing(static_cast<int>(m::kSampleRowSpacing));
    sampleCard_ = new SampleCard(this);
    // The row gives up height (never more than a quarter) when the done label needs the room; with a fixed
    // height the steps would be drawn over it.
    sampleCard_->setMinimumHeight(static_cast<int>(m::kSampleRowHeight * 0.75));
    sampleCard_->setMaximumHeight(static_cast<int>(m::kSampleRowHeight));
    demo_ = new WiggleDemoView({DropActionKind::cutout, DropActionKind::compress, DropActionKind::beautify,
                                DropActionKind::smartRename},
                               this);
    demo_->setMinimumHeight(static_cast<int>(m::kSampleRowHeight * 0.75));
    demo_->setMaximumHeight(static_cast<int>(m::kSampleRowHeight));
    sampleRow->addWidget(sampleCard_, 1);
    sampleRow->addWidget(demo_, 1);
    layout->addLayout(sampleRow);

    auto* steps = new QVBoxLayout;
    steps->setSpacing(static_cast<int>(m::kStepListSpacing));
    const QString stepTexts[] = {texts::stepPickUp(), texts::stepWiggle(), texts::stepDrop()};
    // The index is both the row's place in rows_ and its number for stepRowState, so the texts
    // must stay in the order of the OnboardingStep values: 0 pick up, 1 wiggle, 2 drop.
    for (int i = 0; i < 3; ++i) {
        auto* row = new StepRow(i, stepTexts[i], this);
        rows_.push_back(row);
        steps->addWidget(row);
    }
    layout->addLayout(steps);

    doneLabel_ = new DoneLabel(this);
    // A hidden widget takes no room in a Qt layout, so the sample row keeps its full height until
    // the lesson is finished.
    doneLabel_->hide();
    layout->addWidget(doneLabel_);
    // Takes up the spare height, which keeps the footer at the bottom edge.
    layout->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(0);
    footerNote_ = makeShellLabel(texts::onboardingFooter(), metrics::controls::kNoteFontSize, true);
    footer->addWidget(footerNote_, 1, Qt::AlignBottom);
    // In the footer's place: where it applies, the top centre does not see drags of Wayland programs either.
    // Selectable, so that a command it names can be copied.
    desktopNotice_ =
        makeShellLabel({}, metrics::controls::kNoteFontSize, false, island::FontWeight::regular, this);
    desktopNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    desktopNotice_->hide();
    footer->addWidget(desktopNotice_, 1, Qt::AlignBottom);
    footer->addSpacing(static_cast<int>(m::kFooterMinimumSpacing));
    button_ = new ShellButton(texts::skip(), this);
    button_->setDefault(true);
    footer->addWidget(button_, 0, Qt::AlignBottom);
    layout->addLayout(footer);

    // With this view as the context object, the connections here and below end when the view is
    // destroyed, even though the app state lives on.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (onDone_) {
            onDone_();
        }
    });
    connect(&state_, &AppState::cardsChanged, this, [this] { refreshStep(true); });
    connect(&state_, &AppState::isFileDragActiveChanged, this, [this] { refreshStep(true); });
    connect(&state_, &AppState::isIslandShownChanged, this, [this] { refreshStep(true); });
    // Must come last: it uses the rows, the sample card, the button and the done label, which all
    // have to exist by now. Nothing is on screen yet, so the first state is set without animation.
    refreshStep(false);
}

OnboardingView::~OnboardingView() = default;

// The notice and the footer note share one place, so exactly one of them is switched on: a text
// shows the notice, an empty string brings the note back.
void OnboardingView::setDesktopNotice(const QString& text) {
    desktopNotice_->setText(text);
    desktopNotice_->setVisible(!text.isEmpty());
    footerNote_->setVisible(text.isEmpty());
}

void OnboardingView::recordInitialCards() {
    // The first record stands. Recording again later would count a card made during the lesson as
    // an old one, and the lesson could then not finish with it.
    if (initialCardIDs_) {
        return;
    }
    const std::vector<Uuid> ids = state_.cardIDs();
    initialCardIDs_ = std::set<Uuid>(ids.begin(), ids.end());
    // The step depends on the recorded set, so it is worked out again now that the set is no
    // longer absent.
    refreshStep(true);
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    recordInitialCards();
    // A view can be shown more than once. A load that is running or has delivered a file is not
    // repeated, while one that ended without a file is tried again at the next show.
    if (!sampleURL_ && !loading_) {
        loadSample();
    }
}

// Runs in two hops: the pool makes the sample, then a queued call takes the result to the
// application's thread. The job gets its own copy of the staging path, so it does not touch the
// app state from the pool's thread.
void OnboardingView::loadSample() {
    loading_ = true;
    const std::filesystem::path root = state_.stagingRoot();
    const QPointer<OnboardingView> view(this);
    // Drawing and encoding a 1600 × 1000 picture takes long enough to stutter the window's first frames.
    pool_.post([root, view, alive = std::weak_ptr<const bool>(alive_)] {
        SampleScreenshot::Loaded loaded = SampleScreenshot::load(root);
        // Spares the hop when the view went away while the sample was being made. It is just an
        // early exit, because the view can still be destroyed after this test.
        if (alive.expired()) {
            return;
        }
        QMetaObject::invokeMethod(
            qApp,
            [view, loaded = std::move(loaded)]() mutable {
                // This is the test that counts: it runs on the main thread, where widgets are
                // destroyed, so the view cannot vanish between the check and the call.
                if (view) {
                    view->sampleArrived(std::move(loaded.url), std::move(loaded.image));
                }
            },
            Qt::QueuedConnection);
    });
}

// Ends a load, whether it worked or not. Without a file the image is dropped too, so the card
// keeps its spinner and nothing can be dragged; sampleLoaded is emitted in either case, so it does
// not by itself mean success.
void OnboardingView::sampleArrived(std::optional<std::filesystem::path> url, QImage image) {
    loading_ = false;
    sampleURL_ = std::move(url);
    sampleImage_ = sampleURL_ ? std::move(image) : QImage();
    if (sampleURL_ && !sampleImage_.isNull()) {
        sampleCard_->setImage(sampleImage_);
        if (dragSource_) {
            sampleCard_->setDragSource(dragSource_(*sampleURL_, sampleCard_));
        }
    }
    emit sampleLoaded();
}

// Works the step out afresh from the app state instead of moving on from the last one, so the
// lesson can also go back, for instance when a drag ends without a drop.
void OnboardingView::refreshStep(bool animated) {
    const OnboardingStep previous = step_;
    std::vector<LessonCard> cards;
    for (const Uuid& id : state_.cardIDs()) {
        // An id may have no card widget behind it, so such cards are left out of the lesson.
        if (const QPointer<ResultCard> card = state_.card(id)) {
            cards.push_back({id, card->target().actionKind()});
        }
    }
    step_ = onboardingStep(initialCardIDs_, cards, state_.isFileDragActive(), state_.isIslandShown());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->setState(stepRowState(static_cast<int>(i), step_), animated);
    }
    sampleCard_->setHighlighted(step_ == OnboardingStep::pickUp, animated);
    const bool done = step_ == OnboardingStep::done;
    button_->setText(done ? texts::startUsing() : texts::skip());
    // Signals often arrive without finishing or reopening the lesson. If done has not changed and
    // the label already agrees with it, leaving here keeps the label's transition from playing
    // again.
    if (done == (previous == OnboardingStep::done) && (done == doneLabel_->isVisibleTo(this))) {
        return;
    }
    if (done) {
        doneLabel_->show();
        // The label is shown first and the transition is added on top, so in a window that is not
        // visible it simply stands there without one.
        if (animated && isVisible()) {
            island::SnapshotTransition::appear(doneLabel_, island::SnapshotPose::faded(m::kDoneEnterScale),
                                               {0.5, 0.5}, stepTiming());
        }
    } else if (animated && isVisible() && doneLabel_->isVisible()) {
        island::SnapshotTransition::disappear(doneLabel_, island::SnapshotPose::faded(m::kDoneEnterScale),
                                              {0.5, 0.5}, stepTiming());
    } else {
        doneLabel_->hide();
    }
}

// Joins the button's rectangle with the done label's, if that is showing. The result is their
// bounding box, so it also covers the space between them.
QRect OnboardingView::controlsArea() const {
    QRect area(button_->mapToGlobal(QPoint(0, 0)), button_->size());
    // Asks whether the label would show within this view, which does not depend on the window
    // itself being on screen.
    if (doneLabel_->isVisibleTo(this)) {
        area |= QRect(doneLabel_->mapToGlobal(QPoint(0, 0)), doneLabel_->size());
    }
    return area;
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
    // Return is the main key and Enter the one on the keypad. These keys end here, even without an
    // onDone, and are not passed on to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        if (onDone_) {
            onDone_();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), currentShellPalette().windowBackground);
}

// --- SampleCard
// ---------------------------------------------------------------------------------------------

SampleCard::SampleCard(QWidget* parent) : QWidget(parent) {
    border_.setOnChange([this](double) { update(); });
    // The spinner is drawn just while there is no picture, so its ticks cause no repaint once the
    // image has arrived.
    spinner_.setOnChange([this](double) {
        if (image_.isNull()) {
            update();
        }
    });
}

void SampleCard::setImage(const QImage& image) {
    image_ = image;
    // The cached copy is checked by size alone, so a new picture of the same size would go
    // unnoticed if the old copy were kept.
    scaled_ = QImage();
    spinner_.set(0.0);
    placeDragSource();
    update();
}

void SampleCard::setHighlighted(bool highlighted, bool animated) {
    const double target = highlighted ? m::kBorderOpacity : 0.0;
    if (animated) {
        border_.animateTo(target, stepTiming());
    } else {
        border_.set(target);
    }
}

// Fits the picture into the card and centres picture, gap and "Drag me" line as one block. A 1600
// × 1000 picture in a space of 240 × 120 becomes 192 × 120. Without an image the result is empty,
// which also gives the drag source no area. The label height must be computed as in paintEvent, or
// the block sits off centre.
QRectF SampleCard::imageRect() const {
    if (image_.isNull()) {
        return {};
    }
    const QFontMetricsF label(island::islandFont(m::kDragMeFontSize, island::FontWeight::semibold));
    const QRectF content =
        QRectF(rect()).adjusted(m::kSamplePadding, m::kSamplePadding, -m::kSamplePadding, -m::kSamplePadding);
    const double labelHeight = std::max(label.height(), m::kDragMeSymbolSize);
    const double availableHeight =
        std::min(m::kSampleImageMaximumHeight, content.height() - m::kSampleSpacing - labelHeight);
    const QSizeF fitted =
        QSizeF(image_.size()).scaled(QSizeF(content.width(), availableHeight), Qt::KeepAspectRatio);
    const double top =
        content.top() + (content.height() - fitted.height() - m::kSampleSpacing - labelHeight) / 2;
    return {content.center().x() - fitted.width() / 2, top, fitted.width(), fitted.height()};
}

// Takes over the widget: the one before it is deleted, and the new one becomes a child of the
// card. Null just removes the current one.
void SampleCard::setDragSource(QWidget* source) {
    delete dragSource_;
    dragSource_ = source;
    if (dragSource_ != nullptr) {
        dragSource_->setParent(this);
        // Qt hides a widget when it gets a new parent, so it has to be shown again explicitly.
        dragSource_->show();
        placeDragSource();
    }
}

void SampleCard::placeDragSource() {
    if (dragSource_ != nullptr) {
        dragSource_->setGeometry(imageRect().toAlignedRect());
    }
}

// The picture's rectangle follows the card's size, so the scaled copy is discarded and the drag
// source is moved over the new place.
void SampleCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scaled_ = QImage();
    placeDragSource();
}

void SampleCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Starts the endless turn at each show for as long as the picture is missing; hideEvent puts
    // the value back to 0, so a hidden card does not keep animating.
    if (image_.isNull()) {
        spinner_.animateTo(1.0, island::Timing::linear(m::kSpinnerRevolution).repeatForever(false));
    }
}

void SampleCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    spinner_.set(0.0);
}

void SampleCard::paintEvent(QPaintEvent*) {
    const ShellPalette palette = currentShellPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    painter.fillPath(island::continuousRoundedRect(box, m::kPanelRadius),
                     palette.overlayAt(m::kPanelFillOpacity));

    if (!image_.isNull()) {
        const QRectF picture = imageRect();
        island::SoftShadow::paint(
            painter, island::SoftShadow::Shape::roundedRect(picture.size(), m::kSampleImageRadius),
            picture.center(), m::kSampleShadowRadius,
            QColor::fromRgbF(0, 0, 0, static_cast<float>(m::kSampleShadowOpacity)), m::kSampleShadowOffsetY);
        // Scales to device pixels, so the picture is sharp on dense screens: 192 × 120 at a ratio
        // of 2 gives a copy of 384 × 240. Setting the ratio on the copy makes it draw at 192 × 120
        // again. A move to a screen with another ratio changes the pixel size and so renews the
        // copy.
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (picture.size() * ratio).toSize();
        if (scaled_.size() != pixels) {
            // Scaled once per size: a 1600 × 1000 picture scaled at every repaint would cost a frame each
            // time.
            scaled_ = image_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            scaled_.setDevicePixelRatio(ratio);
        }
        painter.save();
        painter.setClipPath(island::continuousRoundedRect(picture, m::kSampleImageRadius));
        painter.drawImage(picture.topLeft(), scaled_);
        painter.restore();

        const QFont font = island::islandFont(m::kDragMeFontSize, island::FontWeight::semibold);
        const QFontMetricsF metrics(font);
        const QString text = texts::dragMe();
        const double width = m::kDragMeSymbolSize + m::kDragMeSpacing + metrics.horizontalAdvance(text);
        const double lineHeight = std::max(metrics.height(), m::kDragMeSymbolSize);
        const double top = picture.bottom() + m::kSampleSpacing;
        const double left = box.center().x() - width / 2;
        island::Glyphs::paint(painter, QStringLiteral("hand.point.up.left.fill"),
                              QPointF(left + m::kDragMeSymbolSize / 2, top + lineHeight / 2),
                              m::kDragMeSymbolSize, palette.island.accent, island::GlyphWeight::semibold);
        painter.setFont(font);
        painter.setPen(palette.island.accent);
        painter.drawText(QRectF(left + m::kDragMeSymbolSize + m::kDragMeSpacing, top, width, lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    } else {
        // A ring with a gap, turning: the sample is being made.
        const double size = m::kSpinnerSize;
        const QRectF ring(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
        painter.setPen(QPen(palette.island.secondary, 2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise, so the minus sign
        // turns the ring clockwise. At 0.25 the start is -1440, a quarter turn; the span of 270
        // degrees leaves a gap of 90.
        const int start = static_cast<int>(-spinner_.value() * 360 * 16);
        painter.drawArc(ring.adjusted(1, 1, -1, -1), start, 270 * 16);
    }

    if (border_.value() > 0) {
        // A pen is centred on its path, so the path moves in by half the border width to keep the
        // stroke inside the card. The radius shrinks by the same amount, which keeps the corners
        // parallel to the panel's.
        const double inset = m::kBorderWidth / 2;
        painter.setPen(QPen(island::withOpacity(palette.island.accent, border_.value()), m::kBorderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(island::continuousRoundedRect(box.adjusted(inset, inset, -inset, -inset),
                                                       m::kPanelRadius - inset));
    }
}

// --- StepRow
// ------------------------------------------------------------------------------------------------

namespace {

constexpr int kStepTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

QFont stepFont(StepRowState state) {
    return island::islandFont(m::kStepFontSize, state == StepRowState::current ? island::FontWeight::semibold
                                                                               : island::FontWeight::regular);
}

} // namespace

StepRow::StepRow(int index, QString text, QWidget* parent)
    : QWidget(parent), index_(index), text_(std::move(text)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    fill_.setOnChange([this](const QColor&) { update(); });
    badge_.setOnChange([this](const QColor&) { update(); });
    applyColours(false);
}

// Leaves room for the badge on the left and padding on both sides. The large height is for
// measuring wrapped text; paintEvent replaces it with the row's real inner height.
QRectF StepRow::textRect(double width) const {
    const double left = m::kStepRowHorizontalPadding + m::kBadgeSize + m::kStepRowSpacing;
    return {left, m::kStepRowVerticalPadding, std::max(1.0, width - left - m::kStepRowHorizontalPadding),
            10000};
}

int StepRow::heightForWidth(int width) const {
    // Measured in the semibold face, so that becoming current never changes the row's height.
    const QRectF bounds = QFontMetricsF(stepFont(StepRowState::current))
                              .boundingRect(textRect(width), Qt::AlignLeft | Qt::TextWordWrap, text_);
    const double content = std::max(m::kBadgeSize, bounds.height());
    return static_cast<int>(std::ceil(content + 2 * m::kStepRowVerticalPadding));
}

QSize StepRow::sizeHint() const {
    return {560, heightForWidth(560)};
}

QSize StepRow::minimumSizeHint() const {
    return {200, heightForWidth(200)};
}

void StepRow::setState(StepRowState state, bool animated) {
    // Every app state signal sets all rows again, so an unchanged row must return here or its
    // colour animation would start anew.
    if (state == state_) {
        return;
    }
    state_ = state;
    applyColours(animated);
    // The badge's number or check mark and the text's weight change at once, without passing
    // through the animated colours, so they need their own repaint.
    update();
}

// Picks the two animated colours for the state. A row that is not current gets the accent at zero
// opacity, so the highlight fades in and out without changing its hue.
void StepRow::applyColours(bool animated) {
    const ShellPalette palette = currentShellPalette();
    const QColor fill = state_ == StepRowState::current
                            ? island::withOpacity(palette.island.accent, m::kStepRowCurrentFillOpacity)
                            : island::withOpacity(palette.island.accent, 0);
    const QColor badge = state_ == StepRowState::done ? palette.island.green
                         : state_ == StepRowState::current
                             ? palette.island.accent
                             : island::withOpacity(palette.island.secondary, m::kBadgeIdleOpacity);
    if (animated) {
        fill_.animateTo(fill, stepTiming());
        badge_.animateTo(badge, stepTiming());
    } else {
        fill_.set(fill);
        badge_.set(badge);
    }
}

void StepRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The two colours are stored values taken from the palette in use at that time, so a theme
    // change has to set them again; the other colours are read at each paint.
    if (event->type() == QEvent::PaletteChange) {
        applyColours(false);
    }
}

void StepRow::paintEvent(QPaintEvent*) {
    const ShellPalette palette = currentShellPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill_.value().alpha() > 0) {
        painter.fillPath(island::continuousRoundedRect(rect(), m::kStepRowRadius), fill_.value());
    }
    const QRectF badge(m::kStepRowHorizontalPadding, (height() - m::kBadgeSize) / 2, m::kBadgeSize,
                       m::kBadgeSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badge_.value());
    painter.drawEllipse(badge);
    if (state_ == StepRowState::done) {
        island::Glyphs::paint(painter, QStringLiteral("checkmark"), badge.center(), m::kBadgeCheckSize,
                              Qt::white, island::GlyphWeight::bold);
    } else {
        painter.setFont(island::islandFont(m::kBadgeNumberFontSize, island::FontWeight::bold));
        painter.setPen(state_ == StepRowState::current ? QColor(Qt::white) : palette.island.secondary);
        // Rows count from 0 and people from 1, so row 0 shows "1".
        painter.drawText(badge, Qt::AlignCenter, QString::number(index_ + 1));
    }
    painter.setFont(stepFont(state_));
    painter.setPen(state_ == StepRowState::upcoming ? palette.island.secondary : palette.island.primary);
    QRectF text = textRect(width());
    // Vertical centring needs the row's real height; in the 10000 high measuring rectangle the
    // text would land far below the row.
    text.setHeight(height() - 2 * m::kStepRowVerticalPadding);
    painter.drawText(text, kStepTextFlags, text_);
}

} // namespace quillory::shell

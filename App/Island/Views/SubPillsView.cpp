// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/SubPillsView.h"

#include "CoreL10n.h"
#include "Views/DropFrameReporting.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandPaletteScope.h"
#include "Toolkit/IslandText.h"
#include "Toolkit/Shapes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillory::island {

namespace {

// Shows a bubble's sub-options as pills that double as drop targets, and swells and tints the one
// under the drag. A new bubble or drag kind leads to rebuild(), which replaces the PillView
// children if the targets differ, and then to layoutPills(), which gives each pill its frame; the
// pill reports that frame as a drop area. Each pill follows the hovered target in AppState by
// itself, but reads opacity and orientation from its parent SubPillsView while painting. A change
// in the number of dragged files alters only titles and widths, so the pills are kept and laid out
// again.
QFont pillFont() {
    return islandFont(pill::kFontSize, FontWeight::semibold);
}

QColor mixed(const QColor& from, const QColor& to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t),
                            static_cast<float>(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

} // namespace

PillView::PillView(AppState& state, DropActionKind bubble, const DropTarget& target, QWidget* parent)
    : QWidget(parent), state_(state), bubble_(bubble), target_(target) {
    setAttribute(Qt::WA_NoSystemBackground);
    hover_.setOnChange([this](double) { update(); });
    // Sets the starting value without animating, so a pill created while its target is already
    // hovered appears filled at once.
    hover_.set(isHovered() ? 1.0 : 0.0);
    // Every pill hears every hover change and compares it with its own target, so the pill being
    // left runs back to 0 while the new one runs to 1.
    connect(&state_, &AppState::hoveredTargetChanged, this,
            [this] { hover_.animateTo(isHovered() ? 1.0 : 0.0, Timing{pill::kHoverSpring}); });
    // Only the label is refreshed here; the new width comes from the parent, which listens to the
    // same signal.
    connect(&state_, &AppState::dragFileCountChanged, this, [this] {
        setAccessibleName(title());
        update();
    });
    setAccessibleName(title());
}

QString PillView::title() const {
    return SubPillsView::title(target_, state_.dragFileCount());
}

// With nothing hovered the optional is empty and equals no target, so the result is false.
bool PillView::isHovered() const {
    return state_.hoveredTarget() == std::optional<DropTarget>(target_);
}

// The hover value is used unclamped, so an overshoot of the spring shows in the size, while
// paintEvent() clamps it for the colours and the border.
double PillView::pillScale() const {
    return 1 + (pill::kHoverScale - 1) * hover_.value();
}

// Rounding the text width up keeps a pill at its natural width from eliding its own label;
// paintEvent() takes the same padding off again.
double PillView::naturalWidth() const {
    return std::ceil(textWidth(title(), pillFont())) + 2 * pill::kHorizontalPadding;
}

// The pill grows about its centre, so each side needs half of the growth, rounded up, plus one
// spare pixel. For a scale of 1.1 and a width of 101 that is 5.05, hence 6 + 1 = 7 on the left and
// on the right.
QMarginsF PillView::paintMargins(const QSizeF& frame) {
    const double grow = pill::kHoverScale - 1;
    const double h = std::ceil(frame.width() * grow / 2) + 1;
    const double v = std::ceil(frame.height() * grow / 2) + 1;
    return {h, v, h, v};
}

// The widget is made larger than the pill by the margins, so that the swollen shape is not cut
// off. paintEvent() works out the same margins from frame_ to find the pill inside the widget, so
// frame_ must be stored here first.
void PillView::setFrameGeometry(const QRectF& frame) {
    frame_ = frame.size();
    const QMarginsF margins = paintMargins(frame_);
    reportDropFrame(this, target_, margins);
    setGeometry((frame + margins).toRect());
}

void PillView::paintEvent(QPaintEvent*) {
    const IslandPalette palette = islandPaletteOf(this);
    const QMarginsF margins = paintMargins(frame_);
    const QRectF frame(margins.left(), margins.top(), frame_.width(), frame_.height());
    const QColor accent = accentColor(bubble_);
    const double h = std::clamp(hover_.value(), 0.0, 1.0);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const auto* row = qobject_cast<const SubPillsView*>(parentWidget())) {
        painter.setOpacity(row->contentOpacity());
    }
    double scaleX = pillScale();
    if (const auto* column = qobject_cast<const SubPillsView*>(parentWidget());
        column != nullptr && column->isVertical() && frame.width() > 0) {
        // A column's pills span its full width, where the plain scale would grow too far sideways.
        // With a growth of 4 and a width of 200 the factor stops at 1.04, which is 4 per side; the
        // height still follows pillScale(). The width test above prevents a division by zero.
        scaleX = std::min(scaleX, 1 + 2 * pill::kColumnHoverGrowth / frame.width());
    }
    painter.translate(frame.center());
    painter.scale(scaleX, pillScale());
    painter.translate(-frame.center());
    const QPainterPath capsule = capsulePath(frame);
    painter.fillPath(capsule, withOpacity(accent, pill::kFillOpacity +
                                                      (pill::kFillOpacityHovered - pill::kFillOpacity) * h));
    const double border = pill::kBorderWidth + (pill::kBorderWidthHovered - pill::kBorderWidth) * h;
    // Qt draws a pen of width 0 as a one-pixel line, so a vanishing border has to be skipped
    // rather than stroked.
    if (border > 0.01) {
        // A stroke is centred on its path; moving the path in by half the border keeps the whole
        // stroke inside the capsule.
        const double inset = border / 2;
        painter.setPen(QPen(withOpacity(accent, pill::kBorderOpacity), border));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(capsulePath(frame.adjusted(inset, inset, -inset, -inset)));
    }
    const QFont font = pillFont();
    const QRectF label = frame.adjusted(pill::kHorizontalPadding, 0, -pill::kHorizontalPadding, 0);
    drawTextLine(painter, elideLine(title(), font, label.width()), label, font,
                 mixed(palette.primary, inkOnAccent(), h), Qt::AlignHCenter);
}

SubPillsView::SubPillsView(AppState& state, bool vertical, QWidget* parent)
    : QWidget(parent), state_(state), vertical_(vertical) {
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&state_, &AppState::dragKindChanged, this, &SubPillsView::rebuild);
    connect(&state_, &AppState::dragFileCountChanged, this, &SubPillsView::layoutPills);
}

QString SubPillsView::title(const DropTarget& target, int dragFileCount) {
    switch (target.targetCase()) {
    case DropTarget::Case::compress: {
        // The payload is dereferenced unchecked, which relies on the case just tested; the aspect
        // below does the same.
        const CompressionPreset preset = *target.presetPayload();
        if (presetFacts(preset).mergesInputs && dragFileCount >= 2) {
            // Every merging pill still names its own quality, or they would all read the same.
            return islandText("Merge %n PDFs · %1", dragFileCount)
                .arg(QString::fromStdString(CoreL10n::presetTitle(preset)));
        }
        return QString::fromStdString(CoreL10n::presetTitle(preset));
    }
    case DropTarget::Case::beautify:
        return QString::fromStdString(CoreL10n::aspectTitle(*target.aspectPayload()));
    case DropTarget::Case::smartRenamePill:
        return QString::fromStdString(CoreL10n::smartRenameLabel());
    case DropTarget::Case::renameCopyText:
        return QString::fromStdString(CoreL10n::renameCopyTextOnly());
    // These targets are not sub-options and have no pill label, so they end in the empty string.
    case DropTarget::Case::action:
    case DropTarget::Case::shelf:
        break;
    }
    return {};
}

void SubPillsView::setBubble(std::optional<DropActionKind> bubble) {
    if (bubble == bubble_) {
        return;
    }
    bubble_ = bubble;
    rebuild();
}

void SubPillsView::rebuild() {
    std::vector<DropTarget> targets;
    if (bubble_) {
        targets = DropTarget::subTargets(*bubble_, state_.dragKind());
    }
    // The sizes are compared first because std::equal is given no end for pills_ and would run
    // past it. Equal lists leave the pills alone, with their running hover animations.
    const bool same = targets.size() == pills_.size() &&
                      std::equal(targets.begin(), targets.end(), pills_.begin(),
                                 [](const DropTarget& t, const PillView* p) { return p->target() == t; });
    if (same) {
        return;
    }
    // Deleting a pill also removes it from this widget's children and ends its connections to
    // state_. With no bubble set, targets is empty and this leaves the view without pills.
    for (PillView* pill : pills_) {
        delete pill;
    }
    pills_.clear();
    for (const DropTarget& target : targets) {
        auto* pill = new PillView(state_, *bubble_, target, this);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        pill->show();
        pills_.push_back(pill);
    }
    layoutPills();
}

void SubPillsView::setOverflow(double overflow) {
    if (overflow == overflow_) {
        return;
    }
    overflow_ = overflow;
    layoutPills();
}

void SubPillsView::setContentOpacity(double opacity) {
    // Clamped before the comparison, so a value of 1.2 while already at 1 causes no repaint.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == opacity_) {
        return;
    }
    opacity_ = opacity;
    // The pills apply the opacity in their own paintEvent(), so they are what needs repainting,
    // not this view.
    for (PillView* pill : pills_) {
        pill->update();
    }
}

// There is one gap fewer than there are pills: three pills of 20 with a spacing of 6 take 72.
// Without the early return an empty column would come out as minus one gap. The overflow around
// the area is not included.
double SubPillsView::columnHeight() const {
    if (pills_.empty()) {
        return 0;
    }
    const double n = static_cast<double>(pills_.size());
    return n * pill::kHeight + (n - 1) * pill::kColumnSpacing;
}

void SubPillsView::resizeEvent(QResizeEvent*) {
    layoutPills();
}

void SubPillsView::layoutPills() {
    const QRectF area = QRectF(rect()).adjusted(overflow_, overflow_, -overflow_, -overflow_);
    if (vertical_) {
        double y = area.top();
        for (PillView* pill : pills_) {
            pill->setFrameGeometry(QRectF(area.left(), y, area.width(), pill::kHeight));
            y += pill::kHeight + pill::kColumnSpacing;
        }
        return;
    }
    // A row from the leading edge, centred vertically; pills keep their natural widths unless the row would
    // overflow, when they share the room left equally.
    const double available = area.width() - 2 * pill::kRowHorizontalPadding;
    double natural = 0;
    for (const PillView* pill : pills_) {
        natural += pill->naturalWidth();
    }
    const double gaps = pills_.empty() ? 0 : (static_cast<double>(pills_.size()) - 1) * pill::kRowSpacing;
    // Only the pills shrink, never the gaps, and all by the same factor. With 200 available, three
    // pills of 80 and two gaps of 10, the factor is (200 - 20) / 240 = 0.75, so each pill gets 60
    // and the row fills exactly 200.
    const double shrink = natural + gaps > available && natural > 0 ? (available - gaps) / natural : 1;
    double x = area.left() + pill::kRowHorizontalPadding;
    const double y = std::round(area.top() + (area.height() - pill::kHeight) / 2);
    for (PillView* pill : pills_) {
        // Rounded down so that the widths cannot add up to more than the room available.
        const double w = std::floor(pill->naturalWidth() * shrink);
        pill->setFrameGeometry(QRectF(x, y, w, pill::kHeight));
        x += w + pill::kRowSpacing;
    }
}

} // namespace quillory::island

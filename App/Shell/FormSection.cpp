// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormSection.h"

#include "Toolkit/IslandTheme.h"
#include "Toolkit/Shapes.h"
#include "ShellMetrics.h"
#include "ShellTheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quillory::shell {
namespace {

namespace m = metrics::settings;

// The rounded background of a section's rows, with a hairline between neighbouring rows.
class FormGroup final : public QWidget {
public:
    explicit FormGroup(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const ShellPalette palette = currentShellPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen one pixel wide is centred on its path, so the half-pixel inset keeps the border
        // inside the widget and on whole pixels: at width 300 the path runs from 0.5 to 299.5 and
        // the stroke covers 0 to 300.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(palette.overlayAt(m::kGroupBorderOpacity), 1));
        painter.setBrush(palette.groupBackground);
        painter.drawPath(island::continuousRoundedRect(box, m::kGroupRadius));

        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(palette.overlayAt(m::kSeparatorOpacity), 1));
        // Rows are direct children of the group, created and appended to the layout in one go, so
        // the child order is also the order from top to bottom. The search must not be recursive,
        // or the labels and controls inside the rows would get hairlines too.
        const QList<QWidget*> rows = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        const QWidget* previous = nullptr;
        for (const QWidget* row : rows) {
            // A hidden row leaves `previous` as it is, so its visible neighbours get one hairline
            // between them. Visibility is asked relative to the group, whether or not the window
            // itself is shown.
            if (!row->isVisibleTo(this)) {
                continue;
            }
            if (previous != nullptr) {
                // QRect::bottom() is the last pixel inside the row, hence the + 1. A row 40 high
                // at 0 has bottom 39 and, with the spacing of 1, the next starts at 41: (40 + 41)
                // / 2 = 40, the free pixel between them.
                const int y = (previous->geometry().bottom() + 1 + row->geometry().top()) / 2;
                painter.drawLine(QPointF(m::kRowHorizontalPadding, y + 0.5),
                                 QPointF(width() - m::kRowHorizontalPadding, y + 0.5));
            }
            previous = row;
        }
    }
};

QWidget* rowContainer(QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setMinimumHeight(static_cast<int>(m::kRowMinimumHeight));
    return row;
}

} // namespace

QLabel* makeShellLabel(const QString& text, double pixelSize, bool secondary, island::FontWeight weight,
                       QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(island::islandFont(pixelSize, weight));
    label->setWordWrap(true);
    // Plain text keeps a "<" in a label literal instead of letting Qt detect it as rich text.
    label->setTextFormat(Qt::PlainText);
    if (secondary) {
        // A palette role rather than a fixed colour, so the text follows a palette change.
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(static_cast<int>(m::kHeaderSpacing));
    header_ = makeShellLabel(header, m::kHeaderFontSize, true, island::FontWeight::semibold, this);
    header_->setContentsMargins(static_cast<int>(m::kHeaderInset), 0, 0, 0);
    outer->addWidget(header_);
    group_ = new FormGroup(this);
    rows_ = new QVBoxLayout(group_);
    rows_->setContentsMargins(0, 0, 0, 0);
    // Rows keep their distance through their own padding, so the hairline sits between them.
    rows_->setSpacing(1);
    outer->addWidget(group_);
}

// The row becomes the parent of both the label and `control`, so they are deleted with the
// section. The returned label stays owned by the row; callers may keep it to change its text.
QLabel* FormSection::addRow(const QString& label, QWidget* control, Qt::Alignment controlAlignment) {
    QWidget* row = rowContainer(group_);
    auto* layout = new QHBoxLayout(row);
    const int h = static_cast<int>(m::kRowHorizontalPadding);
    const int v = static_cast<int>(m::kRowVerticalPadding);
    // Controls carry room for their focus ring; the padding leaves that room out.
    layout->setContentsMargins(h, v - 4, h - 4, v - 4);
    layout->setSpacing(static_cast<int>(m::kLabelColumnSpacing));
    QLabel* text =
        makeShellLabel(label, metrics::controls::kLabelFontSize, false, island::FontWeight::regular, row);
    // Ties the label to its control, for assistive tools and for a mnemonic in the text.
    text->setBuddy(control);
    // With stretch 1 against the control's 0 the label takes the spare width. Any alignment other
    // than exactly AlignTop centres it vertically.
    layout->addWidget(text, 1, controlAlignment == Qt::AlignTop ? Qt::AlignTop : Qt::AlignVCenter);
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignRight | controlAlignment);
    if (controlAlignment == Qt::AlignTop) {
        // Gives back the 4 pixels taken from the row's top padding, so the first line of text
        // starts at the full padding, beside the top of a tall control's content.
        text->setContentsMargins(0, 4, 0, 0);
    }
    rows_->addWidget(row);
    return text;
}

// Takes over `widget` as addRow does its control. Here the focus ring's 4 pixels come off both
// sides, since the widget reaches both edges.
void FormSection::addWideRow(QWidget* widget) {
    QWidget* row = rowContainer(group_);
    auto* layout = new QHBoxLayout(row);
    const int h = static_cast<int>(m::kRowHorizontalPadding);
    const int v = static_cast<int>(m::kRowVerticalPadding);
    layout->setContentsMargins(h - 4, v - 4, h - 4, v - 4);
    widget->setParent(row);
    layout->addWidget(widget);
    rows_->addWidget(row);
}

QLabel* FormSection::addNote(const QString& text) {
    QWidget* row = rowContainer(group_);
    auto* layout = new QHBoxLayout(row);
    const int h = static_cast<int>(m::kRowHorizontalPadding);
    const int v = static_cast<int>(m::kRowVerticalPadding);
    layout->setContentsMargins(h, v + 1, h, v + 2);
    QLabel* note =
        makeShellLabel(text, metrics::controls::kNoteFontSize, true, island::FontWeight::regular, row);
    layout->addWidget(note);
    // Lifts the minimum that rowContainer set, so a one-line note is only as tall as its text and
    // padding.
    row->setMinimumHeight(0);
    rows_->addWidget(row);
    return note;
}

} // namespace quillory::shell

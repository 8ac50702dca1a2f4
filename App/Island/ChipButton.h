// SPDX-License-Identifier: GPL-3.0-or-later
// A small text button on a capsule: the cut-out option chips and the beautify aspect-ratio chips. A selected
// chip is filled with the palette's orange, an unselected one with the faint overlay.
#pragma once

#include "IslandTheme.h"

#include <QString>
#include <QWidget>

namespace quillory::island {

class ChipButton final : public QWidget {
    Q_OBJECT
public:
    ChipButton(double fontSize, FontWeight weight, double horizontalPadding, double verticalPadding,
               QWidget* parent = nullptr);

    [[nodiscard]] const QString& text() const { return text_; }
    void setText(const QString& text);
    [[nodiscard]] bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    void setHelp(const QString& text);
    void click();

    [[nodiscard]] QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] QFont font() const;

    QString text_;
    double fontSize_;
    FontWeight weight_;
    double horizontalPadding_;
    double verticalPadding_;
    bool selected_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
};

} // namespace quillory::island

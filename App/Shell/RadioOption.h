// SPDX-License-Identifier: GPL-3.0-or-later
// One option of a radio group: a circle, accent-filled with a white dot when chosen, and its text, which
// wraps when it is long. Options that share a parent widget exclude each other.
#pragma once

#include <QAbstractButton>

namespace quillory::shell {

class RadioOption final : public QAbstractButton {
    Q_OBJECT
public:
    explicit RadioOption(const QString& text, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    [[nodiscard]] QRectF textRect(double width) const;
};

} // namespace quillory::shell

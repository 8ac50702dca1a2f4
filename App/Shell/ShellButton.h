// SPDX-License-Identifier: GPL-3.0-or-later
// A push button of the shell windows: a rounded face with a faint fill and border, or, for the window's
// default button, filled with the accent colour and white text.
#pragma once

#include <QAbstractButton>

namespace quillory::shell {

class ShellButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ShellButton(const QString& text, QWidget* parent = nullptr);

    // The default button is drawn in the accent colour (Return triggers it through its window).
    void setDefault(bool isDefault);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool default_ = false;
    bool hovered_ = false;
};

} // namespace quillory::shell

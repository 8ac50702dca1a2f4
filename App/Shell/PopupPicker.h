// SPDX-License-Identifier: GPL-3.0-or-later
// A pop-up choice: a rounded face that shows the chosen option with up-down chevrons; a click (or space)
// opens a menu of all options with the current one checked. `activated` reports a choice the user made,
// also when it is the option already chosen; setCurrentIndex() only shows a value.
#pragma once

#include <QStringList>
#include <QWidget>

class QMenu;

namespace quillory::shell {

class PopupPicker final : public QWidget {
    Q_OBJECT
public:
    explicit PopupPicker(QStringList options, QWidget* parent = nullptr);

    [[nodiscard]] const QStringList& options() const { return options_; }
    [[nodiscard]] QString currentText() const;
    void setCurrentIndex(int index);

    // What choosing an option from the menu does (also used by tests in place of the menu).
    void choose(int index);
    // Opens the menu under the face; it returns once the menu closes.
    void openMenu();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QStringList options_;
    int current_ = 0;
    bool hovered_ = false;
    QMenu* menu_ = nullptr;
};

} // namespace quillory::shell

// SPDX-License-Identifier: GPL-3.0-or-later
// One banner line: the style's symbol in its colour and the text, centred, at most two lines (as many as the
// row's height holds), and at its right end the banner's action as a chip (Undo) when it has one. A text cut
// short shows whole in a tooltip. A banner that stays until dismissed has a close button at its right end.
#pragma once

#include "IslandTypes.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quillory::island {

class ChipButton;
class IconButton;

class BannerView final : public QWidget {
    Q_OBJECT
public:
    explicit BannerView(QWidget* parent = nullptr);

    [[nodiscard]] const std::optional<IslandBanner>& banner() const { return banner_; }
    void setBanner(const std::optional<IslandBanner>& banner);
    // Called with the banner's action when its chip is clicked.
    std::function<void(IslandBanner::Action)> onAction;
    [[nodiscard]] ChipButton* actionButton() const { return action_; }

    // The lines the text takes in the current width and height.
    [[nodiscard]] QStringList shownLines() const;
    // Whether those lines leave part of the text out (its tooltip then shows it whole).
    [[nodiscard]] bool isCut() const;
    // The height that shows the whole text (up to two lines) at `width` (the side look's banner block).
    [[nodiscard]] double naturalHeight(double width) const;

signals:
    // The close button of a banner that stays until dismissed was clicked.
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeAction();
    // The width the action chip takes at the right end, its spacing included (0 without one).
    [[nodiscard]] double actionWidth() const;
    [[nodiscard]] double textWidthFor(double width) const;
    [[nodiscard]] int lineBudget(double height) const;

    [[nodiscard]] double closeRoom() const;

    std::optional<IslandBanner> banner_;
    ChipButton* action_ = nullptr;
    IconButton* close_;
};

} // namespace quillory::island

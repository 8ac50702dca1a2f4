// SPDX-License-Identifier: GPL-3.0-or-later
// One banner line: the style's symbol in its colour and the text, centred, at most two lines (as many as the
// row's height holds). A text cut short shows whole in a tooltip.
#pragma once

#include "IslandTypes.h"

#include <QWidget>

#include <optional>

namespace quillory::island {

class BannerView final : public QWidget {
    Q_OBJECT
public:
    explicit BannerView(QWidget* parent = nullptr);

    [[nodiscard]] const std::optional<IslandBanner>& banner() const { return banner_; }
    void setBanner(const std::optional<IslandBanner>& banner);

    // The lines the text takes in the current width and height.
    [[nodiscard]] QStringList shownLines() const;
    // Whether those lines leave part of the text out (its tooltip then shows it whole).
    [[nodiscard]] bool isCut() const;
    // The height that shows the whole text (up to two lines) at `width` (the side look's banner block).
    [[nodiscard]] double naturalHeight(double width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    [[nodiscard]] double textWidthFor(double width) const;
    [[nodiscard]] int lineBudget(double height) const;

    std::optional<IslandBanner> banner_;
};

} // namespace quillory::island

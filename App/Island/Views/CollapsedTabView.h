// SPDX-License-Identifier: GPL-3.0-or-later
// The folded island: a small tab on the island's background with a bolt, the number of things the island
// holds (cards plus shelf entries) and, while a card runs, a small spinner (not in the side look). A click
// unfolds it. It reports no drop frame.
#pragma once

#include "Toolkit/Animator.h"
#include "Controller/IslandPresentation.h"

#include "AppState.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quillory::island {

class CollapsedTabView final : public QWidget {
    Q_OBJECT
public:
    explicit CollapsedTabView(AppState& state, QWidget* parent = nullptr);

    std::function<void()> onExpand;

    [[nodiscard]] const IslandStyle& style() const { return style_; }
    void setStyle(const IslandStyle& style);
    void setTranslucent(bool translucent);

    // Fades the tab in (shown) or out (then hidden), with `timing` or at once. The tab fades as a live view,
    // so it follows the panel as the panel folds or unfolds at the same time.
    void fade(bool in, std::optional<Timing> timing);
    [[nodiscard]] double opacity() const { return opacity_.value(); }

    [[nodiscard]] int count() const;
    [[nodiscard]] QString countText() const;
    [[nodiscard]] bool showsSpinner() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followRunning();

    AppState& state_;
    IslandStyle style_ = IslandStyle::floating();
    bool translucent_ = true;
    bool pressed_ = false;
    Animated<double> spin_{0.0};
    Animated<double> opacity_{1.0};
};

} // namespace quillory::island

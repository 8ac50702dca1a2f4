// SPDX-License-Identifier: GPL-3.0-or-later
// A plain island content for the harness while the island's real views are not part of the build: the shelf
// slot and the four bubbles in a row, the open bubble's pills, the shelf and the cards with a drag handle for
// finished results, a banner, a hide button and the folded tab. It reports its drop targets the way the real
// root view does (frames in its own coordinates), draws nothing fancy, and exists only so the controller can
// be driven end to end.
#pragma once

#include "Animator.h"
#include "IslandController.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace quillory::island::harness {

class StandInRootView final : public QWidget {
    Q_OBJECT
public:
    // Reports a drag of results out of a card: phase 0 began, 1 moved, 2 ended, with the pointer in Qt's
    // global coordinates.
    using DragReporter = std::function<void(int phase, QPoint global)>;

    StandInRootView(const IslandRootContext& context, DragReporter reportDrag);

    [[nodiscard]] std::optional<DropTarget> targetAt(QPointF point) const;
    [[nodiscard]] const std::vector<std::pair<QRectF, DropTarget>>& targetFrames() const { return targets_; }
    // The drag handle of each finished card, by card id.
    [[nodiscard]] const std::map<std::string, QRectF>& handleFrames() const { return handles_; }
    [[nodiscard]] QRectF closeButtonFrame() const { return closeButton_; }

signals:
    void framesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();
    void startDragOut(const std::vector<std::filesystem::path>& files);
    [[nodiscard]] IslandStyle style() const { return presentation_.style(); }

    AppState& state_;
    IslandPresentation& presentation_;
    std::function<void()> onClose_;
    std::function<void()> onExpand_;
    DragReporter reportDrag_;
    Animated<double> appear_{0.0};

    std::vector<std::pair<QRectF, DropTarget>> targets_;
    std::vector<std::pair<QRectF, QString>> pillTitles_;
    std::map<std::string, QRectF> handles_;
    std::vector<std::pair<QRectF, Uuid>> cardFrames_;
    QRectF trayRect_;
    QRectF bannerRect_;
    QRectF closeButton_;
    QPointF pressedAt_;
    std::vector<std::filesystem::path> pressedFiles_;
};

} // namespace quillory::island::harness

// SPDX-License-Identifier: GPL-3.0-or-later
// A trigger zone made real: a transparent strip, 2 px thick, at the top centre of a screen or along one of
// its sides. It notices a file drag entering it (the island controller then opens the island there), shows
// the copy cursor, and never takes the drop: the island, which opens over it, is where files are dropped.
//
// Without a compositor no X window can be see-through: the strip would show as a dark line. It then paints
// what the screen showed beneath it just before it came up (the controller puts it up only while a drag is
// under way, so that picture stays true for the moment it is there).
#pragma once

#include "Windows/NonActivatingPanel.h"

#include "ScreenSnapshot.h"

#include <QImage>

#include <functional>

namespace quillory::island {

class HotzoneDropView final : public QWidget {
    Q_OBJECT
public:
    explicit HotzoneDropView(QWidget* parent = nullptr);

    // Called once each time an acceptable drag enters the zone.
    std::function<void()> onEnter;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class HotzonePanel final : public NonActivatingPanel {
    Q_OBJECT
public:
    // `frame` is the zone's rectangle in Qt's global coordinates.
    HotzonePanel(const Hotzone& zone, const QRect& frame);

    [[nodiscard]] const Hotzone& zone() const { return zone_; }
    [[nodiscard]] HotzoneDropView& dropView() { return *dropView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void captureBackdrop();

    const Hotzone zone_;
    HotzoneDropView* dropView_;
    QImage backdrop_;
};

} // namespace quillory::island

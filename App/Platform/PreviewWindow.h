// SPDX-License-Identifier: GPL-3.0-or-later
// The preview window: a borderless top-level window above all others that shows one file large (a small
// picture enlarged to fit, within reason), its name below, and arrows when there are files before or after it. The picture comes from the thumbnail loader at the window's size;
// until it arrives, and for files without one, the file's type icon stands in.
#pragma once

#include "KeyboardReturn.h"
#include "ThumbnailLoader.h"

#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

class QScreen;

namespace quillory {

class PreviewWindow final : public QWidget {
public:
    explicit PreviewWindow(ThumbnailLoader& loader);

    // Replaces the list and shows the item at `index` (clamped); an empty list hides the window.
    void present(const std::vector<std::filesystem::path>& urls, int index, QScreen* screen);
    // Moves by `delta` within the list, stopping at either end.
    void step(int delta);

    [[nodiscard]] int currentIndex() const { return index_; }
    [[nodiscard]] const std::vector<std::filesystem::path>& items() const { return items_; }
    // True once the current item's picture has arrived (false while loading and for files without one).
    [[nodiscard]] bool showsPicture() const { return picture_.has_value(); }
    // Where a picture of `pixels` (at `ratio`) is drawn in `area`: fitted, and a small one enlarged up to four
    // times its own size.
    [[nodiscard]] static QRectF pictureRect(QSize pixels, qreal ratio, const QRectF& area);

    // Hiding gives the keyboard back to the window that had it when the preview opened (while the preview
    // still holds it).
    void setVisible(bool visible) override;

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Asks for the current item's picture; `keepShown` keeps the picture shown until the new one is in (the
    // same item at a new size).
    void loadCurrent(bool keepShown = false);
    [[nodiscard]] QRectF pictureArea() const;
    [[nodiscard]] int wantedEdge() const; // pixels of the picture area's longer side

    ThumbnailLoader& loader_;
    std::vector<std::filesystem::path> items_;
    int index_ = 0;
    std::optional<QImage> picture_;
    int requestedEdge_ = 0;
    ThumbnailTicket ticket_;
    bool hadKeyboard_ = false; // it has held the keyboard since it opened
    KeyboardReturn keyboardReturn_;
};

} // namespace quillory

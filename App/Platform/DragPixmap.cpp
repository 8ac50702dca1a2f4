// SPDX-License-Identifier: GPL-3.0-or-later
#include "DragPixmap.h"

#include "FileTypeIcon.h"
#include "ImageFileName.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillory {

// Lays out and paints the pile of pictures shown under the pointer during a drag. Frame positions
// come from the file's index, clamped so that index 2 gives an offset of 12 and index 9 the same
// 24 as index 4. The pile's size, the painting and the hot spot all derive from these frames, so a
// change of the layout here carries through.
QRectF dragFrame(int index) {
    const double offset = kDragFrameStep * std::clamp(index, 0, kDragFrameMaxSteps);
    return {offset, offset, kDragFrameSide, kDragFrameSide};
}

QRectF aspectFitRect(QSizeF size, double side) {
    const double aspect = size.height() < 1 ? 1.0 : size.width() / size.height();
    // A 128 x 64 picture in a side of 64 has aspect 2 and becomes 64 x 32, placed 16 down.
    if (aspect > 1) {
        const double height = side / aspect;
        return {0, (side - height) / 2, side, height};
    }
    const double width = side * aspect;
    return {(side - width) / 2, 0, width, side};
}

DragPixmap composeDragPixmap(const std::vector<std::filesystem::path>& urls, const DragPictureLookup& lookup,
                             qreal devicePixelRatio) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const int shown = static_cast<int>(std::min<std::size_t>(urls.size(), kDragFrameMaxSteps + 1));
    // With no files this is still the first frame, so the pixmap is blank but not null. Three
    // files give 76 x 76 points, or 152 x 152 pixels at a ratio of 2.
    const QRectF bounds = dragFrame(0).united(dragFrame(std::max(shown - 1, 0)));
    QPixmap pixmap(QSize(static_cast<int>(std::ceil(bounds.width() * ratio)),
                         static_cast<int>(std::ceil(bounds.height() * ratio))));
    // Set before the painter opens, so that the drawing below is in points and not in pixels.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // The last shown frame first, so the first file ends up on top of the pile.
    for (int index = shown - 1; index >= 0; --index) {
        const QRectF frame = dragFrame(index);
        const auto& url = urls[static_cast<std::size_t>(index)];
        std::optional<QImage> picture;
        if (lookup && isImageFileName(url)) {
            picture = lookup(url);
        }
        if (picture && !picture->isNull()) {
            const QRectF target = aspectFitRect(picture->size(), kDragFrameSide).translated(frame.topLeft());
            painter.drawImage(target, *picture);
        } else {
            const int side = static_cast<int>(kDragFrameSide);
            painter.drawPixmap(frame.topLeft(), fileTypeIcon(url, side, ratio));
        }
    }
    painter.end();
    const QPointF centre = dragFrame(0).center();
    return DragPixmap{pixmap, QPoint(static_cast<int>(centre.x()), static_cast<int>(centre.y()))};
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The picture that follows the pointer while result files are dragged: one 64 x 64 frame per file, each
// further right and lower by 6 points (at most 24), a picture drawn aspect-fit and centred in its frame, or
// the file's type icon. Qt carries a single drag pixmap, so the pile is composed into one. Pictures come from
// thumbnails already loaded; nothing is decoded here (a drag starts on the GUI thread).
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRectF>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace quillory {

inline constexpr double kDragFrameSide = 64;
inline constexpr double kDragFrameStep = 6;
inline constexpr int kDragFrameMaxSteps = 4; // the fifth and every later file share the last offset

// The frame of the file at `index`, relative to the top-left of the pile (the first frame).
[[nodiscard]] QRectF dragFrame(int index);

// Where a picture of `size` is drawn inside a square of side `side`: aspect-fit and centred. A height below
// 1 counts as an aspect of 1.
[[nodiscard]] QRectF aspectFitRect(QSizeF size, double side);

struct DragPixmap {
    QPixmap pixmap;
    QPoint hotSpot; // the pointer's place in the pixmap: the centre of the first frame
};

// A picture for a file when one is at hand (typically ThumbnailLoader::cached), else none.
using DragPictureLookup = std::function<std::optional<QImage>(const std::filesystem::path&)>;

// Composes the pile for `urls` at `devicePixelRatio`. Files that are images by their extension and have a
// picture at hand show it; every other file shows its type icon. The first file lies on top.
[[nodiscard]] DragPixmap composeDragPixmap(const std::vector<std::filesystem::path>& urls,
                                           const DragPictureLookup& lookup, qreal devicePixelRatio);

} // namespace quillory

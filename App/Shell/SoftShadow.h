// SPDX-License-Identifier: GPL-3.0-or-later
// Soft shadows under the shell's small pictures (the sample screenshot, the demo's file tile): the blurred
// shape is rendered once per size, corner radius, blur and pixel ratio and reused, so an animation that moves
// a shadow every frame costs a blit.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace quillory::shell {

// Paints the shadow of a rounded rectangle `shape` (logical coordinates of the painter) blurred by `radius`
// and moved down by `offsetY`, in `color`. Follows the painter's transform and opacity.
void paintSoftShadow(QPainter& painter, const QRectF& shape, double cornerRadius, double radius,
                     double offsetY, const QColor& color);

} // namespace quillory::shell

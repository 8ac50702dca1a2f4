// SPDX-License-Identifier: GPL-3.0-or-later
// The one blur of the application: SoftShadow blurs every shadow and glow with it, once per raster.
#pragma once

#include <QImage>

namespace quillory::island {

// Blurs an 8-bit alpha image (QImage::Format_Alpha8) in place with an approximate Gaussian of standard
// deviation `sigma` device pixels (three box passes). Pixels beyond the edges count as clear.
void blurAlpha(QImage& alpha, double sigma);

} // namespace quillory::island

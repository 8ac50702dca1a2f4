// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/Blur.h"

#include <cmath>
#include <vector>

namespace quillory::island {

namespace {

// Softens an alpha mask by running a moving average along its rows and then its columns, three
// times over, which comes close to a Gaussian. blurAlpha turns sigma into box radii and walks the
// image; boxBlurLine filters one line in place, reading from a scratch copy so that values already
// written don't feed back into the sum.
void boxBlurLine(uchar* data, int count, int stride, int radius, std::vector<int>& scratch) {
    if (radius <= 0 || count <= 1) {
        return;
    }
    scratch.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        scratch[static_cast<std::size_t>(i)] = data[i * stride];
    }
    const int window = 2 * radius + 1;
    int sum = 0;
    auto at = [&](int i) { return (i < 0 || i >= count) ? 0 : scratch[static_cast<std::size_t>(i)]; };
    for (int i = -radius; i <= radius; ++i) {
        sum += at(i);
    }
    for (int i = 0; i < count; ++i) {
        // Half a window is added to round to nearest. The sum is at most 255 * window, so the
        // result fits a byte.
        data[i * stride] = static_cast<uchar>((sum + window / 2) / window);
        sum += at(i + radius + 1) - at(i - radius);
    }
}

} // namespace

void blurAlpha(QImage& alpha, double sigma) {
    if (alpha.isNull() || alpha.format() != QImage::Format_Alpha8 || !(sigma > 0)) {
        return;
    }
    // Box sizes for three passes (the usual construction from the ideal width sqrt(12σ²/n + 1)).
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double m =
        (12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3 * 3) / (-4.0 * lower - 4);
    // For sigma 2 the ideal width is 4.12, so lower is 3 and upper 5; m is 1.5, rounded to 2, and
    // the radii are 1, 1, 2.
    const int lowerCount = static_cast<int>(std::lround(m));
    std::vector<int> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        const int radius = ((pass < lowerCount) ? lower : upper) / 2;
        for (int y = 0; y < alpha.height(); ++y) {
            boxBlurLine(alpha.scanLine(y), alpha.width(), 1, radius, scratch);
        }
        const int stride = static_cast<int>(alpha.bytesPerLine());
        for (int x = 0; x < alpha.width(); ++x) {
            boxBlurLine(alpha.bits() + x, alpha.height(), stride, radius, scratch);
        }
    }
}

} // namespace quillory::island

// SPDX-License-Identifier: GPL-3.0-or-later
// Edge-aware smoothing of a mask by a colour picture: the output follows the mask in flat areas and the
// picture's edges where the mask changes, which turns a hard working-size mask into soft, hair-following
// edges. Each output pixel is a local linear function of the guide's three channels, fitted over a square
// window.
#pragma once

#include <opencv2/core.hpp>

namespace quillory {

// guide: CV_8UC3 (values 0...255); source: CV_32FC1 of the same size. radius: half the window side (the
// window is 2 * radius + 1 pixels square, clipped at the picture's edges). epsilon: regularisation in squared
// guide units (larger = smoother, less edge-following). Returns CV_32FC1.
[[nodiscard]] cv::Mat guidedFilter(const cv::Mat& guide, const cv::Mat& source, int radius, double epsilon);

} // namespace quillory

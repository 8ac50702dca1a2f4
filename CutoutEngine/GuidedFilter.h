// SPDX-License-Identifier: GPL-3.0-or-later
// Edge-aware smoothing of a mask by a colour picture: the output follows the mask in flat areas and the
// picture's edges where the mask changes, which turns a hard working-size mask into soft, hair-following
// edges. Each output pixel is a local linear function of the guide's three channels, fitted over a square
// window.
#pragma once

#include <opencv2/core.hpp>

#include <array>

namespace quillory {

// The filter's output is a[0] * guide_blue + a[1] * guide_green + a[2] * guide_red + b (guide channels in
// CV_8UC3 order) with these window-averaged coefficients, which vary slowly: computed on a reduced copy of
// the guide and upsampled, they apply to the full-size guide (the "fast" guided filter), which keeps the
// large planes of a full-size filter out of memory.
struct GuidedFilterCoefficients {
    std::array<cv::Mat, 3> a; // CV_32FC1 each
    cv::Mat b;                // CV_32FC1
};

// guide: CV_8UC3 (values 0...255); source: CV_32FC1 of the same size. radius: half the window side (the
// window is 2 * radius + 1 pixels square, clipped at the picture's edges). epsilon: regularisation in squared
// guide units (larger = smoother, less edge-following). Returns CV_32FC1.
[[nodiscard]] cv::Mat guidedFilter(const cv::Mat& guide, const cv::Mat& source, int radius, double epsilon);

// The same arguments (radius at least 1); the coefficients that guidedFilter applies to `guide`.
[[nodiscard]] GuidedFilterCoefficients guidedFilterCoefficients(const cv::Mat& guide, const cv::Mat& source,
                                                                int radius, double epsilon);

} // namespace quillory

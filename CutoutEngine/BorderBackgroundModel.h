// SPDX-License-Identifier: GPL-3.0-or-later
// What the background of a picture looks like, learnt from the ring along its edges. A subject often crosses
// the frame (a portrait cut at the shoulders, a product cut by the bottom edge); the stretches of the ring
// where it does are found and left out, so that they neither teach the model the subject's colours nor get
// forced to background. The model itself is the better of two views of the remaining ring: a quadratic colour
// surface (flat colours, gradients, vignettes) and a handful of colour clusters (textures, several flat
// tones).
#pragma once

#include <opencv2/core.hpp>

#include <stop_token>

namespace quillory {

struct BorderBackgroundModel {
    cv::Mat background; // CV_8U, 255 on ring pixels taken as background: the model's training set
    cv::Mat crossing;   // CV_8U, 255 on ring pixels where a subject crosses the frame
    cv::Mat distance;   // CV_32F, ΔE (CIE76) of every pixel to the model
    double spread = 0;  // the background ring's own spread: a high percentile of its distances

    // lab: CV_32FC3 (L 0...100). excluded: CV_8U, non-zero where pixels are not part of the picture
    // (transparent); such pixels are never in the ring. band: the ring's width in pixels. An all-excluded
    // ring gives an empty `background` and a zero `distance`.
    [[nodiscard]] static BorderBackgroundModel learn(const cv::Mat& lab, const cv::Mat& excluded, int band,
                                                     const std::stop_token& stop);
};

} // namespace quillory

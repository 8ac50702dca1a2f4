// SPDX-License-Identifier: GPL-3.0-or-later
// Contrast is measured in Lab (ΔE), so a dark red on black counts like a pale red on white. Each scale
// compares a small neighbourhood with one eight times wider; the wide one is blurred on a reduced copy, which
// keeps the cost linear in pixels whatever the scale.
#include "SaliencyMap.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quillory {
namespace {

constexpr int kScales = 4;
constexpr double kSurroundOverCentre = 8.0;
constexpr double kFlatContrast = 1.0; // ΔE: a map whose whole range is below this has nothing salient

cv::Mat blurred(const cv::Mat& image, double sigma) {
    if (sigma <= 2.0) {
        cv::Mat out;
        cv::GaussianBlur(image, out, cv::Size(), sigma);
        return out;
    }
    // Reduce so that the blur is about two pixels wide there, then bring it back.
    const double factor = 2.0 / sigma;
    const cv::Size reduced(std::max(1, static_cast<int>(std::lround(image.cols * factor))),
                           std::max(1, static_cast<int>(std::lround(image.rows * factor))));
    cv::Mat small;
    cv::resize(image, small, reduced, 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(small, small, cv::Size(), 2.0, 2.0, cv::BORDER_REPLICATE);
    cv::Mat out;
    cv::resize(small, out, image.size(), 0, 0, cv::INTER_LINEAR);
    return out;
}

} // namespace

cv::Mat saliencyMap(const cv::Mat& bgr) {
    CV_Assert(bgr.type() == CV_8UC3);
    cv::Mat lab;
    bgr.convertTo(lab, CV_32F, 1.0 / 255.0);
    cv::cvtColor(lab, lab, cv::COLOR_BGR2Lab);
    cv::Mat contrast = cv::Mat::zeros(bgr.size(), CV_32F);
    for (int scale = 0; scale < kScales; ++scale) {
        const double centre = std::ldexp(1.0, scale);
        const cv::Mat near = blurred(lab, centre);
        const cv::Mat wide = blurred(lab, centre * kSurroundOverCentre);
        cv::Mat difference = near - wide;
        difference = difference.mul(difference);
        cv::Mat channels[3];
        cv::split(difference, channels);
        cv::Mat distance;
        cv::sqrt(channels[0] + channels[1] + channels[2], distance);
        contrast += distance;
    }
    double low = 0;
    double high = 0;
    cv::minMaxLoc(contrast, &low, &high);
    cv::Mat map(bgr.size(), CV_8U, cv::Scalar(0));
    if (high - low >= kFlatContrast * kScales) {
        contrast.convertTo(map, CV_8U, 255.0 / (high - low), -low * 255.0 / (high - low));
    }
    return map;
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// Window means come from normalised box filters whose border mode only averages pixels inside the picture, so
// every window is the clipped square and the filter is exact at the edges too. The 3 x 3 covariance of the
// guide is inverted per pixel in closed form (it is symmetric and, with epsilon on its diagonal, positive
// definite).
#include "GuidedFilter.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <stdexcept>

namespace quillory {
namespace {

// Sums over the clipped (2r+1)^2 window at every pixel, divided by the window's pixel count.
class WindowMean {
public:
    WindowMean(cv::Size size, int radius) : window_(2 * radius + 1, 2 * radius + 1) {
        count_ = sum(cv::Mat::ones(size, CV_32F));
    }
    cv::Mat operator()(const cv::Mat& image) const { return sum(image) / count_; }

private:
    cv::Mat sum(const cv::Mat& image) const {
        cv::Mat out;
        cv::boxFilter(image, out, CV_32F, window_, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
        return out;
    }
    cv::Size window_;
    cv::Mat count_;
};

void checkArguments(const cv::Mat& guide, const cv::Mat& source, int radius) {
    if (guide.type() != CV_8UC3 || source.type() != CV_32FC1 || guide.size() != source.size() || radius < 0) {
        throw std::invalid_argument("guidedFilter: a CV_8UC3 guide and a CV_32FC1 source of one size");
    }
}

} // namespace

cv::Mat guidedFilter(const cv::Mat& guide, const cv::Mat& source, int radius, double epsilon) {
    checkArguments(guide, source, radius);
    if (radius == 0 || source.empty()) {
        return source.clone();
    }
    const GuidedFilterCoefficients coefficients = guidedFilterCoefficients(guide, source, radius, epsilon);
    std::array<cv::Mat, 3> channel;
    {
        cv::Mat floats;
        guide.convertTo(floats, CV_32F);
        cv::split(floats, channel.data());
    }
    cv::Mat output = coefficients.b.clone();
    for (int c = 0; c < 3; ++c) {
        output += coefficients.a[c].mul(channel[c]);
    }
    return output;
}

GuidedFilterCoefficients guidedFilterCoefficients(const cv::Mat& guide, const cv::Mat& source, int radius,
                                                  double epsilon) {
    checkArguments(guide, source, radius);
    if (radius < 1 || source.empty()) {
        throw std::invalid_argument("guidedFilterCoefficients: a radius of at least 1 and a picture");
    }
    std::array<cv::Mat, 3> channel;
    {
        cv::Mat floats;
        guide.convertTo(floats, CV_32F);
        cv::split(floats, channel.data());
    }
    const WindowMean windowMean(source.size(), radius);
    std::array<cv::Mat, 3> meanI;
    for (int c = 0; c < 3; ++c) {
        meanI[c] = windowMean(channel[c]);
    }
    const cv::Mat meanP = windowMean(source);
    // Covariances of guide channels with the source, and of the guide with itself (upper triangle).
    std::array<cv::Mat, 3> covIP;
    for (int c = 0; c < 3; ++c) {
        covIP[c] = windowMean(channel[c].mul(source)) - meanI[c].mul(meanP);
    }
    constexpr std::array<std::array<int, 2>, 6> kPairs{{{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}};
    std::array<cv::Mat, 6> var;
    for (size_t k = 0; k < kPairs.size(); ++k) {
        const auto [i, j] = kPairs[k];
        var[k] = windowMean(channel[i].mul(channel[j])) - meanI[i].mul(meanI[j]);
    }

    std::array<cv::Mat, 3> a;
    for (cv::Mat& plane : a) {
        plane.create(source.size(), CV_32F);
    }
    const auto eps = static_cast<float>(epsilon);
    for (int y = 0; y < source.rows; ++y) {
        for (int x = 0; x < source.cols; ++x) {
            const float s00 = var[0].at<float>(y, x) + eps;
            const float s01 = var[1].at<float>(y, x);
            const float s02 = var[2].at<float>(y, x);
            const float s11 = var[3].at<float>(y, x) + eps;
            const float s12 = var[4].at<float>(y, x);
            const float s22 = var[5].at<float>(y, x) + eps;
            // Inverse by cofactors (the matrix is symmetric).
            const float c00 = s11 * s22 - s12 * s12;
            const float c01 = s02 * s12 - s01 * s22;
            const float c02 = s01 * s12 - s02 * s11;
            const float c11 = s00 * s22 - s02 * s02;
            const float c12 = s01 * s02 - s00 * s12;
            const float c22 = s00 * s11 - s01 * s01;
            const float determinant = s00 * c00 + s01 * c01 + s02 * c02;
            const float p0 = covIP[0].at<float>(y, x);
            const float p1 = covIP[1].at<float>(y, x);
            const float p2 = covIP[2].at<float>(y, x);
            a[0].at<float>(y, x) = (c00 * p0 + c01 * p1 + c02 * p2) / determinant;
            a[1].at<float>(y, x) = (c01 * p0 + c11 * p1 + c12 * p2) / determinant;
            a[2].at<float>(y, x) = (c02 * p0 + c12 * p1 + c22 * p2) / determinant;
        }
    }
    const cv::Mat b = meanP - a[0].mul(meanI[0]) - a[1].mul(meanI[1]) - a[2].mul(meanI[2]);
    GuidedFilterCoefficients result;
    result.b = windowMean(b);
    for (int c = 0; c < 3; ++c) {
        result.a[c] = windowMean(a[c]);
    }
    return result;
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubjectCoverage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quillory {
namespace {
// Works in place in two stages: the connected gaps are labelled and their confidences summed, then
// the gaps judged part of the subject are written as full coverage and all else goes through the
// ramp. The judging is finished before a value is overwritten, so each mean rests on the original
// confidences.
constexpr float kHalf = 0.5f;
} // namespace

void firmSubjectCoverage(cv::Mat& mask) {
    if (mask.type() != CV_32FC1) {
        throw std::invalid_argument("firmSubjectCoverage: a CV_32FC1 mask");
    }
    if (mask.empty()) {
        return;
    }
    // Gaps: 4-connected parts at most half, so that a gap does not leak through a diagonal of the subject.
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int parts = cv::connectedComponentsWithStats(mask <= kHalf, labels, stats, centroids, 4, CV_32S);
    std::vector<double> confidence(static_cast<size_t>(parts), 0.0);
    for (int y = 0; y < mask.rows; ++y) {
        const float* value = mask.ptr<float>(y);
        const int* label = labels.ptr<int>(y);
        for (int x = 0; x < mask.cols; ++x) {
            confidence[static_cast<size_t>(label[x])] += value[x];
        }
    }
    std::vector<char> filled(static_cast<size_t>(parts), 0);
    // Starts at 1 because label 0 holds what lies outside the gaps, the pixels above half;
    // filled[0] stays 0, so those go through the ramp.
    for (int part = 1; part < parts; ++part) {
        const int left = stats.at<int>(part, cv::CC_STAT_LEFT);
        const int top = stats.at<int>(part, cv::CC_STAT_TOP);
        const bool reachesFrame = left == 0 || top == 0 ||
                                  left + stats.at<int>(part, cv::CC_STAT_WIDTH) == mask.cols ||
                                  top + stats.at<int>(part, cv::CC_STAT_HEIGHT) == mask.rows;
        const double mean = confidence[static_cast<size_t>(part)] / stats.at<int>(part, cv::CC_STAT_AREA);
        filled[static_cast<size_t>(part)] = !reachesFrame && mean >= kFirmGapMean;
    }
    for (int y = 0; y < mask.rows; ++y) {
        float* value = mask.ptr<float>(y);
        const int* label = labels.ptr<int>(y);
        for (int x = 0; x < mask.cols; ++x) {
            // With the limits 0.4 and 0.6, a confidence of 0.58 becomes 0.9, 0.5 stays 0.5, and
            // 0.42 in an unfilled gap becomes 0.1.
            value[x] = filled[static_cast<size_t>(label[x])]
                           ? 1.0f
                           : std::clamp((value[x] - kFirmLow) / (kFirmHigh - kFirmLow), 0.0f, 1.0f);
        }
    }
}

} // namespace quillory

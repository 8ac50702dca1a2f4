// SPDX-License-Identifier: GPL-3.0-or-later
// Colour distances are CIE76 ΔE in Lab, so thresholds read the same for dark and light backgrounds. Pixels
// far from the background model seed the subject, pixels close to it seed the background, and GrabCut settles
// the band between them with the picture's own colours and edges. The result is then checked: holes the
// subject encloses are filled unless they look like the background, and a subject whose outline is mostly
// unclear (a soft shadow, a subject that fades into the backdrop) is reported as no subject rather than cut
// wrongly.
#include "ClassicalForegroundDetector.h"

#include "BorderBackgroundModel.h"
#include "Cancellation.h"
#include "GuidedFilter.h"
#include "QuilloryError.h"
#include "SaliencyMap.h"
#include "SegmentationTuning.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quillory {
namespace {

using namespace SegmentationTuning;

[[noreturn]] void noSubject() {
    throw QuilloryError::noForegroundSubjectDetected();
}

double median(std::vector<float> values) {
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Background regions that the subject encloses (not touching the frame) become subject unless they look like
// the background. `subject` is CV_8U 0/255 and is changed in place.
void fillEnclosedHoles(cv::Mat& subject, const cv::Mat& distance, double backgroundContrast) {
    const cv::Mat background = subject == 0;
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int count = cv::connectedComponentsWithStats(background, labels, stats, centroids, 4, CV_32S);
    std::vector<std::vector<float>> distances(static_cast<size_t>(count));
    std::vector<std::uint8_t> enclosed(static_cast<size_t>(count), 0);
    for (int label = 1; label < count; ++label) {
        const int left = stats.at<int>(label, cv::CC_STAT_LEFT);
        const int top = stats.at<int>(label, cv::CC_STAT_TOP);
        const int right = left + stats.at<int>(label, cv::CC_STAT_WIDTH);
        const int bottom = top + stats.at<int>(label, cv::CC_STAT_HEIGHT);
        enclosed[static_cast<size_t>(label)] =
            left > 0 && top > 0 && right < subject.cols && bottom < subject.rows;
    }
    for (int y = 0; y < subject.rows; ++y) {
        const int* row = labels.ptr<int>(y);
        const float* values = distance.ptr<float>(y);
        for (int x = 0; x < subject.cols; ++x) {
            if (row[x] > 0 && enclosed[static_cast<size_t>(row[x])]) {
                distances[static_cast<size_t>(row[x])].push_back(values[x]);
            }
        }
    }
    std::vector<std::uint8_t> fill(static_cast<size_t>(count), 0);
    for (int label = 1; label < count; ++label) {
        const auto index = static_cast<size_t>(label);
        fill[index] = enclosed[index] && median(std::move(distances[index])) > backgroundContrast;
    }
    for (int y = 0; y < subject.rows; ++y) {
        const int* row = labels.ptr<int>(y);
        auto* out = subject.ptr<std::uint8_t>(y);
        for (int x = 0; x < subject.cols; ++x) {
            if (fill[static_cast<size_t>(row[x])]) {
                out[x] = 255;
            }
        }
    }
}

// The share of pixels near the subject's outline (away from the frame) whose distance to the background is
// neither clearly background nor clearly subject. A crisp subject has almost none; a soft shadow or a subject
// fading into its backdrop is mostly such pixels.
double unclearOutlineShare(const cv::Mat& subject, const cv::Mat& distance, double backgroundContrast,
                           double subjectContrast) {
    const cv::Mat kernel =
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * kOutlineBand + 1, 2 * kOutlineBand + 1));
    cv::Mat grown;
    cv::Mat shrunk;
    cv::dilate(subject, grown, kernel);
    cv::erode(subject, shrunk, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(255));
    const cv::Mat outline = grown & ~shrunk;
    const int inset = kOutlineBand + 1;
    std::size_t total = 0;
    std::size_t unclear = 0;
    for (int y = inset; y < subject.rows - inset; ++y) {
        const auto* band = outline.ptr<std::uint8_t>(y);
        const float* values = distance.ptr<float>(y);
        for (int x = inset; x < subject.cols - inset; ++x) {
            if (band[x]) {
                ++total;
                unclear += values[x] > backgroundContrast && values[x] <= subjectContrast;
            }
        }
    }
    return total == 0 ? 0.0 : static_cast<double>(unclear) / static_cast<double>(total);
}

// Local detail: the mean absolute Laplacian of lightness over a small window. Defocus removes it.
cv::Mat focusMap(const cv::Mat& lab) {
    cv::Mat lightness;
    cv::extractChannel(lab, lightness, 0);
    cv::Mat laplacian;
    cv::Laplacian(lightness, laplacian, CV_32F, 3);
    laplacian = cv::abs(laplacian);
    cv::Mat focus;
    cv::blur(laplacian, focus, cv::Size(kFocusWindow, kFocusWindow));
    return focus;
}

// A percentile of `values` (CV_32F) where `where` is set, or over all pixels when `where` is empty.
double percentileOf(const cv::Mat& values, const cv::Mat& where, double share) {
    std::vector<float> picked;
    for (int y = 0; y < values.rows; ++y) {
        const float* row = values.ptr<float>(y);
        const std::uint8_t* flags = where.empty() ? nullptr : where.ptr<std::uint8_t>(y);
        for (int x = 0; x < values.cols; ++x) {
            if (flags == nullptr || flags[x]) {
                picked.push_back(row[x]);
            }
        }
    }
    if (picked.empty()) {
        return 0;
    }
    const auto index = static_cast<std::ptrdiff_t>(share * static_cast<double>(picked.size() - 1));
    std::nth_element(picked.begin(), picked.begin() + index, picked.end());
    return picked[static_cast<size_t>(index)];
}

} // namespace

ForegroundMask ClassicalForegroundDetector::detect(const RGBAImage& image,
                                                   const std::stop_token& stop) const {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
        throw QuilloryError::renderPipelineFailed("foreground-request: empty image");
    }
    const double scale = std::min(1.0, kWorkingEdge / std::max(image.width, image.height));
    const int width = std::max(1, static_cast<int>(std::lround(image.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(image.height * scale)));
    if (width < kMinWorkingSide || height < kMinWorkingSide) {
        noSubject();
    }
    try {
        const cv::Mat full(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.rgba.data()));
        cv::Mat rgba;
        cv::resize(full, rgba, cv::Size(width, height), 0, 0, cv::INTER_AREA);
        cv::Mat bgr;
        cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
        cv::Mat alpha;
        cv::extractChannel(rgba, alpha, 3);
        const cv::Mat transparent = alpha < kTransparentAlpha;

        cv::Mat lab;
        bgr.convertTo(lab, CV_32F, 1.0 / 255.0);
        cv::cvtColor(lab, lab, cv::COLOR_BGR2Lab);

        const int band =
            std::max(kMinBorderPixels, static_cast<int>(std::lround(std::min(width, height) * kBorderShare)));
        const BorderBackgroundModel model = BorderBackgroundModel::learn(lab, transparent, band, stop);
        checkCancellation(stop);

        cv::Mat mask(height, width, CV_8U, cv::Scalar(cv::GC_PR_BGD));
        const bool modelled = cv::countNonZero(model.background) > 0;
        double backgroundContrast = kMinBackgroundContrast;
        double subjectContrast = kMinSubjectContrast;
        cv::Mat focus;
        double ringFocus = 0;
        bool defocused = false;
        if (modelled && model.spread > kBusyBorderSpread) {
            // A varied border without fine detail is a defocused scene behind a subject in focus: there,
            // sharpness tells the subject better than colour does.
            focus = focusMap(lab);
            ringFocus = percentileOf(focus, model.background, kFocusPercentile);
            defocused = percentileOf(focus, cv::Mat(), kFocusPeakPercentile) > kDefocusedContrast * ringFocus;
        }
        if (modelled) {
            subjectContrast = std::max(kMinSubjectContrast, kSubjectOverBorderSpread * model.spread);
            backgroundContrast = std::max(kMinBackgroundContrast, model.spread);
            cv::Mat seeds = model.distance > subjectContrast;
            if (defocused) {
                cv::Mat sharp = focus > kSharpOverRing * ringFocus;
                cv::dilate(sharp, sharp, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(9, 9)));
                seeds = ((model.distance > kMinBackgroundContrast) & sharp) | (seeds & model.crossing);
            } else if (model.spread > kBusyBorderSpread) {
                cv::Mat salient;
                cv::threshold(saliencyMap(bgr), salient, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
                seeds &= salient | model.crossing;
            }
            mask.setTo(cv::GC_PR_FGD, seeds);
            // In a defocused scene the subject may share the background's colours; only its sharpness tells.
            mask.setTo(cv::GC_PR_BGD,
                       model.distance <= (defocused ? kMinBackgroundContrast : backgroundContrast));
            // A subject in focus may cross the frame where its colours pass for the background's: the ring is
            // forced to background only where it is not sharp.
            mask.setTo(cv::GC_BGD, defocused ? model.background & (focus <= kSharpOverRing * ringFocus)
                                             : model.background);
        } else {
            // Only transparency around the picture: whatever is opaque is the candidate subject.
            mask.setTo(cv::GC_PR_FGD, ~transparent);
        }
        mask.setTo(cv::GC_BGD, transparent);

        const double area = static_cast<double>(width) * height;
        const int seedCount = cv::countNonZero(mask == cv::GC_PR_FGD);
        if (seedCount < kMinInstanceShare * area) {
            noSubject();
        }
        checkCancellation(stop);
        cv::Mat backgroundModel;
        cv::Mat foregroundModel;
        cv::grabCut(bgr, mask, cv::Rect(), backgroundModel, foregroundModel, kGrabCutIterations,
                    cv::GC_INIT_WITH_MASK);
        checkCancellation(stop);

        cv::Mat subject = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
        if (modelled) {
            fillEnclosedHoles(subject, model.distance, backgroundContrast);
            subject.setTo(0, transparent);
        }
        cv::Mat labels;
        cv::Mat stats;
        cv::Mat centroids;
        const int components = cv::connectedComponentsWithStats(subject, labels, stats, centroids, 8, CV_32S);
        std::vector<std::uint8_t> keep(static_cast<size_t>(components), 0);
        int instances = 0;
        double covered = 0;
        for (int label = 1; label < components; ++label) {
            const int pixels = stats.at<int>(label, cv::CC_STAT_AREA);
            if (pixels >= kMinInstanceShare * area) {
                keep[static_cast<size_t>(label)] = 1;
                ++instances;
                covered += pixels;
            }
        }
        if (instances == 0 || covered > kMaxSubjectShare * area) {
            noSubject();
        }
        cv::Mat kept(height, width, CV_8U);
        cv::Mat binary(height, width, CV_32F);
        for (int y = 0; y < height; ++y) {
            const int* row = labels.ptr<int>(y);
            auto* flags = kept.ptr<std::uint8_t>(y);
            auto* out = binary.ptr<float>(y);
            for (int x = 0; x < width; ++x) {
                const bool on = keep[static_cast<size_t>(row[x])] != 0;
                flags[x] = on ? 255 : 0;
                out[x] = on ? 1.0f : 0.0f;
            }
        }
        if (defocused ? percentileOf(focus, kept, kFocusPercentile) < kSharpOverRing * ringFocus
                      : modelled && unclearOutlineShare(kept, model.distance, backgroundContrast,
                                                        subjectContrast) > kMaxUnclearOutlineShare) {
            noSubject();
        }
        cv::Mat soft = guidedFilter(bgr, binary, kGuidedRadius, kGuidedEpsilon);
        cv::min(cv::max(soft, 0.0), 1.0, soft);

        ForegroundMask result;
        result.width = width;
        result.height = height;
        result.instanceCount = instances;
        result.coverage.assign(soft.begin<float>(), soft.end<float>());
        return result;
    } catch (const cv::Exception& error) {
        throw QuilloryError::renderPipelineFailed(std::string("foreground-request: ") + error.what());
    }
}

} // namespace quillory

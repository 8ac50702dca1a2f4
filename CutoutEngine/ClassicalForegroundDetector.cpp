// SPDX-License-Identifier: GPL-3.0-or-later
// Colour distances are CIE76 ΔE in Lab, so thresholds read the same for dark and light backgrounds. The
// background model is the better of two views of the border: a quadratic colour surface (flat colours,
// gradients, vignettes) and a handful of colour clusters (textures, patterns, several flat tones).
#include "ClassicalForegroundDetector.h"

#include "Cancellation.h"
#include "QuilloryError.h"
#include "SegmentationTuning.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>
#include <opencv2/ximgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quillory {
namespace {

using namespace SegmentationTuning;

constexpr int kSurfaceTerms = 6; // 1, u, v, u², uv, v²
constexpr double kHalf = 0.5;

void surfaceTerms(double u, double v, float* terms) {
    terms[0] = 1.0f;
    terms[1] = static_cast<float>(u);
    terms[2] = static_cast<float>(v);
    terms[3] = static_cast<float>(u * u);
    terms[4] = static_cast<float>(u * v);
    terms[5] = static_cast<float>(v * v);
}

double percentile(std::vector<float> values, double share) {
    if (values.empty()) {
        return 0;
    }
    const auto index = static_cast<size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

// ΔE of every pixel to the background model learnt from the pixels where `border` is set.
cv::Mat backgroundDistance(const cv::Mat& lab, const cv::Mat& border) {
    const int width = lab.cols;
    const int height = lab.rows;
    std::vector<cv::Point> points;
    cv::findNonZero(border, points);
    const int count = static_cast<int>(points.size());

    cv::Mat design(count, kSurfaceTerms, CV_32F);
    cv::Mat samples(count, 3, CV_32F);
    for (int i = 0; i < count; ++i) {
        const cv::Point p = points[static_cast<size_t>(i)];
        surfaceTerms(static_cast<double>(p.x) / width, static_cast<double>(p.y) / height, design.ptr<float>(i));
        const auto& colour = lab.at<cv::Vec3f>(p);
        samples.at<float>(i, 0) = colour[0];
        samples.at<float>(i, 1) = colour[1];
        samples.at<float>(i, 2) = colour[2];
    }
    cv::Mat surface;
    cv::solve(design, samples, surface, cv::DECOMP_SVD);

    const int clusters = std::min(kBorderClusters, count);
    cv::Mat labels;
    cv::Mat centres;
    cv::kmeans(samples, clusters, labels,
               cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, kClusterIterations, kHalf),
               kClusterAttempts, cv::KMEANS_PP_CENTERS, centres);

    cv::Mat distance(height, width, CV_32F);
    float terms[kSurfaceTerms];
    for (int y = 0; y < height; ++y) {
        const auto* row = lab.ptr<cv::Vec3f>(y);
        auto* out = distance.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            surfaceTerms(static_cast<double>(x) / width, static_cast<double>(y) / height, terms);
            float best = 0;
            for (int c = 0; c < 3; ++c) {
                float predicted = 0;
                for (int t = 0; t < kSurfaceTerms; ++t) {
                    predicted += terms[t] * surface.at<float>(t, c);
                }
                const float delta = row[x][c] - predicted;
                best += delta * delta;
            }
            for (int k = 0; k < centres.rows; ++k) {
                const float* centre = centres.ptr<float>(k);
                const float dl = row[x][0] - centre[0];
                const float da = row[x][1] - centre[1];
                const float db = row[x][2] - centre[2];
                best = std::min(best, dl * dl + da * da + db * db);
            }
            out[x] = std::sqrt(best);
        }
    }
    return distance;
}

cv::Mat saliencyMap(const cv::Mat& bgr) {
    cv::Ptr<cv::saliency::StaticSaliencyFineGrained> detector = cv::saliency::StaticSaliencyFineGrained::create();
    cv::Mat map;
    if (!detector->computeSaliency(bgr, map) || map.empty()) {
        throw QuilloryError::renderPipelineFailed("foreground-request: saliency");
    }
    cv::Mat bytes;
    if (map.depth() == CV_8U) {
        bytes = map;
    } else {
        cv::normalize(map, bytes, 0, 255, cv::NORM_MINMAX, CV_8U);
    }
    return bytes;
}

[[noreturn]] void noSubject() { throw QuilloryError::noForegroundSubjectDetected(); }

} // namespace

ForegroundMask ClassicalForegroundDetector::detect(const DecodedImage& image, const std::stop_token& stop) const {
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

        const int band = std::max(kMinBorderPixels, static_cast<int>(std::lround(std::min(width, height) * kBorderShare)));
        cv::Mat border = cv::Mat::ones(height, width, CV_8U);
        border(cv::Rect(band, band, std::max(0, width - 2 * band), std::max(0, height - 2 * band))).setTo(0);
        cv::Mat opaqueBorder = border & ~transparent;

        cv::Mat mask(height, width, CV_8U, cv::Scalar(cv::GC_PR_BGD));
        if (cv::countNonZero(opaqueBorder) > 0) {
            const cv::Mat distance = backgroundDistance(lab, opaqueBorder);
            checkCancellation(stop);
            std::vector<float> ring;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    if (opaqueBorder.at<std::uint8_t>(y, x)) {
                        ring.push_back(distance.at<float>(y, x));
                    }
                }
            }
            const double spread = percentile(std::move(ring), kBorderSpreadPercentile);
            const double subjectContrast = std::max(kMinSubjectContrast, kSubjectOverBorderSpread * spread);
            const double backgroundContrast = std::max(kMinBackgroundContrast, spread);
            cv::Mat seeds = distance > subjectContrast;
            if (spread > kBusyBorderSpread) {
                const cv::Mat saliency = saliencyMap(bgr);
                cv::Mat salient;
                cv::threshold(saliency, salient, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
                seeds &= salient;
            }
            mask.setTo(cv::GC_PR_FGD, seeds);
            mask.setTo(cv::GC_PR_BGD, distance <= backgroundContrast);
        } else {
            // Only transparency around the picture: whatever is opaque is the candidate subject.
            mask.setTo(cv::GC_PR_FGD, ~transparent);
        }
        mask.setTo(cv::GC_BGD, border);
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
        cv::Mat binary(height, width, CV_32F);
        for (int y = 0; y < height; ++y) {
            const int* row = labels.ptr<int>(y);
            auto* out = binary.ptr<float>(y);
            for (int x = 0; x < width; ++x) {
                out[x] = keep[static_cast<size_t>(row[x])] ? 1.0f : 0.0f;
            }
        }
        cv::Mat soft;
        cv::ximgproc::guidedFilter(bgr, binary, soft, kGuidedRadius, kGuidedEpsilon);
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

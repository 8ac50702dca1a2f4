// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces the classical detector is built from, each against a plain reference on small generated
// pictures.
#include "BorderBackgroundModel.h"
#include "GuidedFilter.h"
#include "SaliencyMap.h"
#include "SceneFixtures.h"
#include "SubjectCoverage.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <array>

namespace quillory {
namespace {

// The guided filter written out window by window: a least-squares fit of the source as a linear function of
// the guide's colour in every clipped window, then every pixel averages the fits of the windows that hold it.
cv::Mat referenceGuidedFilter(const cv::Mat& guide, const cv::Mat& source, int radius, double epsilon) {
    const int width = source.cols;
    const int height = source.rows;
    std::vector<cv::Matx41d> fits(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            cv::Matx33d covariance = cv::Matx33d::zeros();
            cv::Vec3d meanI(0, 0, 0);
            cv::Vec3d meanIP(0, 0, 0);
            double meanP = 0;
            int count = 0;
            for (int yy = std::max(0, y - radius); yy <= std::min(height - 1, y + radius); ++yy) {
                for (int xx = std::max(0, x - radius); xx <= std::min(width - 1, x + radius); ++xx) {
                    const cv::Vec3b colour = guide.at<cv::Vec3b>(yy, xx);
                    const cv::Vec3d i(colour[0], colour[1], colour[2]);
                    const double p = source.at<float>(yy, xx);
                    meanI += i;
                    meanP += p;
                    meanIP += i * p;
                    covariance += i * i.t();
                    ++count;
                }
            }
            meanI /= count;
            meanP /= count;
            meanIP /= count;
            covariance = covariance * (1.0 / count) - meanI * meanI.t() + cv::Matx33d::eye() * epsilon;
            const cv::Vec3d a = covariance.inv() * (meanIP - meanI * meanP);
            fits[static_cast<size_t>(y) * width + x] = cv::Matx41d(a[0], a[1], a[2], meanP - a.dot(meanI));
        }
    }
    cv::Mat out(source.size(), CV_32F);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            cv::Matx41d mean = cv::Matx41d::zeros();
            int count = 0;
            for (int yy = std::max(0, y - radius); yy <= std::min(height - 1, y + radius); ++yy) {
                for (int xx = std::max(0, x - radius); xx <= std::min(width - 1, x + radius); ++xx) {
                    mean += fits[static_cast<size_t>(yy) * width + xx];
                    ++count;
                }
            }
            mean *= 1.0 / count;
            const cv::Vec3b colour = guide.at<cv::Vec3b>(y, x);
            out.at<float>(y, x) =
                static_cast<float>(mean(0) * colour[0] + mean(1) * colour[1] + mean(2) * colour[2] + mean(3));
        }
    }
    return out;
}

TEST(GuidedFilter, MatchesTheWindowByWindowReference) {
    // A noisy two-tone guide with a disc, and a hard mask that is slightly off the disc's edge.
    cv::Mat guide(23, 31, CV_8UC3);
    cv::Mat mask(guide.size(), CV_32F);
    for (int y = 0; y < guide.rows; ++y) {
        for (int x = 0; x < guide.cols; ++x) {
            const bool disc = (x - 15) * (x - 15) + (y - 11) * (y - 11) < 64;
            const double grain =
                scenes::hashNoise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 1);
            guide.at<cv::Vec3b>(y, x) = disc ? cv::Vec3b(40, static_cast<uchar>(60 + 40 * grain), 200)
                                             : cv::Vec3b(static_cast<uchar>(210 + 30 * grain), 220, 190);
            mask.at<float>(y, x) = (x - 16) * (x - 16) + (y - 11) * (y - 11) < 60 ? 1.0f : 0.0f;
        }
    }
    for (const auto& [radius, epsilon] : {std::pair{1, 10.0}, std::pair{2, 104.04}, std::pair{4, 2000.0}}) {
        const cv::Mat fast = guidedFilter(guide, mask, radius, epsilon);
        const cv::Mat slow = referenceGuidedFilter(guide, mask, radius, epsilon);
        ASSERT_EQ(fast.size(), mask.size());
        EXPECT_LT(cv::norm(fast, slow, cv::NORM_INF), 1e-3) << "radius " << radius;
    }
    // A flat guide leaves nothing to follow: the output is the window mean of the source.
    const cv::Mat flat(guide.size(), CV_8UC3, cv::Scalar(128, 128, 128));
    cv::Mat boxMean;
    cv::boxFilter(mask, boxMean, CV_32F, cv::Size(5, 5), cv::Point(-1, -1), true, cv::BORDER_CONSTANT);
    const cv::Mat smoothed = guidedFilter(flat, mask, 2, 104.04);
    EXPECT_NEAR(smoothed.at<float>(11, 15), boxMean.at<float>(11, 15), 1e-4);
}

// The subject model's answer on dark clothing cut by the bottom edge: the garment a little above half, a fold
// in it a little under, the inside of a buckle (a real hole) near nothing, and a notch of middling confidence
// that opens onto the frame's edge.
TEST(SubjectCoverage, FirmsMiddlingConfidenceAndFillsOnlyEnclosedUncertainGaps) {
    cv::Mat mask(48, 64, CV_32F, cv::Scalar(0.02));
    mask(cv::Rect(8, 8, 48, 40)).setTo(0.58);  // the garment, reaching the bottom edge
    mask(cv::Rect(14, 14, 8, 8)).setTo(0.42);  // a fold
    mask(cv::Rect(30, 14, 8, 8)).setTo(0.03);  // a buckle's hole
    mask(cv::Rect(44, 30, 6, 18)).setTo(0.45); // a notch open to the bottom edge
    mask(cv::Rect(24, 24, 8, 8)).setTo(1.0);   // a confident part
    mask.at<float>(8, 40) = 0.5f;              // on the outline
    firmSubjectCoverage(mask);
    struct Case {
        const char* what;
        cv::Point at;
        float coverage;
    };
    for (const Case& c : {Case{"garment", {10, 40}, 0.9f}, Case{"fold", {17, 17}, 1.0f},
                          Case{"buckle's hole", {33, 17}, 0.0f}, Case{"open notch", {46, 40}, 0.25f},
                          Case{"confident part", {27, 27}, 1.0f}, Case{"outline", {40, 8}, 0.5f},
                          Case{"background", {2, 2}, 0.0f}}) {
        EXPECT_NEAR(mask.at<float>(c.at), c.coverage, 1e-4) << c.what;
    }
}

TEST(SaliencyMap, MarksWhatStandsOutAndNothingOnAFlatPicture) {
    cv::Mat picture(120, 160, CV_8UC3, cv::Scalar(200, 205, 210));
    EXPECT_EQ(cv::countNonZero(saliencyMap(picture)), 0);
    cv::rectangle(picture, cv::Rect(60, 40, 30, 30), cv::Scalar(30, 60, 200), cv::FILLED);
    const cv::Mat map = saliencyMap(picture);
    ASSERT_EQ(map.type(), CV_8UC1);
    EXPECT_GT(map.at<uchar>(55, 75), 150);
    EXPECT_LT(map.at<uchar>(10, 10), 40);
    EXPECT_LT(map.at<uchar>(110, 150), 40);
}

cv::Mat labOf(const scenes::Scene& scene) {
    const cv::Mat rgb(scene.height, scene.width, CV_8UC3, const_cast<std::uint8_t*>(scene.rgb.data()));
    cv::Mat lab;
    rgb.convertTo(lab, CV_32F, 1.0 / 255.0);
    cv::cvtColor(lab, lab, cv::COLOR_RGB2Lab);
    return lab;
}

TEST(BorderBackgroundModel, LeavesOutTheStretchesWhereASubjectCrossesTheFrame) {
    struct Case {
        scenes::Kind kind;
        bool crosses;
    };
    for (const Case& c : {Case{scenes::Kind::cutByBottom, true}, Case{scenes::Kind::cutByCorner, true},
                          Case{scenes::Kind::flat, false}, Case{scenes::Kind::textured, false},
                          Case{scenes::Kind::gradient, false}}) {
        const scenes::Scene scene = scenes::makeScene(c.kind, 320, 240);
        const cv::Mat lab = labOf(scene);
        const int band = 5;
        const BorderBackgroundModel model =
            BorderBackgroundModel::learn(lab, cv::Mat::zeros(lab.size(), CV_8U), band, {});
        int subjectOnRing = 0;
        int subjectTrained = 0;
        int crossingOnBackground = 0;
        int backgroundOnRing = 0;
        int backgroundTrained = 0;
        for (int y = 0; y < scene.height; ++y) {
            for (int x = 0; x < scene.width; ++x) {
                const bool ring = x < band || y < band || x >= scene.width - band || y >= scene.height - band;
                if (!ring) {
                    continue;
                }
                const bool truth = scene.truth[static_cast<size_t>(y) * scene.width + x] != 0;
                const bool trained = model.background.at<uchar>(y, x) != 0;
                subjectOnRing += truth;
                subjectTrained += truth && trained;
                backgroundOnRing += !truth;
                backgroundTrained += !truth && trained;
                crossingOnBackground += !truth && model.crossing.at<uchar>(y, x) != 0;
            }
        }
        EXPECT_EQ(subjectOnRing > 0, c.crosses) << scene.name;
        EXPECT_EQ(subjectTrained, 0) << scene.name;
        EXPECT_EQ(crossingOnBackground, 0) << scene.name;
        // Background next to a crossing's edges may be left out; the rest of the ring is learnt.
        EXPECT_GT(backgroundTrained, 0.95 * backgroundOnRing) << scene.name;
        if (c.crosses) {
            // Where it meets the frame, the subject stands well clear of the model.
            EXPECT_GT(model.distance.at<float>(scene.height - 2, scene.width / 2), 14.0f) << scene.name;
        }
    }
}

} // namespace
} // namespace quillory

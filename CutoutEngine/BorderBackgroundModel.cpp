// SPDX-License-Identifier: GPL-3.0-or-later
// The ring is read as one closed path around the picture (top, right, bottom, left), each step the mean
// colour across the ring's width. A subject crossing the frame enters and leaves that path with a sharp step
// in colour, while a backdrop, a gradient or a defocused scene changes smoothly; the steps cut the path into
// stretches. The longest stretch is background; a shorter one is a crossing when its colours are far from
// every colour of the longer background stretches. Too many steps mean a textured border, where steps say
// nothing: then the whole ring is background, as it is when nothing crosses.
#include "BorderBackgroundModel.h"

#include "Cancellation.h"
#include "SegmentationTuning.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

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

float deltaE(const cv::Vec3f& a, const cv::Vec3f& b) {
    const cv::Vec3f d = a - b;
    return std::sqrt(d.dot(d));
}

// One step of the path around the picture: the ring pixels across the band at that place.
struct PathStep {
    cv::Rect across;
    cv::Vec3f colour;
    bool usable = true; // no excluded pixel across the band
};

std::vector<PathStep> ringPath(const cv::Mat& lab, const cv::Mat& excluded, int band) {
    const int width = lab.cols;
    const int height = lab.rows;
    std::vector<PathStep> path;
    path.reserve(static_cast<size_t>(2 * (width + height)));
    const auto add = [&](cv::Rect across) {
        PathStep step;
        step.across = across;
        const cv::Scalar mean = cv::mean(lab(across));
        step.colour =
            cv::Vec3f(static_cast<float>(mean[0]), static_cast<float>(mean[1]), static_cast<float>(mean[2]));
        step.usable = cv::countNonZero(excluded(across)) == 0;
        path.push_back(step);
    };
    for (int x = 0; x < width; ++x) {
        add(cv::Rect(x, 0, 1, band));
    }
    for (int y = 1; y < height; ++y) {
        add(cv::Rect(width - band, y, band, 1));
    }
    for (int x = width - 2; x >= 0; --x) {
        add(cv::Rect(x, height - band, 1, band));
    }
    for (int y = height - 2; y >= 1; --y) {
        add(cv::Rect(0, y, band, 1));
    }
    return path;
}

double percentile(std::vector<float> values, double share) {
    if (values.empty()) {
        return 0;
    }
    const auto index = static_cast<size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

// Marks the path steps where a subject crosses the frame (1), next to a crossing's edge (2, neither trained
// on nor forced), or background (0).
std::vector<std::uint8_t> crossings(const std::vector<PathStep>& path) {
    const int count = static_cast<int>(path.size());
    std::vector<std::uint8_t> role(static_cast<size_t>(count), 0);
    if (count < 4 * kStepWindow ||
        std::any_of(path.begin(), path.end(), [](const PathStep& step) { return !step.usable; })) {
        return role;
    }
    const auto at = [&](int index) -> const cv::Vec3f& {
        return path[static_cast<size_t>(((index % count) + count) % count)].colour;
    };
    std::vector<float> score(static_cast<size_t>(count));
    for (int t = 0; t < count; ++t) {
        cv::Vec3f before(0, 0, 0);
        cv::Vec3f after(0, 0, 0);
        for (int k = 1; k <= kStepWindow; ++k) {
            before += at(t - k);
            after += at(t + k);
        }
        score[static_cast<size_t>(t)] = deltaE(before, after) / kStepWindow;
    }
    const double threshold = std::max(kMinSubjectContrast, kStepOverTypicalChange * percentile(score, kHalf));
    std::vector<int> steps;
    for (int t = 0; t < count; ++t) {
        const float value = score[static_cast<size_t>(t)];
        if (value <= threshold) {
            continue;
        }
        bool peak = true;
        for (int k = -kStepWindow; k <= kStepWindow && peak; ++k) {
            const float other = score[static_cast<size_t>(((t + k) % count + count) % count)];
            peak = k == 0 || other < value || (other == value && k > 0);
        }
        if (peak) {
            steps.push_back(t);
        }
    }
    if (steps.size() < 2) {
        return role;
    }

    struct Stretch {
        int first; // path index just after the step that opens it
        int length;
        bool crossing = false;
    };
    std::vector<Stretch> stretches;
    for (size_t i = 0; i < steps.size(); ++i) {
        const int start = steps[i];
        const int end = steps[(i + 1) % steps.size()] + (i + 1 == steps.size() ? count : 0);
        stretches.push_back({start + 1, end - start - 1});
    }
    std::vector<size_t> order(stretches.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return stretches[a].length > stretches[b].length; });
    std::vector<cv::Vec3f> backgroundColours;
    const auto addColours = [&](const Stretch& stretch) {
        for (int k = 0; k < stretch.length; ++k) {
            backgroundColours.push_back(at(stretch.first + k));
        }
    };
    addColours(stretches[order.front()]);
    for (size_t rank = 1; rank < order.size(); ++rank) {
        Stretch& stretch = stretches[order[rank]];
        if (stretch.length <= 0) {
            continue;
        }
        // The median distance of its colours to the nearest background colour seen so far.
        std::vector<float> nearest;
        for (int k = 0; k < stretch.length; ++k) {
            const cv::Vec3f& colour = at(stretch.first + k);
            float best = std::numeric_limits<float>::max();
            for (const cv::Vec3f& other : backgroundColours) {
                best = std::min(best, deltaE(colour, other));
            }
            nearest.push_back(best);
        }
        stretch.crossing = percentile(std::move(nearest), kHalf) > kMinSubjectContrast;
        if (!stretch.crossing) {
            addColours(stretch);
        }
    }

    // A subject's own parts make steps too: crossing stretches separated by little background are one
    // crossing. Start the walk just after a background stretch so that no run is split by the path's wrap.
    struct Run {
        int first;
        int length;
    };
    std::vector<Run> runs;
    const size_t anchor = static_cast<size_t>(
        std::find_if(stretches.begin(), stretches.end(), [](const Stretch& s) { return !s.crossing; }) -
        stretches.begin());
    if (anchor == stretches.size()) {
        return role; // all of it differs from the longest stretch: no background to speak of
    }
    int gap = 0;
    const int maxGap = static_cast<int>(kMaxCrossingGapShare * count);
    for (size_t i = 1; i <= stretches.size(); ++i) {
        const Stretch& stretch = stretches[(anchor + i) % stretches.size()];
        const int first = stretch.first < stretches[anchor].first ? stretch.first + count : stretch.first;
        if (!stretch.crossing) {
            gap += stretch.length + 1;
            continue;
        }
        if (!runs.empty() && gap <= maxGap) {
            runs.back().length = first + stretch.length - runs.back().first;
        } else {
            runs.push_back({first, stretch.length});
        }
        gap = 1;
    }
    int crossed = 0;
    std::erase_if(runs, [&](const Run& run) { return run.length > kMaxCrossingShare * count; });
    for (const Run& run : runs) {
        crossed += run.length;
    }
    // Many separate crossings, or crossings all around, mean a textured or busy border, not subjects.
    if (runs.empty() || runs.size() > static_cast<size_t>(kMaxCrossings) ||
        crossed > kMaxCrossingsShare * count) {
        return role;
    }
    const auto mark = [&](int index, std::uint8_t value) {
        auto& slot = role[static_cast<size_t>(((index % count) + count) % count)];
        slot = std::max(slot, value);
    };
    for (const Run& run : runs) {
        for (int k = -kStepWindow - 1; k <= run.length + kStepWindow; ++k) {
            mark(run.first + k, 2);
        }
    }
    for (const Stretch& stretch : stretches) {
        if (stretch.crossing) {
            for (int k = 0; k < stretch.length; ++k) {
                const int index = (stretch.first + k) % count;
                if (role[static_cast<size_t>(index)] == 2) {
                    role[static_cast<size_t>(index)] = 1;
                }
            }
        }
    }
    return role;
}

// ΔE of every pixel to the background model learnt from the pixels where `training` is set.
cv::Mat backgroundDistance(const cv::Mat& lab, const cv::Mat& training) {
    const int width = lab.cols;
    const int height = lab.rows;
    std::vector<cv::Point> points;
    cv::findNonZero(training, points);
    const int count = static_cast<int>(points.size());

    cv::Mat design(count, kSurfaceTerms, CV_32F);
    cv::Mat samples(count, 3, CV_32F);
    for (int i = 0; i < count; ++i) {
        const cv::Point p = points[static_cast<size_t>(i)];
        surfaceTerms(static_cast<double>(p.x) / width, static_cast<double>(p.y) / height,
                     design.ptr<float>(i));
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
    cv::setRNGSeed(0x5eed); // the same picture gives the same clusters, run after run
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

} // namespace

BorderBackgroundModel BorderBackgroundModel::learn(const cv::Mat& lab, const cv::Mat& excluded, int band,
                                                   const std::stop_token& stop) {
    CV_Assert(lab.type() == CV_32FC3 && excluded.type() == CV_8U && lab.size() == excluded.size());
    const int width = lab.cols;
    const int height = lab.rows;
    band = std::clamp(band, 1, std::max(1, std::min(width, height) / 2));
    BorderBackgroundModel model;
    model.background = cv::Mat::zeros(lab.size(), CV_8U);
    model.crossing = cv::Mat::zeros(lab.size(), CV_8U);

    const std::vector<PathStep> path = ringPath(lab, excluded, band);
    const std::vector<std::uint8_t> role = crossings(path);
    for (size_t i = 0; i < path.size(); ++i) {
        if (role[i] == 0) {
            model.background(path[i].across).setTo(255);
        }
    }
    // Corners belong to two sides; a crossing on either side wins over background.
    for (size_t i = 0; i < path.size(); ++i) {
        if (role[i] != 0) {
            model.background(path[i].across).setTo(0);
            if (role[i] == 1) {
                model.crossing(path[i].across).setTo(255);
            }
        }
    }
    model.background.setTo(0, excluded);
    checkCancellation(stop);
    if (cv::countNonZero(model.background) == 0) {
        model.distance = cv::Mat::zeros(lab.size(), CV_32F);
        return model;
    }
    model.distance = backgroundDistance(lab, model.background);
    std::vector<float> ring;
    for (int y = 0; y < height; ++y) {
        const auto* flags = model.background.ptr<std::uint8_t>(y);
        const auto* values = model.distance.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            if (flags[x]) {
                ring.push_back(values[x]);
            }
        }
    }
    model.spread = percentile(std::move(ring), kBorderSpreadPercentile);
    return model;
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The subject model sees the whole picture squeezed into its square input (as it was trained), in RGB scaled
// as (v - 128) / 256, and answers with a confidence in 0...1 of the same square, firmed into a coverage
// (SubjectCoverage.h) once the subjects are counted. Pictures with transparency are seen over a plain
// backdrop that contrasts with their opaque pixels, and their alpha is applied to the answer. The refinement
// is a guided filter whose coefficients are computed on a copy of at most kGuideEdge pixels and applied to
// the full-size picture row by row where the rows are used, so its memory does not grow with the picture.
#include "LearnedForegroundDetector.h"

#include "Cancellation.h"
#include "CutoutStageTimes.h"
#include "GuidedFilter.h"
#include "QuilloryError.h"
#include "SubjectCoverage.h"

#include <dlfcn.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

namespace quillory {
namespace {

// The network's fixed input edge: the converted subject model's sizes are set for it at build time. Larger
// inputs make dark subjects half transparent and cost twice the time; smaller ones lose dark parts.
constexpr int kInputEdge = 768;
constexpr double kInputScale = 1.0 / 256;
constexpr double kInputMean = 128;
constexpr const char* kOutputName = "output";
// A subject is a connected part of the subject model's mask above half coverage that holds at least this
// share of the picture; smaller confident parts are details and specks, not subjects of their own. Scenes
// without a subject (plain walls, noise, textures, a landscape) stay far below half everywhere.
constexpr float kConfident = 0.5f;
constexpr double kMinInstanceShare = 0.002;
// Guided-filter refinement: radius kGuideRadiusAtInput pixels at the network's scale (so about 4 x long side
// / 768 at the picture's), regularisation 0.01 on a 0...1 guide (here in 8-bit units, squared). A much
// smaller epsilon copies texture into the mask and makes edges worse.
constexpr double kGuideRadiusAtInput = 4;
constexpr double kGuideEpsilon = 0.01 * 255 * 255;
// The long side of the copy the filter's coefficients are computed on: the network's own, as its mask holds
// no finer detail (a larger copy changes no mask measurably and costs three times the memory).
constexpr int kGuideEdge = kInputEdge;
// Memory of one run beyond the subject model's weights: the network's working buffers at 768 x 768
// (bench/cutout measures about 350 MB; they stay allocated between runs, so counting them for every run errs
// on the safe side), the filter's planes at kGuideEdge (about 40 MB), and per picture pixel the full-size mask
// (made whole only for a picture larger than the output, or by detect()).
constexpr std::int64_t kNetworkRunBytes = std::int64_t{420} << 20;
constexpr std::int64_t kMaskBytesPerPixel = 4;
// How often a run waiting for the subject model looks whether it was cancelled.
constexpr std::chrono::milliseconds kCancelPoll{50};

using Clock = std::chrono::steady_clock;

// Where this code lives: a module in an installation, or the program it is linked into.
std::filesystem::path codeFile() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&codeFile), &info) != 0 && info.dli_fname != nullptr) {
        std::error_code error;
        const auto resolved = std::filesystem::canonical(info.dli_fname, error);
        if (!error) {
            return resolved;
        }
    }
    return {};
}

} // namespace

// One subject model per model file per process, read on first use and kept; runs take turns on it.
class SubjectModel {
public:
    explicit SubjectModel(std::filesystem::path file) : file_(std::move(file)) {}

    static std::shared_ptr<SubjectModel> shared(const std::filesystem::path& file) {
        static std::mutex mutex;
        static std::map<std::filesystem::path, std::shared_ptr<SubjectModel>> models;
        std::lock_guard lock(mutex);
        auto& model = models[file];
        if (!model) {
            model = std::make_shared<SubjectModel>(file);
        }
        return model;
    }

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }
    [[nodiscard]] bool isLoaded() const { return loaded_; }

    void load(const std::stop_token& stop) {
        const auto lock = turn(stop);
        loadLocked();
    }

    // blob: 1 x 3 x kInputEdge x kInputEdge. Returns kInputEdge x kInputEdge CV_32F coverage.
    cv::Mat run(const cv::Mat& blob, const std::stop_token& stop) {
        auto start = CutoutStages::Clock::now();
        const auto lock = turn(stop);
        loadLocked();
        CutoutStages::record(&CutoutStageTimes::modelLoad, start);
        checkCancellation(stop);
        try {
            start = CutoutStages::Clock::now();
            net_->setInput(blob);
            const cv::Mat out = net_->forward(kOutputName);
            CutoutStages::record(&CutoutStageTimes::network, start);
            if (out.dims != 4 || out.size[2] != kInputEdge || out.size[3] != kInputEdge) {
                throw QuilloryError::renderPipelineFailed("foreground-request: unexpected network output");
            }
            return cv::Mat(kInputEdge, kInputEdge, CV_32F, const_cast<float*>(out.ptr<float>())).clone();
        } catch (const cv::Exception& error) {
            throw QuilloryError::renderPipelineFailed(std::string("foreground-request: ") + error.what());
        }
    }

private:
    // The subject model, once this run's turn has come; a run cancelled while it waits leaves at once.
    std::unique_lock<std::timed_mutex> turn(const std::stop_token& stop) {
        std::unique_lock lock(mutex_, std::defer_lock);
        while (!lock.try_lock_for(kCancelPoll)) {
            checkCancellation(stop);
        }
        return lock;
    }

    // A failed read is not remembered: a model installed later is found by the next run.
    void loadLocked() {
        if (net_) {
            return;
        }
        std::error_code error;
        if (!std::filesystem::is_regular_file(file_, error)) {
            throw QuilloryError::subjectModelMissing(file_.string() + ": not found");
        }
        try {
            cv::dnn::Net net = cv::dnn::readNetFromONNX(file_.string());
            if (net.empty()) {
                throw QuilloryError::subjectModelMissing(file_.string() + ": no network in the file");
            }
            net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
            net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
            // The network's layers are set up for the input's size now (weights packed, buffers allocated),
            // which its first run would do: a model read ahead of a drop leaves that run nothing extra.
            const int inputShape[] = {1, 3, kInputEdge, kInputEdge};
            net.setInput(cv::Mat(4, inputShape, CV_32F, cv::Scalar(0)));
            (void)net.dump();
            net_ = std::move(net);
            loaded_ = true;
        } catch (const cv::Exception& error) {
            throw QuilloryError::subjectModelMissing(file_.string() + ": " + error.what());
        }
    }

    const std::filesystem::path file_;
    std::timed_mutex mutex_;
    std::optional<cv::dnn::Net> net_;
    std::atomic<bool> loaded_{false};
};

namespace {

// The plain backdrop a picture with transparency is seen over: white behind dark subjects, black behind
// light ones. Opaque pictures are not changed by it.
cv::Scalar backdropFor(const cv::Mat& rgba) {
    const cv::Mat alpha = [&] {
        cv::Mat plane;
        cv::extractChannel(rgba, plane, 3);
        return plane;
    }();
    const cv::Scalar mean = cv::mean(rgba, alpha > 127);
    const double lightness = 0.299 * mean[0] + 0.587 * mean[1] + 0.114 * mean[2];
    return lightness < 128 ? cv::Scalar(255, 255, 255) : cv::Scalar(0, 0, 0);
}

// RGBA (straight alpha) over the backdrop, as RGB.
cv::Mat flatten(const cv::Mat& rgba, const cv::Scalar& backdrop) {
    cv::Mat rgb(rgba.size(), CV_8UC3);
    for (int y = 0; y < rgba.rows; ++y) {
        const auto* in = rgba.ptr<std::uint8_t>(y);
        auto* out = rgb.ptr<std::uint8_t>(y);
        for (int x = 0; x < rgba.cols; ++x, in += 4, out += 3) {
            const int a = in[3];
            for (int c = 0; c < 3; ++c) {
                out[c] = static_cast<std::uint8_t>(
                    (in[c] * a + static_cast<int>(backdrop[c]) * (255 - a) + 127) / 255);
            }
        }
    }
    return rgb;
}

cv::Mat shrunk(const cv::Mat& image, cv::Size size) {
    cv::Mat out;
    const bool smaller = size.width < image.cols || size.height < image.rows;
    cv::resize(image, out, size, 0, 0, smaller ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

// Number of confident parts large enough to be subjects.
int countInstances(const cv::Mat& mask) {
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int parts =
        cv::connectedComponentsWithStats(mask > kConfident, labels, stats, centroids, 8, CV_32S);
    const double minimum = kMinInstanceShare * static_cast<double>(mask.total());
    int instances = 0;
    for (int label = 1; label < parts; ++label) {
        instances += stats.at<int>(label, cv::CC_STAT_AREA) >= minimum;
    }
    return instances;
}

// The filter's coefficients (computed at the guide copy's size) upsampled bilinearly and applied to the
// full-size picture, a few rows at a time wherever the rows are needed.
class Refinement {
public:
    Refinement(GuidedFilterCoefficients coefficients, const RGBAImage& image, bool transparent,
               const cv::Scalar& backdrop)
        : coefficients_(std::move(coefficients)), pixels_(image.rgba.data()), width_(image.width),
          height_(image.height),
          transparent_(transparent), back_{static_cast<float>(backdrop[0]), static_cast<float>(backdrop[1]),
                                           static_cast<float>(backdrop[2])} {
        const int smallWidth = coefficients_.b.cols;
        x0_.resize(static_cast<size_t>(width_));
        x1_.resize(static_cast<size_t>(width_));
        wx_.resize(static_cast<size_t>(width_));
        const double scaleX = static_cast<double>(smallWidth) / width_;
        for (int x = 0; x < width_; ++x) {
            const double source = std::clamp((x + 0.5) * scaleX - 0.5, 0.0, smallWidth - 1.0);
            x0_[static_cast<size_t>(x)] = static_cast<int>(source);
            x1_[static_cast<size_t>(x)] = std::min(x0_[static_cast<size_t>(x)] + 1, smallWidth - 1);
            wx_[static_cast<size_t>(x)] = static_cast<float>(source - x0_[static_cast<size_t>(x)]);
        }
    }

    void rows(int first, int count, float* out) const {
        const int smallWidth = coefficients_.b.cols;
        const int smallHeight = coefficients_.b.rows;
        const double scaleY = static_cast<double>(smallHeight) / height_;
        // The four planes' two source rows, interpolated across once per output row.
        std::vector<float> row(static_cast<size_t>(smallWidth) * 4);
        const cv::Mat* planes[4] = {&coefficients_.a[0], &coefficients_.a[1], &coefficients_.a[2],
                                    &coefficients_.b};
        for (int y = first; y < first + count; ++y) {
            const double source = std::clamp((y + 0.5) * scaleY - 0.5, 0.0, smallHeight - 1.0);
            const int y0 = static_cast<int>(source);
            const int y1 = std::min(y0 + 1, smallHeight - 1);
            const auto wy = static_cast<float>(source - y0);
            for (int p = 0; p < 4; ++p) {
                const float* top = planes[p]->ptr<float>(y0);
                const float* bottom = planes[p]->ptr<float>(y1);
                for (int x = 0; x < smallWidth; ++x) {
                    row[static_cast<size_t>(x) * 4 + p] = top[x] + wy * (bottom[x] - top[x]);
                }
            }
            const std::uint8_t* pixel = pixels_ + static_cast<size_t>(y) * width_ * 4;
            float* target = out + static_cast<size_t>(y - first) * width_;
            for (int x = 0; x < width_; ++x, pixel += 4) {
                const float* left = row.data() + static_cast<size_t>(x0_[static_cast<size_t>(x)]) * 4;
                const float* right = row.data() + static_cast<size_t>(x1_[static_cast<size_t>(x)]) * 4;
                const float w = wx_[static_cast<size_t>(x)];
                float guide[3] = {static_cast<float>(pixel[0]), static_cast<float>(pixel[1]),
                                  static_cast<float>(pixel[2])};
                if (transparent_ && pixel[3] != 255) {
                    const float a = pixel[3] / 255.0f;
                    for (int c = 0; c < 3; ++c) {
                        guide[c] = a * guide[c] + (1 - a) * back_[c];
                    }
                }
                float value = left[3] + w * (right[3] - left[3]);
                for (int c = 0; c < 3; ++c) {
                    value += (left[c] + w * (right[c] - left[c])) * guide[c];
                }
                target[x] = std::clamp(value, 0.0f, 1.0f);
            }
        }
    }

private:
    GuidedFilterCoefficients coefficients_;
    const std::uint8_t* pixels_;
    int width_;
    int height_;
    bool transparent_;
    float back_[3];
    std::vector<int> x0_;
    std::vector<int> x1_;
    std::vector<float> wx_;
};

} // namespace

LearnedForegroundDetector::LearnedForegroundDetector() : LearnedForegroundDetector(installedModelFile()) {}

LearnedForegroundDetector::LearnedForegroundDetector(const std::filesystem::path& modelFile)
    : model_(SubjectModel::shared(modelFile)) {}

std::filesystem::path LearnedForegroundDetector::installedModelFile() {
    if (const char* folder = std::getenv(kModelFolderVariable); folder != nullptr && *folder != '\0') {
        return std::filesystem::path(folder) / kModelFileName;
    }
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    for (const std::filesystem::path& base : {codeFile(), error ? std::filesystem::path() : program}) {
        if (base.empty()) {
            continue;
        }
        for (const auto& root :
             {base.parent_path().parent_path(), base.parent_path().parent_path().parent_path()}) {
            const auto candidate = root / "share" / "quillory" / "models" / kModelFileName;
            if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
                candidates.push_back(candidate);
            }
        }
    }
    for (const auto& candidate : candidates) {
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return candidates.empty() ? std::filesystem::path(kModelFileName) : candidates.front();
}

const std::filesystem::path& LearnedForegroundDetector::modelFile() const {
    return model_->file();
}

void LearnedForegroundDetector::load() const {
    model_->load({});
}

std::int64_t LearnedForegroundDetector::peakBytes(std::int64_t pixels) const {
    return kNetworkRunBytes + std::max<std::int64_t>(pixels, 0) * kMaskBytesPerPixel;
}

bool LearnedForegroundDetector::isPrepared() const {
    return model_->isLoaded();
}

void LearnedForegroundDetector::prepare(const std::stop_token& stop) const {
    try {
        model_->load(stop);
    } catch (...) {
        // A missing or damaged subject model is reported by the cut-out that needs it, a cancellation by the
        // run.
    }
}

ForegroundMask LearnedForegroundDetector::detect(const RGBAImage& image, const std::stop_token& stop) const {
    ForegroundMask result = detectRows(image, stop);
    const auto start = CutoutStages::Clock::now();
    const auto width = static_cast<size_t>(result.width);
    result.coverage.resize(width * result.height);
    cv::parallel_for_(cv::Range(0, result.height), [&](const cv::Range& rows) {
        result.rows(rows.start, rows.size(), result.coverage.data() + rows.start * width);
    });
    result.rows = nullptr;
    CutoutStages::record(&CutoutStageTimes::mask, start);
    return result;
}

ForegroundMask LearnedForegroundDetector::detectRows(const RGBAImage& image,
                                                     const std::stop_token& stop) const {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
        throw QuilloryError::renderPipelineFailed("foreground-request: empty image");
    }
    const cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.rgba.data()));
    const bool transparent = image.hasTransparency();
    const cv::Scalar backdrop = transparent ? backdropFor(rgba) : cv::Scalar(0, 0, 0);
    try {
        cv::Mat mask;
        {
            auto start = CutoutStages::Clock::now();
            const cv::Mat input = shrunk(rgba, cv::Size(kInputEdge, kInputEdge));
            const cv::Mat rgb = flatten(input, backdrop);
            const cv::Mat blob =
                cv::dnn::blobFromImage(rgb, kInputScale, cv::Size(),
                                       cv::Scalar(kInputMean, kInputMean, kInputMean), false, false, CV_32F);
            CutoutStages::record(&CutoutStageTimes::networkInput, start);
            checkCancellation(stop);
            mask = model_->run(blob, stop);
            start = CutoutStages::Clock::now();
            if (transparent) {
                cv::Mat alpha;
                cv::extractChannel(input, alpha, 3);
                alpha.convertTo(alpha, CV_32F, 1.0 / 255);
                mask = mask.mul(alpha);
            }
            CutoutStages::record(&CutoutStageTimes::refinement, start);
        }
        checkCancellation(stop);
        const auto start = CutoutStages::Clock::now();
        const int instances = countInstances(mask);
        if (instances == 0) {
            throw QuilloryError::noForegroundSubjectDetected();
        }
        firmSubjectCoverage(mask);

        const double toGuide =
            std::min(1.0, static_cast<double>(kGuideEdge) / std::max(image.width, image.height));
        const cv::Size guideSize(std::max(1, static_cast<int>(std::lround(image.width * toGuide))),
                                 std::max(1, static_cast<int>(std::lround(image.height * toGuide))));
        GuidedFilterCoefficients coefficients;
        {
            const cv::Mat guide = flatten(shrunk(rgba, guideSize), backdrop);
            cv::Mat source;
            cv::resize(mask, source, guideSize, 0, 0, cv::INTER_LINEAR);
            const int radius = std::max(
                1, static_cast<int>(std::lround(kGuideRadiusAtInput *
                                                std::max(guideSize.width, guideSize.height) / kInputEdge)));
            coefficients = guidedFilterCoefficients(guide, source, radius, kGuideEpsilon);
        }
        CutoutStages::record(&CutoutStageTimes::refinement, start);
        checkCancellation(stop);
        ForegroundMask result;
        result.width = image.width;
        result.height = image.height;
        result.instanceCount = instances;
        auto refinement =
            std::make_shared<const Refinement>(std::move(coefficients), image, transparent, backdrop);
        result.rows = [refinement](int first, int count, float* out) { refinement->rows(first, count, out); };
        return result;
    } catch (const cv::Exception& error) {
        throw QuilloryError::renderPipelineFailed(std::string("foreground-request: ") + error.what());
    }
}

} // namespace quillory

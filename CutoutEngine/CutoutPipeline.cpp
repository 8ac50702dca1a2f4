// SPDX-License-Identifier: GPL-3.0-or-later
// The composite follows a mask-weighted blend in premultiplied terms, written back as straight alpha (PNG
// stores straight alpha): over transparency the colour is the source's and the alpha is scaled by the mask;
// over white the picture becomes opaque where the source was. Each large buffer lives only for its stage,
// except the decoded picture's memory, which the next run reuses.
#include "CutoutPipeline.h"

#include "Cancellation.h"
#include "CutoutStageTimes.h"
#include "DecodeMemoryPool.h"
#include "ImageRoutines.h"
#include "MaskBoundsCalculator.h"
#include "QuilloryError.h"
#include "StripedPNGEncoder.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

namespace quillory::CutoutPipeline {
namespace {

constexpr int kMaskRowAlignment = 64; // bytes per row of the trim bitmap are a multiple of this
constexpr float kByteMax = 255.0f;
constexpr float kRound = 0.5f;
// Decoded pictures' memory kept for the next runs (one per run that may be under way at once): memory the
// process has not touched before is slow to fault in, a few milliseconds a megabyte on a busy machine.
constexpr std::size_t kKeptPictureBuffers = 2;

using Clock = CutoutStages::Clock;

std::uint8_t toByte(float value) {
    return static_cast<std::uint8_t>(std::clamp(value * kByteMax + kRound, 0.0f, kByteMax));
}

class PictureBuffers {
public:
    static PictureBuffers& shared() {
        static PictureBuffers buffers;
        return buffers;
    }
    // The largest kept buffer, or none.
    std::vector<std::uint8_t> take() {
        std::lock_guard lock(mutex_);
        if (kept_.empty()) {
            return {};
        }
        const auto largest = std::max_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
            return a.capacity() < b.capacity();
        });
        std::vector<std::uint8_t> buffer = std::move(*largest);
        kept_.erase(largest);
        return buffer;
    }
    void giveBack(std::vector<std::uint8_t> buffer) {
        std::lock_guard lock(mutex_);
        if (kept_.size() < kKeptPictureBuffers) {
            kept_.push_back(std::move(buffer));
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> kept_;
};

// The covered rectangle of the mask, or absent when no coverage byte is above the threshold. The rows are
// made on every core.
std::optional<PixelRect> trimRectangle(const ForegroundMask& mask, int width, int height,
                                       double paddingRatio) {
    const std::int64_t bytesPerRow =
        (static_cast<std::int64_t>(width) + kMaskRowAlignment - 1) / kMaskRowAlignment * kMaskRowAlignment;
    std::vector<std::uint8_t> bitmap(static_cast<size_t>(bytesPerRow * height), 0);
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
        std::vector<float> coverage(static_cast<size_t>(width));
        for (int y = rows.start; y < rows.end; ++y) {
            mask.coverageRows(y, 1, coverage.data());
            std::uint8_t* out = bitmap.data() + y * bytesPerRow;
            for (int x = 0; x < width; ++x) {
                out[x] = toByte(coverage[static_cast<size_t>(x)]);
            }
        }
    });
    return MaskBoundsCalculator::paddedBounds(bitmap, width, height, bytesPerRow, 1, 0,
                                              MaskBoundsCalculator::defaultThreshold, paddingRatio);
}

// `count` pixels of the picture (RGBA) and their coverage into `target` (RGBA).
void compositeRow(const std::uint8_t* pixel, const float* coverage, int count, bool overWhite,
                  std::uint8_t* target) {
    for (int x = 0; x < count; ++x, pixel += 4, target += 4) {
        const float cover = coverage[x];
        const float alpha = pixel[3] / kByteMax * cover;
        if (overWhite) {
            const float resultAlpha = alpha + (1.0f - cover);
            for (int c = 0; c < 3; ++c) {
                const float premultiplied = pixel[c] / kByteMax * alpha + (1.0f - cover);
                target[c] = resultAlpha > 0 ? toByte(premultiplied / resultAlpha) : 0;
            }
            target[3] = toByte(resultAlpha);
        } else {
            const std::uint8_t a = toByte(alpha);
            for (int c = 0; c < 3; ++c) {
                target[c] = a == 0 ? 0 : pixel[c];
            }
            target[3] = a;
        }
    }
}

// The rectangle of the picture composited with its mask, written as PNG: the rows are made, filtered and
// deflated strip by strip on every core, so the composite never exists whole.
std::vector<std::uint8_t> compositePNG(const RGBAImage& image, const ForegroundMask& mask,
                                       const PixelRect& rect, bool overWhite, OutputColorSpace space,
                                       const std::stop_token& stop) {
    const int left = static_cast<int>(rect.x);
    const int top = static_cast<int>(rect.y);
    const int width = static_cast<int>(rect.width);
    const int height = static_cast<int>(rect.height);
    const auto rows = [&](int first, int count, std::uint8_t* out) {
        checkCancellation(stop);
        std::vector<float> coverage(static_cast<size_t>(count) * image.width);
        mask.coverageRows(top + first, count, coverage.data());
        for (int y = 0; y < count; ++y) {
            const size_t sourceRow = static_cast<size_t>(top + first + y) * image.width;
            compositeRow(image.rgba.data() + (sourceRow + left) * 4,
                         coverage.data() + static_cast<size_t>(y) * image.width + left, width, overWhite,
                         out + static_cast<size_t>(y) * width * 4);
        }
    };
    return StripedPNGEncoder::encode({width, height, 4, space}, rows);
}

} // namespace

std::vector<float> scaleMask(const ForegroundMask& mask, int width, int height) {
    std::vector<float> result(static_cast<size_t>(width) * height, 0.0f);
    if (mask.width <= 0 || mask.height <= 0 || width <= 0 || height <= 0) {
        return result;
    }
    const cv::Mat source(mask.height, mask.width, CV_32F, const_cast<float*>(mask.coverage.data()));
    cv::Mat target(height, width, CV_32F, result.data());
    if (mask.width == width && mask.height == height) {
        source.copyTo(target);
    } else {
        cv::resize(source, target, cv::Size(width, height), 0, 0, cv::INTER_LANCZOS4);
    }
    // Lanczos rings past the edges of a hard mask; coverage must stay within 0...1.
    cv::min(cv::max(target, 0.0), 1.0, target);
    return result;
}

Rendered render(const std::filesystem::path& input, const CutoutOptions& options,
                const ForegroundDetector& detector, const std::stop_token& stop) {
    const std::string fileName = input.filename().string();
    const OpenedImage source = openImage(input);
    const ImageInfo info = readImageInfo(source, fileName);
    const int longSide = std::max(info.pixelWidth, info.pixelHeight);
    // Answered before anything is decoded or the detector loads the subject model.
    if (isTooSmallForASubject(info.pixelWidth, info.pixelHeight)) {
        throw QuilloryError::noForegroundSubjectDetected();
    }

    // The run's peak memory comes out of the pool the image jobs share before anything is decoded: the
    // pictures and buffers of the stages (as for any image job), and what the detector needs besides.
    const double outputScale = std::min(1.0, static_cast<double>(kFullDecodeEdge) / longSide);
    const std::int64_t outputPixels = static_cast<std::int64_t>(std::ceil(info.pixelWidth * outputScale)) *
                                      static_cast<std::int64_t>(std::ceil(info.pixelHeight * outputScale));
    const DecodeMemoryPool::Reservation memory = DecodeMemoryPool::shared().reserveBytes(
        outputPixels * kJobBytesPerPixel + detector.peakBytes(outputPixels), stop, fileName);

    // A detector that still has to read the subject model reads it while the picture decodes.
    std::jthread preparing;
    if (!detector.isPrepared()) {
        preparing = std::jthread([&detector, stop] {
            try {
                detector.prepare(stop);
            } catch (...) {
                // Left for the detection to meet and report (or the run to notice its cancellation).
            }
        });
    }
    RGBAImage image;
    ForegroundMask found;
    auto start = Clock::now();
    if (longSide <= kFullDecodeEdge) {
        image = orientedThumbnail(source, longSide, fileName, PictureBuffers::shared().take());
        CutoutStages::record(&CutoutStageTimes::decode, start);
        checkCancellation(stop);
        found = detector.detectRows(image, stop);
    } else {
        {
            const RGBAImage detection = orientedThumbnail(source, kDetectionEdge, fileName);
            CutoutStages::record(&CutoutStageTimes::decode, start);
            checkCancellation(stop);
            found = detector.detect(detection, stop);
        }
        checkCancellation(stop);
        start = Clock::now();
        image = orientedThumbnail(source, kFullDecodeEdge, fileName, PictureBuffers::shared().take());
        CutoutStages::record(&CutoutStageTimes::decode, start);
    }
    checkCancellation(stop);
    const int width = image.width;
    const int height = image.height;
    start = Clock::now();
    // A mask at the output's size, as rows or whole, is taken as it is; any other is scaled to it.
    const bool atOutputSize = found.rows ? found.width == width && found.height == height
                                         : found.width == width && found.height == height &&
                                               found.coverage.size() == static_cast<size_t>(width) * height;
    if (!atOutputSize) {
        found.coverage = scaleMask(found, width, height);
        found.rows = nullptr;
        found.width = width;
        found.height = height;
    }

    PixelRect rect{0, 0, static_cast<double>(width), static_cast<double>(height)};
    if (options.trimTransparentEdges) {
        const auto trimmed = trimRectangle(found, width, height, options.paddingRatio);
        checkCancellation(stop);
        if (!trimmed || trimmed->width <= 0 || trimmed->height <= 0) {
            throw QuilloryError::noForegroundSubjectDetected();
        }
        rect = *trimmed;
    }
    CutoutStages::record(&CutoutStageTimes::mask, start);
    checkCancellation(stop);
    start = Clock::now();
    Rendered rendered;
    rendered.pixelWidth = static_cast<int>(rect.width);
    rendered.pixelHeight = static_cast<int>(rect.height);
    rendered.png = compositePNG(image, found, rect, options.solidWhiteBackground,
                                outputColorSpace(image, info.isDisplayP3), stop);
    rendered.instanceCount = found.instanceCount;
    CutoutStages::record(&CutoutStageTimes::composite, start);
    found = ForegroundMask{};
    PictureBuffers::shared().giveBack(std::move(image.rgba));
    return rendered;
}

} // namespace quillory::CutoutPipeline

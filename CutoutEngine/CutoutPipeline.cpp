// SPDX-License-Identifier: GPL-3.0-or-later
// The composite follows a mask-weighted blend in premultiplied terms, written back as straight alpha (PNG
// stores straight alpha): over transparency the colour is the source's and the alpha is scaled by the mask;
// over white the picture becomes opaque where the source was. Each large buffer lives only for its stage.
#include "CutoutPipeline.h"

#include "Cancellation.h"
#include "DecodeMemoryPool.h"
#include "ImageRoutines.h"
#include "MaskBoundsCalculator.h"
#include "QuilloryError.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillory::CutoutPipeline {
namespace {

constexpr int kMaskRowAlignment = 64; // bytes per row of the trim bitmap are a multiple of this
constexpr float kByteMax = 255.0f;
constexpr float kRound = 0.5f;

std::uint8_t toByte(float value) {
    return static_cast<std::uint8_t>(std::clamp(value * kByteMax + kRound, 0.0f, kByteMax));
}

// The covered rectangle of the mask, or absent when no coverage byte is above the threshold.
std::optional<PixelRect> trimRectangle(const std::vector<float>& mask, int width, int height, double paddingRatio) {
    const std::int64_t bytesPerRow = (static_cast<std::int64_t>(width) + kMaskRowAlignment - 1) / kMaskRowAlignment *
                                     kMaskRowAlignment;
    std::vector<std::uint8_t> bitmap(static_cast<size_t>(bytesPerRow * height), 0);
    for (int y = 0; y < height; ++y) {
        const float* row = mask.data() + static_cast<size_t>(y) * width;
        std::uint8_t* out = bitmap.data() + y * bytesPerRow;
        for (int x = 0; x < width; ++x) {
            out[x] = toByte(row[x]);
        }
    }
    return MaskBoundsCalculator::paddedBounds(bitmap, width, height, bytesPerRow, 1, 0,
                                              MaskBoundsCalculator::defaultThreshold, paddingRatio);
}

std::vector<std::uint8_t> composite(const DecodedImage& image, const std::vector<float>& mask, const PixelRect& rect,
                                    bool overWhite) {
    const int left = static_cast<int>(rect.x);
    const int top = static_cast<int>(rect.y);
    const int width = static_cast<int>(rect.width);
    const int height = static_cast<int>(rect.height);
    std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const size_t sourceRow = static_cast<size_t>(top + y) * image.width;
        for (int x = 0; x < width; ++x) {
            const size_t index = sourceRow + left + x;
            const std::uint8_t* pixel = image.rgba.data() + index * 4;
            std::uint8_t* target = out.data() + (static_cast<size_t>(y) * width + x) * 4;
            const float coverage = mask[index];
            const float alpha = pixel[3] / kByteMax * coverage;
            if (overWhite) {
                const float resultAlpha = alpha + (1.0f - coverage);
                for (int c = 0; c < 3; ++c) {
                    const float premultiplied = pixel[c] / kByteMax * alpha + (1.0f - coverage);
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
    return out;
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

Rendered render(const std::filesystem::path& input, const CutoutOptions& options, const ForegroundDetector& detector,
                const std::stop_token& stop) {
    const std::string fileName = input.filename().string();
    const ImageSource source = openImageSource(input);
    const ImageInfo info = readImageInfo(source, fileName);
    const int longSide = std::max(info.pixelWidth, info.pixelHeight);

    // The run's peak memory comes out of the pool the image jobs share before anything is decoded: the
    // pictures and buffers of the stages (as for any image job), and what the detector needs besides.
    const double outputScale = std::min(1.0, static_cast<double>(kFullDecodeEdge) / longSide);
    const std::int64_t outputPixels = static_cast<std::int64_t>(std::ceil(info.pixelWidth * outputScale)) *
                                      static_cast<std::int64_t>(std::ceil(info.pixelHeight * outputScale));
    const DecodeMemoryPool::Reservation memory = DecodeMemoryPool::shared().reserveBytes(
        outputPixels * kJobBytesPerPixel + detector.peakBytes(outputPixels), stop, fileName);

    DecodedImage image;
    ForegroundMask found;
    if (longSide <= kFullDecodeEdge) {
        image = orientedThumbnail(source, longSide, fileName);
        checkCancellation(stop);
        found = detector.detect(image, stop);
    } else {
        {
            const DecodedImage detection = orientedThumbnail(source, kDetectionEdge, fileName);
            checkCancellation(stop);
            found = detector.detect(detection, stop);
        }
        checkCancellation(stop);
        image = orientedThumbnail(source, kFullDecodeEdge, fileName);
    }
    checkCancellation(stop);
    const int width = image.width;
    const int height = image.height;
    // A mask at the output's size is taken over as it is.
    const std::vector<float> mask = found.width == width && found.height == height &&
                                            found.coverage.size() == static_cast<size_t>(width) * height
                                        ? std::move(found.coverage)
                                        : scaleMask(found, width, height);
    found.coverage = {};

    PixelRect rect{0, 0, static_cast<double>(width), static_cast<double>(height)};
    if (options.trimTransparentEdges) {
        const auto trimmed = trimRectangle(mask, width, height, options.paddingRatio);
        checkCancellation(stop);
        if (!trimmed || trimmed->width <= 0 || trimmed->height <= 0) {
            throw QuilloryError::noForegroundSubjectDetected();
        }
        rect = *trimmed;
    }
    checkCancellation(stop);
    const OutputColorSpace space = outputColorSpace(image, info.isDisplayP3);
    const std::vector<std::uint8_t> pixels = composite(image, mask, rect, options.solidWhiteBackground);
    image = DecodedImage{};
    checkCancellation(stop);
    Rendered rendered;
    rendered.pixelWidth = static_cast<int>(rect.width);
    rendered.pixelHeight = static_cast<int>(rect.height);
    rendered.png = encodePNG(PixelView{pixels.data(), rendered.pixelWidth, rendered.pixelHeight, 4}, space);
    rendered.instanceCount = found.instanceCount;
    return rendered;
}

} // namespace quillory::CutoutPipeline

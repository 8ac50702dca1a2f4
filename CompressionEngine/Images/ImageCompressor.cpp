// SPDX-License-Identifier: GPL-3.0-or-later
#include "Images/ImageCompressor.h"

#include "Cancellation.h"
#include "DecodeMemoryPool.h"
#include "FileError.h"
#include "FileSizing.h"
#include "Images/WebPOutput.h"
#include "Metadata/MetadataStripper.h"
#include "OutputNaming.h"
#include "PathFacts.h"
#include "PixelBudget.h"
#include "PrivateFiles.h"
#include "QuilloryError.h"

#include <vips/vips.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace quillory::ImageCompressor {

using ImageCodec::DecodedImage;
using ImageCodec::decodeImage;
using ImageCodec::destinationSupports;
using ImageCodec::encode;
using ImageCodec::readSourceInfo;

namespace {

// The candidate search's own constants; each preset's qualities are in its row of the preset table.
constexpr double kPreferenceFactor = 0.8; // an alternative must be at most 80 % of the other to win
constexpr float kLosslessTrialQuality = 100;
constexpr std::int64_t kLosslessTrialMaxPixels = 8'000'000;
constexpr std::int64_t kLosslessTrialMaxColours = 256;
constexpr std::int64_t kWebPDecodeBound = kLargestWebPSide;
constexpr std::int64_t kLargestJPEGSide = 65535; // the format stores each side in 16 bits

bool isType(const ImageSourceInfo& info, std::initializer_list<const char*> identifiers) {
    return std::any_of(identifiers.begin(), identifiers.end(),
                       [&](const char* identifier) { return info.typeIdentifier == identifier; });
}

bool isJPEG(const ImageSourceInfo& info) { return isType(info, {"public.jpeg"}); }
bool isHEIF(const ImageSourceInfo& info) {
    return isType(info, {"public.heic", "public.heif", "public.heics", "public.heifs"});
}
bool isWebP(const ImageSourceInfo& info) { return isType(info, {"org.webmproject.webp"}); }

DecodedImage decodeStored(const ImageSourceInfo& info) { return decodeImage(info, 0, true, false); }
DecodedImage decodeUpright(const ImageSourceInfo& info, std::int64_t bound) { return decodeImage(info, bound, false, true); }

// The RGBA pixels of a decoded picture that is not needed afterwards. Used in a statement of its own, so that
// the decoded picture is gone before the encoder starts: the two together are most of a job's peak memory.
RGBAPixels rgbaPixelsOf(DecodedImage image) {
    return rgbaPixels(image.vipsImage());
}

// Takes the pixels: unless a lossless trial needs them again, the lossy encoder frees them once it has its
// own planes.
Candidate webPFromPixels(RGBAPixels pixels, float quality, bool tryLossless, std::stop_token stop) {
    if (!tryLossless || pixels.width * pixels.height > kLosslessTrialMaxPixels ||
        !hasAtMostDistinctColors(kLosslessTrialMaxColours, pixels.bytes)) {
        return {encodeLossyWebPReleasing(std::move(pixels), quality), "webp", true};
    }
    Candidate lossy{encodeWebP(pixels.width, pixels.height, pixels.bytes, false, quality), "webp", true};
    checkCancellation(stop);
    Candidate lossless{encodeWebP(pixels.width, pixels.height, pixels.bytes, true, kLosslessTrialQuality), "webp",
                       false};
    return lossless.data.size() < lossy.data.size() ? std::move(lossless) : std::move(lossy);
}

// The pixels of the picture a preset decodes, what its peak memory goes with: a decode bounded on its long
// side (the preset's own bound, as Extreme's, or WebP's largest side) holds the scaled picture only, the
// source streaming through it.
std::int64_t decodedPixels(const ImageSourceInfo& info, const ImagePresetParameters& parameters) {
    std::int64_t bound = parameters.longestSide;
    if (bound == 0 && (parameters.method == ImageCompressionMethod::webP || isWebP(info))) {
        bound = kWebPDecodeBound;
    }
    const std::int64_t longSide = std::max(info.width, info.height);
    if (bound == 0 || longSide <= bound) {
        return info.width * info.height;
    }
    const auto scaled = [&](std::int64_t side) {
        return std::max<std::int64_t>(1, (side * bound + longSide - 1) / longSide);
    };
    return scaled(info.width) * scaled(info.height);
}

std::filesystem::path writeStaged(const std::filesystem::path& workFolder, const std::string& extension,
                                  const Bytes& bytes) {
    const std::filesystem::path staged = stagedFileURL(workFolder, extension);
    if (const int failure = PrivateFiles::writeNewFile(staged, bytes); failure != 0) {
        throw QuilloryError::outputWriteFailed(staged.filename().string(), failure);
    }
    return staged;
}

std::string lowerCasedExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Nothing smaller could be made: stage the input itself, stripped of removable metadata when that does not
// make it larger, else as a plain copy.
StagedOutput stageAlreadyOptimal(const std::filesystem::path& input, const ImageSourceInfo& info,
                                 const std::filesystem::path& workFolder, std::int64_t inputBytes) {
    const std::string extension = lowerCasedExtension(input);
    const ArtifactMetadata optimal{{ArtifactMetadataKey::alreadyOptimal, "true"}};
    try {
        const MetadataStripper::StripResult stripped = MetadataStripper::stripMetadata(input, info);
        if (stripped.changed && std::int64_t(stripped.bytes.size()) <= inputBytes) {
            return {writeStaged(workFolder, extension, stripped.bytes), extension, optimal};
        }
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // Stripping is a bonus here; the copy below stands in.
    }
    const std::filesystem::path copy = stagedFileURL(workFolder, extension);
    try {
        OutputNaming::copyWithoutOverwriting(input, copy);
    } catch (const FileError& error) {
        throw QuilloryError::outputWriteFailed(input.filename().string(), error.posixCode());
    }
    return {copy, extension, optimal};
}

bool hasTransparency(const DecodedImage& image) {
    VipsImage* vips = image.vipsImage();
    if (vips == nullptr || !vips_image_hasalpha(vips)) {
        return false;
    }
    VipsImage* alpha = nullptr;
    if (vips_extract_band(vips, &alpha, vips_image_get_bands(vips) - 1, nullptr) != 0) {
        vips_error_clear();
        return true;
    }
    double minimum = 0;
    const int status = vips_min(alpha, &minimum, nullptr);
    const VipsInterpretation interpretation = vips_image_get_interpretation(vips);
    const bool deep = interpretation == VIPS_INTERPRETATION_RGB16 || interpretation == VIPS_INTERPRETATION_GREY16 ||
                      vips_image_get_format(vips) == VIPS_FORMAT_USHORT;
    const double opaque = deep ? 65535.0 : 255.0;
    g_object_unref(alpha);
    if (status != 0) {
        vips_error_clear();
        return true;
    }
    return minimum < opaque;
}

// An 8-bit copy without its alpha channel; absent for other depths.
std::optional<DecodedImage> opaqueRGBCopy(const DecodedImage& image) {
    VipsImage* vips = image.vipsImage();
    if (vips == nullptr || vips_image_get_format(vips) != VIPS_FORMAT_UCHAR) {
        return std::nullopt;
    }
    const int bands = vips_image_get_bands(vips);
    const int colourBands = vips_image_hasalpha(vips) ? bands - 1 : bands;
    VipsImage* opaque = nullptr;
    if (vips_extract_band(vips, &opaque, 0, "n", colourBands, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    return DecodedImage(opaque);
}

bool isLosslessSourceType(const ImageSourceInfo& info) {
    return isType(info, {"public.png", "public.tiff", "com.microsoft.bmp", "com.compuserve.gif"});
}

} // namespace

Candidate webPCandidate(const DecodedImage& image, float quality, std::stop_token stop) {
    return webPFromPixels(rgbaPixels(image.vipsImage()), quality, true, stop);
}

Candidate smartCandidate(const ImageSourceInfo& info, const ImagePresetParameters& parameters,
                         std::stop_token stop) {
    if (isJPEG(info)) {
        const DecodedImage image = decodeStored(info);
        return {encode(image, "public.jpeg", parameters.jpegQuality, info.orientation), "jpg", true};
    }
    if (isHEIF(info)) {
        DecodedImage image = decodeStored(info);
        if (destinationSupports("public.heic")) {
            return {encode(std::move(image), "public.heic", parameters.jpegQuality, info.orientation), "heic",
                    true};
        }
        return {encode(std::move(image), "public.jpeg", parameters.jpegQuality, info.orientation), "jpg",
                true};
    }
    if (isWebP(info)) {
        RGBAPixels pixels = rgbaPixelsOf(decodeUpright(info, kWebPDecodeBound));
        return webPFromPixels(std::move(pixels), parameters.webPQuality, false, stop);
    }
    const DecodedImage image = decodeStored(info);
    // A picture JPEG can't hold (a panorama of 100,000 x 2,500 pixels) has only its lossless candidate.
    const bool fitsJPEG = info.width <= kLargestJPEGSide && info.height <= kLargestJPEGSide;
    if (hasTransparency(image) || !fitsJPEG) {
        return {encode(image, "public.png", std::nullopt, info.orientation), "png", false};
    }
    const std::optional<DecodedImage> opaque =
        vips_image_hasalpha(image.vipsImage()) ? opaqueRGBCopy(image) : std::nullopt;
    const DecodedImage& flat = opaque ? *opaque : image;
    Candidate png{encode(flat, "public.png", std::nullopt, info.orientation), "png", false};
    checkCancellation(stop);
    Candidate jpeg{encode(image, "public.jpeg", parameters.opaqueJPEGQuality, info.orientation), "jpg", true};
    return double(png.data.size()) * kPreferenceFactor >= double(jpeg.data.size()) ? std::move(jpeg) : std::move(png);
}

Candidate extremeCandidate(const ImageSourceInfo& info, const ImagePresetParameters& parameters,
                           std::stop_token stop) {
    DecodedImage first = decodeImage(info, parameters.longestSide, false, false);
    // The WebP encoder wants the picture upright. With orientation 1 that is the decode already made; else it
    // goes before the upright one is made, so that two decodes are never held at once.
    const auto upright = [&]() -> DecodedImage {
        if (info.orientation == 1) {
            return std::move(first);
        }
        first = DecodedImage();
        return decodeUpright(info, parameters.longestSide);
    };
    if (hasTransparency(first)) {
        RGBAPixels pixels = rgbaPixelsOf(upright());
        return webPFromPixels(std::move(pixels), parameters.webPQuality, false, stop);
    }
    Candidate jpeg{encode(first, "public.jpeg", parameters.jpegQuality, info.orientation), "jpg", true};
    if (!isLosslessSourceType(info)) {
        return jpeg;
    }
    checkCancellation(stop);
    RGBAPixels pixels = rgbaPixelsOf(upright());
    Candidate webp = webPFromPixels(std::move(pixels), parameters.webPQuality, true, stop);
    return double(jpeg.data.size()) * kPreferenceFactor >= double(webp.data.size()) ? std::move(webp)
                                                                                      : std::move(jpeg);
}

namespace {

Candidate methodCandidate(const ImagePresetParameters& parameters, const ImageSourceInfo& info,
                          std::stop_token stop) {
    switch (parameters.method) {
    case ImageCompressionMethod::smart:
        return smartCandidate(info, parameters, stop);
    case ImageCompressionMethod::webP: {
        RGBAPixels pixels = rgbaPixelsOf(decodeUpright(info, kWebPDecodeBound));
        return webPFromPixels(std::move(pixels), parameters.webPQuality, true, stop);
    }
    case ImageCompressionMethod::extreme:
        return extremeCandidate(info, parameters, stop);
    case ImageCompressionMethod::stripMetadataOnly:
        break; // stripped before anything is decoded
    }
    throw QuilloryError::unsupportedFileType(lastComponent(info.url));
}

} // namespace

StagedOutput compress(const std::filesystem::path& input, const std::filesystem::path& workFolder,
                      CompressionPreset preset, std::stop_token stop) {
    const ImageSourceInfo info = readSourceInfo(input);
    const std::int64_t inputBytes = FileSizing::byteCount(input);
    checkCancellation(stop);
    const std::optional<ImagePresetParameters>& parameters = presetFacts(preset).image;
    if (!parameters) {
        throw QuilloryError::unsupportedFileType(input.filename().string());
    }
    if (parameters->method == ImageCompressionMethod::stripMetadataOnly) {
        return MetadataStripper::stripMetadataOnly(input, info, workFolder);
    }
    if (info.frameCount == 1) {
        requirePixelBudget(info.width, info.height, lastComponent(input));
        // Up to four image jobs run at once: the job's peak memory comes out of the pool they share before
        // anything is decoded, and is given back when the candidate is built.
        std::optional<DecodeMemoryPool::Reservation> memory = DecodeMemoryPool::shared().reservePixels(
            decodedPixels(info, *parameters), stop, lastComponent(input));
        Candidate candidate = methodCandidate(*parameters, info, stop);
        memory.reset();
        checkCancellation(stop);
        const auto size = std::int64_t(candidate.data.size());
        const bool smaller = size < inputBytes;
        const bool worthIt =
            !candidate.lossy || double(size) <= parameters->lossyAcceptance * double(inputBytes);
        if (smaller && worthIt) {
            return {writeStaged(workFolder, candidate.fileExtension, candidate.data),
                    candidate.fileExtension,
                    {}};
        }
    }
    return stageAlreadyOptimal(input, info, workFolder, inputBytes);
}

} // namespace quillory::ImageCompressor

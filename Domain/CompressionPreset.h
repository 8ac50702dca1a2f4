// SPDX-License-Identifier: GPL-3.0-or-later
// The ten compression presets. Everything the program knows about a preset (its stored name, media kind,
// title, family compressor, byte target, qualities, whether it is its kind's default) is one row of the table in
// CompressionPreset.cpp, and every other file asks that row: adding a preset is an enumeration case and a row.
#pragma once

#include "EnumText.h"
#include "MediaKind.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillory {

// In the order the Compress bubble offers them; the table's rows follow this order.
enum class CompressionPreset {
    imageSmart,
    imageWebP,
    imageExtreme,
    imageStripExifOnly,
    videoDiscord10MB,
    videoEmail25MB,
    videoWeChatHD,
    videoToGIF,
    pdfScreen144DPI,
    pdfEmail96DPI,
};

// The family compressor (FamilyCompressors.h) that runs a preset.
enum class CompressorFamily { image, video, gif, pdf };

// What the still-image compressor does with a picture.
enum class ImageCompressionMethod {
    smart,             // the source's own format (or a smaller one), lossy only when that pays
    webP,              // WebP at a fixed quality, lossless when that is smaller
    extreme,           // bounded on its long side, then JPEG or WebP at low quality
    stripMetadataOnly, // no re-encode: the metadata stripper alone
};

// The still-image compressor's settings. Qualities are on each encoder's own scale (JPEG/HEIC 0...1, WebP
// 0...100).
struct ImagePresetParameters {
    ImageCompressionMethod method = ImageCompressionMethod::smart;
    double jpegQuality = 0; // a lossy JPEG (or, for the smart method, HEIC) re-encode
    // Smart: the JPEG tried against PNG for an opaque picture of a lossless type.
    double opaqueJPEGQuality = 0;
    float webPQuality = 0; // a lossy WebP encode
    // The picture is first bounded to this many pixels on its long side (0: not bounded).
    std::int64_t longestSide = 0;
    // A lossy result is kept only when its size is at most this share of the input's (1: whenever smaller).
    double lossyAcceptance = 1;
};

// The PDF passes' settings: the resolution and JPEG quality images are redrawn at, and whether the
// image-reducing pass runs even when the structure-keeping re-save already saved enough.
struct PDFPresetParameters {
    double dpi = 0;
    double quality = 0;
    bool alwaysTriesImageReduction = false;
};

struct CompressionPresetFacts {
    CompressionPreset preset;
    std::string_view rawValue;         // what command lines, worker messages and artifact metadata carry
    std::string_view formerRawValue{}; // what they carried before the preset was renamed; still read
    MediaKind mediaKind;
    const char* title; // English; CoreL10n::presetTitle translates it
    CompressorFamily family;
    bool isDefaultForKind = false; // what a drop on the Compress bubble itself uses for a file of this kind
    bool mergesInputs = false;     // several inputs dropped together become one merged document
    std::string_view outputSuffix; // appended to the input's stem to name the result
    // The byte count the video transcoder aims at, and the limit of the service the preset is named after.
    std::optional<std::int64_t> strictTargetBytes{};
    std::optional<std::int64_t> platformLimitBytes{};
    std::optional<ImagePresetParameters> image{}; // the image presets'
    std::optional<PDFPresetParameters> pdf{};     // the PDF presets'
};

[[nodiscard]] const CompressionPresetFacts& presetFacts(CompressionPreset preset);

// The presets of one media kind, in declaration order (the Compress bubble's sub-options).
[[nodiscard]] std::vector<CompressionPreset> presetsFor(MediaKind kind);

// What a drop on the Compress bubble itself uses for a file of this kind; absent for `other`.
[[nodiscard]] std::optional<CompressionPreset> defaultPresetFor(MediaKind kind);

// The raw values come from the table too.
template <>
struct EnumTraits<CompressionPreset> {
    static const std::span<const std::pair<CompressionPreset, std::string_view>> cases;
    static const std::span<const std::pair<CompressionPreset, std::string_view>> formerCases;
};

} // namespace quillory

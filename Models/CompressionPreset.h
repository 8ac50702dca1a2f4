// SPDX-License-Identifier: GPL-3.0-or-later
// The ten compression presets. Everything the program knows about a preset (its stored name, media kind,
// title, family compressor, byte target, whether it is its kind's default) is one row of the table in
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
    imageSmartLossless,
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
    extreme,           // bounded to 2048 pixels, then JPEG or WebP at low quality
    stripMetadataOnly, // no re-encode: the metadata stripper alone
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
    std::string_view rawValue; // what preferences and artifact metadata store
    MediaKind mediaKind;
    const char* title; // English; CoreL10n::presetTitle translates it
    CompressorFamily family;
    bool isDefaultForKind = false; // what a drop on the Compress bubble itself uses for a file of this kind
    bool mergesInputs = false;     // several inputs dropped together become one merged document
    std::string_view outputSuffix; // appended to the input's stem to name the result
    // The byte count the video transcoder aims at, and the limit of the service the preset is named after.
    std::optional<std::int64_t> strictTargetBytes{};
    std::optional<std::int64_t> platformLimitBytes{};
    std::optional<ImageCompressionMethod> imageMethod{}; // the image presets'
    std::optional<PDFPresetParameters> pdf{};            // the PDF presets'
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
};

} // namespace quillory

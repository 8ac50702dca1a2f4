// SPDX-License-Identifier: GPL-3.0-or-later
// The ten compression presets, each bound to one media kind.
#pragma once

#include "EnumText.h"
#include "MediaKind.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillory {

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

template <>
struct EnumTraits<CompressionPreset> {
    static constexpr std::array<std::pair<CompressionPreset, std::string_view>, 10> cases{{
        {CompressionPreset::imageSmartLossless, "imageSmartLossless"},
        {CompressionPreset::imageWebP, "imageWebP"},
        {CompressionPreset::imageExtreme, "imageExtreme"},
        {CompressionPreset::imageStripExifOnly, "imageStripExifOnly"},
        {CompressionPreset::videoDiscord10MB, "videoDiscord10MB"},
        {CompressionPreset::videoEmail25MB, "videoEmail25MB"},
        {CompressionPreset::videoWeChatHD, "videoWeChatHD"},
        {CompressionPreset::videoToGIF, "videoToGIF"},
        {CompressionPreset::pdfScreen144DPI, "pdfScreen144DPI"},
        {CompressionPreset::pdfEmail96DPI, "pdfEmail96DPI"},
    }};
};

[[nodiscard]] MediaKind mediaKind(CompressionPreset preset);

// The byte count the video transcoder aims at; only the two size-limited video presets have one.
[[nodiscard]] std::optional<std::int64_t> strictTargetBytes(CompressionPreset preset);

// The limit of the service a size-limited preset is named after.
[[nodiscard]] std::optional<std::int64_t> platformLimitBytes(CompressionPreset preset);

// The presets of one media kind, in declaration order (the Compress bubble's sub-options).
[[nodiscard]] std::vector<CompressionPreset> presetsFor(MediaKind kind);

// What a drop on the Compress bubble itself uses for a file of this kind.
[[nodiscard]] std::optional<CompressionPreset> defaultPresetFor(MediaKind kind);

} // namespace quillory

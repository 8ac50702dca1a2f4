// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompressionPreset.h"

namespace quillory {

// Answers questions about a preset with plain switches: the kind of media it takes, the byte count
// to aim at and the limit it must stay under. presetsFor turns the first answer round by asking
// mediaKind about each preset, so the two can't disagree, while defaultPresetFor holds its own
// choice per kind.
MediaKind mediaKind(CompressionPreset preset) {
    using enum CompressionPreset;
    switch (preset) {
    case imageSmartLossless:
    case imageWebP:
    case imageExtreme:
    case imageStripExifOnly:
        return MediaKind::image;
    case videoDiscord10MB:
    case videoEmail25MB:
    case videoWeChatHD:
    case videoToGIF:
        return MediaKind::video;
    case pdfScreen144DPI:
    case pdfEmail96DPI:
        return MediaKind::pdf;
    }
    // Reached only by a value that is no enumerator; without a default label the compiler can warn
    // about a new preset that has no case.
    return MediaKind::other;
}

std::optional<std::int64_t> strictTargetBytes(CompressionPreset preset) {
    switch (preset) {
    case CompressionPreset::videoDiscord10MB:
        return 9'646'899; // 0.92 of 10 MiB, rounded down
    case CompressionPreset::videoEmail25MB:
        return 24'641'536; // 23.5 MiB
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> platformLimitBytes(CompressionPreset preset) {
    switch (preset) {
    case CompressionPreset::videoDiscord10MB:
        // The target above stays below this: 10,485,760 - 9,646,899 leaves 838,861 bytes of room.
        return 10'485'760;
    case CompressionPreset::videoEmail25MB:
        return 26'214'400;
    default:
        return std::nullopt;
    }
}

std::vector<CompressionPreset> presetsFor(MediaKind kind) {
    std::vector<CompressionPreset> result;
    for (CompressionPreset preset : allCases<CompressionPreset>()) {
        if (mediaKind(preset) == kind) {
            result.push_back(preset);
        }
    }
    return result;
}

std::optional<CompressionPreset> defaultPresetFor(MediaKind kind) {
    switch (kind) {
    case MediaKind::image:
        return CompressionPreset::imageSmartLossless;
    case MediaKind::video:
        return CompressionPreset::videoWeChatHD;
    case MediaKind::pdf:
        return CompressionPreset::pdfScreen144DPI;
    case MediaKind::other:
        break;
    }
    return std::nullopt;
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompressionPreset.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <utility>

namespace quillory {
namespace {

using enum CompressionPreset;
using enum MediaKind;
using Family = CompressorFamily;
using Method = ImageCompressionMethod;

// A row is written as the facts every preset has, then what sets it apart.
struct Row {
    // Each table entry ends its chain with .facts, so kPresets holds plain CompressionPresetFacts
    // and a Row exists only while the table is being evaluated.
    CompressionPresetFacts facts;

    // The family and suffix given here are starting values that runBy and keepingInputName
    // replace. Fields not named keep the header's initialisers, so a row that never calls
    // imageParameters or pdfParameters has those optionals empty, which the checks below rely on.
    constexpr Row(CompressionPreset preset, std::string_view rawValue, MediaKind kind, const char* title)
        : facts{.preset = preset,
                .rawValue = rawValue,
                .mediaKind = kind,
                .title = title,
                .family = Family::image,
                .outputSuffix = "_compressed"} {}

    // The steps are &&-qualified and return the row by value, so they chain on a temporary and can
    // be called in any order.
    constexpr Row runBy(Family family) && {
        facts.family = family;
        return std::move(*this);
    }
    constexpr Row imageParameters(ImagePresetParameters parameters) && {
        facts.image = parameters;
        return std::move(*this);
    }
    // Sets the target and the limit together, because rowsFitTheirFamilies refuses a row that has
    // one without the other.
    constexpr Row byteTarget(std::int64_t target, std::int64_t platformLimit) && {
        facts.strictTargetBytes = target;
        facts.platformLimitBytes = platformLimit;
        return std::move(*this);
    }
    constexpr Row pdfParameters(PDFPresetParameters parameters) && {
        facts.pdf = parameters;
        return std::move(*this);
    }
    constexpr Row mergingInputs() && {
        facts.mergesInputs = true;
        return std::move(*this);
    }
    constexpr Row keepingInputName() && {
        facts.outputSuffix = "";
        return std::move(*this);
    }
    constexpr Row formerlyNamed(std::string_view rawValue) && {
        facts.formerRawValue = rawValue;
        return std::move(*this);
    }
    constexpr Row defaultForKind() && {
        facts.isDefaultForKind = true;
        return std::move(*this);
    }
};

// In declaration order. The titles are looked up in CoreL10n's context; the markers let the translation
// tools find them here.
// clang-format off
constexpr std::array kPresets{
    // Lossy only when that saves at least 5 %. Command lines and the worker's messages of older builds
    // name it by its former raw value.
    Row(imageSmart, "imageSmart", image, QT_TRANSLATE_NOOP("CoreL10n", "Smart"))
        .runBy(Family::image)
        .formerlyNamed("imageSmartLossless")
        .imageParameters({.method = Method::smart, .jpegQuality = 0.82, .opaqueJPEGQuality = 0.9,
                          .webPQuality = 82, .lossyAcceptance = 0.95})
        .defaultForKind().facts,
    Row(imageWebP, "imageWebP", image, QT_TRANSLATE_NOOP("CoreL10n", "WebP"))
        .runBy(Family::image).imageParameters({.method = Method::webP, .webPQuality = 80}).facts,
    Row(imageExtreme, "imageExtreme", image, QT_TRANSLATE_NOOP("CoreL10n", "Extreme"))
        .runBy(Family::image)
        .imageParameters(
            {.method = Method::extreme, .jpegQuality = 0.68, .webPQuality = 68, .longestSide = 2048})
        .facts,
    Row(imageStripExifOnly, "imageStripExifOnly", image, QT_TRANSLATE_NOOP("CoreL10n", "Strip EXIF"))
        .runBy(Family::image).imageParameters({.method = Method::stripMetadataOnly}).facts,
    // 0.92 of 10 MiB, rounded down, under the service's 10 MiB.
    Row(videoDiscord10MB, "videoDiscord10MB", video, QT_TRANSLATE_NOOP("CoreL10n", "Discord 10MB"))
        .runBy(Family::video).byteTarget(9'646'899, 10'485'760).facts,
    // 23.5 MiB under 25 MiB.
    Row(videoEmail25MB, "videoEmail25MB", video, QT_TRANSLATE_NOOP("CoreL10n", "Email 25MB"))
        .runBy(Family::video).byteTarget(24'641'536, 26'214'400).facts,
    // Without a byte target the transcoder makes one pass at a fixed quality.
    Row(videoWeChatHD, "videoWeChatHD", video, QT_TRANSLATE_NOOP("CoreL10n", "HD Share"))
        .runBy(Family::video).defaultForKind().facts,
    // A conversion: the GIF keeps the video's name.
    Row(videoToGIF, "videoToGIF", video, QT_TRANSLATE_NOOP("CoreL10n", "To GIF"))
        .runBy(Family::gif).keepingInputName().facts,
    Row(pdfScreen144DPI, "pdfScreen144DPI", pdf, QT_TRANSLATE_NOOP("CoreL10n", "Screen 144 DPI"))
        .runBy(Family::pdf).pdfParameters({.dpi = 144, .quality = 0.72}).mergingInputs().defaultForKind()
        .facts,
    Row(pdfEmail96DPI, "pdfEmail96DPI", pdf, QT_TRANSLATE_NOOP("CoreL10n", "Email 96 DPI"))
        .runBy(Family::pdf).pdfParameters({.dpi = 96, .quality = 0.55, .alwaysTriesImageReduction = true})
        .mergingInputs().facts,
};
// clang-format on

// presetFacts() indexes the table by the enumeration's value.
constexpr bool rowsFollowDeclarationOrder() {
    for (std::size_t i = 0; i < kPresets.size(); ++i) {
        // Row 0 must be imageSmart, row 1 imageWebP, and so on. Swapping two rows stops the build
        // here; otherwise presetFacts would answer with another preset's row.
        if (kPresets[i].preset != CompressionPreset(i)) {
            return false;
        }
    }
    return true;
}
static_assert(rowsFollowDeclarationOrder());

// Each family compressor finds what it needs in its presets' rows, and nothing of another family's.
constexpr bool rowsFitTheirFamilies() {
    for (const CompressionPresetFacts& row : kPresets) {
        const bool imageFamily = row.family == Family::image;
        const bool pdfFamily = row.family == Family::pdf;
        // The expected kind is derived from the family. Both the video and the gif family expect
        // video, which is why videoToGIF passes as a video row.
        const MediaKind kind = imageFamily ? image : pdfFamily ? pdf : video;
        // Comparing has_value() with the family flag checks both directions: an image row without
        // its parameters fails, and so does a PDF row that carries image parameters. A byte target
        // is allowed only for the video family but not required there, as videoWeChatHD shows.
        if (row.mediaKind != kind || row.image.has_value() != imageFamily ||
            row.pdf.has_value() != pdfFamily || (row.strictTargetBytes && row.family != Family::video) ||
            row.strictTargetBytes.has_value() != row.platformLimitBytes.has_value() ||
            (row.mergesInputs && !pdfFamily)) {
            return false;
        }
    }
    return true;
}
static_assert(rowsFitTheirFamilies());

// An image row sets every quality its method encodes with.
constexpr bool imageRowsHaveTheirQualities() {
    for (const CompressionPresetFacts& row : kPresets) {
        if (!row.image) {
            continue;
        }
        // Inside this loop the name image means the row's parameters and hides the MediaKind
        // enumerator.
        const ImagePresetParameters& image = *row.image;
        const bool encodesJPEG = image.method == Method::smart || image.method == Method::extreme;
        const bool encodesWebP = encodesJPEG || image.method == Method::webP;
        // Unset qualities are 0, so a forgotten one fails the > 0 test. The smart and extreme
        // methods need both a JPEG and a WebP quality, webP needs only the latter, and
        // stripMetadataOnly needs none. Smart also needs its opaque JPEG quality, and extreme a
        // bound on the long side.
        if ((encodesJPEG && !(image.jpegQuality > 0)) || (encodesWebP && !(image.webPQuality > 0)) ||
            (image.method == Method::smart && !(image.opaqueJPEGQuality > 0)) ||
            (image.method == Method::extreme && image.longestSide <= 0)) {
            return false;
        }
    }
    return true;
}
static_assert(imageRowsHaveTheirQualities());

// With exactly one flagged row for each of these kinds, the first match in defaultPresetFor is
// also the only one.
constexpr bool oneDefaultPerKind() {
    for (const MediaKind kind : {image, video, pdf}) {
        const auto defaults = std::count_if(kPresets.begin(), kPresets.end(), [&](const auto& row) {
            return row.mediaKind == kind && row.isDefaultForKind;
        });
        if (defaults != 1) {
            return false;
        }
    }
    return true;
}
static_assert(oneDefaultPerKind());

// The spans in EnumTraits need adjacent pairs to point at, so preset and raw value are copied out
// of the wider rows into an array of their own.
constexpr auto kRawValues = [] {
    std::array<std::pair<CompressionPreset, std::string_view>, kPresets.size()> values{};
    for (std::size_t i = 0; i < kPresets.size(); ++i) {
        values[i] = {kPresets[i].preset, kPresets[i].rawValue};
    }
    return values;
}();

constexpr auto kFormerRawValues = [] {
    // The count must be a constant because it becomes the array's size. Only imageSmart has a
    // former name, so it is 1 here.
    constexpr auto renamed = std::count_if(kPresets.begin(), kPresets.end(),
                                           [](const auto& row) { return !row.formerRawValue.empty(); });
    std::array<std::pair<CompressionPreset, std::string_view>, static_cast<std::size_t>(renamed)> values{};
    std::size_t next = 0;
    for (const CompressionPresetFacts& row : kPresets) {
        if (!row.formerRawValue.empty()) {
            // next moves on only under the same condition that was counted above, so it fills the
            // array exactly and cannot run past its end.
            values[next++] = {row.preset, row.formerRawValue};
        }
    }
    return values;
}();

// A former raw value never names another preset: reading it must not change which preset is meant.
constexpr bool formerRawValuesAreFree() {
    for (const auto& [preset, former] : kFormerRawValues) {
        for (const CompressionPresetFacts& row : kPresets) {
            // A former name may not equal any current raw value, its own preset's included. The
            // second test skips the preset's own row, where the name would otherwise match itself.
            if (row.rawValue == former || (row.preset != preset && row.formerRawValue == former)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(formerRawValuesAreFree());

} // namespace

// constinit has the span ready before any dynamic initialisation, so static objects elsewhere can
// read it during start-up. The array it points to lasts for the whole program.
constinit const std::span<const std::pair<CompressionPreset, std::string_view>>
    EnumTraits<CompressionPreset>::cases{kRawValues};
constinit const std::span<const std::pair<CompressionPreset, std::string_view>>
    EnumTraits<CompressionPreset>::formerCases{kFormerRawValues};

const CompressionPresetFacts& presetFacts(CompressionPreset preset) {
    // Relies on rowsFollowDeclarationOrder to use the value as an index; at() throws
    // std::out_of_range for a value beyond the last row.
    return kPresets.at(static_cast<std::size_t>(preset));
}

// Keeps the table's order and returns an empty vector for a kind that has no rows.
std::vector<CompressionPreset> presetsFor(MediaKind kind) {
    std::vector<CompressionPreset> result;
    for (const CompressionPresetFacts& row : kPresets) {
        if (row.mediaKind == kind) {
            result.push_back(row.preset);
        }
    }
    return result;
}

std::optional<CompressionPreset> defaultPresetFor(MediaKind kind) {
    for (const CompressionPresetFacts& row : kPresets) {
        if (row.mediaKind == kind && row.isDefaultForKind) {
            return row.preset;
        }
    }
    // Reached only for a kind without rows, since oneDefaultPerKind guarantees a match for image,
    // video and pdf.
    return std::nullopt;
}

} // namespace quillory

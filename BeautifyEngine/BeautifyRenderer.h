// SPDX-License-Identifier: GPL-3.0-or-later
// One beautified picture from a file: decode upright at the size the render needs, lay out, composite, encode.
// JPEG is chosen for photo sources (by content, not name) when allowed; everything else becomes PNG.
#pragma once

#include "BackgroundPreset.h"
#include "BeautifyConfig.h"
#include "BeautifyLayout.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillory::BeautifyRenderer {

// The largest canvas one render may have. Two exports may run at once beside other image jobs, so each gets
// half of the process's pixel budget; beyond it the layout is scaled down as a preview would be.
inline constexpr std::int64_t kMaxCanvasPixels = 125'000'000;

struct Output {
    std::vector<std::uint8_t> data;
    std::string fileExtension; // "png" or "jpg"
    int width = 0;
    int height = 0;
    BackgroundPreset preset;
};

struct RenderPlan {
    BeautifyRenderLayout layout;
    int decodeSize = 1; // long side of the decode
};

// maxEdge absent or not finite: full size (within the canvas budget).
[[nodiscard]] RenderPlan planRender(const BeautifyLayout& layout, int storedLongSide, std::optional<double> maxEdge);

// Whether the file's content (its leading bytes, never its name) is JPEG, HEIC or HEIF.
[[nodiscard]] bool isJPEGFamily(const std::filesystem::path& url);

// Throws QuilloryError (imageDecodingFailed, renderPipelineFailed "beautify-alloc"/"beautify-render",
// encodingFailed) or CancellationError.
[[nodiscard]] Output render(const std::filesystem::path& url, const BeautifyConfig& config,
                            std::optional<double> maxEdge, bool allowJPEG, const std::stop_token& stop);

} // namespace quillory::BeautifyRenderer

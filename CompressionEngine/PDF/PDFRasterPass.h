// SPDX-License-Identifier: GPL-3.0-or-later
// The last-resort PDF pass: every page rendered to a bitmap with poppler and stored as one JPEG image on a
// page of the same displayed size. It loses text and vectors, so it only runs on documents without
// annotations, attachments or an outline and only when nothing else saved enough.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace quillory {

inline constexpr double kRasterPagePixelCap = 16'000'000; // pixels per rendered page

struct RasterPixelSize {
    int width = 0;
    int height = 0;
};

// Pixel size of a page of `width` x `height` points (as displayed) at `dpi`: scaled down uniformly to about
// kRasterPagePixelCap pixels when larger, each side rounded half away from zero and at least 1.
[[nodiscard]] RasterPixelSize rasterPixelSize(double width, double height, double dpi);

// Renders every page of `input` into `output`. `onPage(i, n)` after page i of n. Each page's work is bounded
// before the pass starts (by the document check); the pass as a whole has `timeLimit`: once it has run that
// long it stops between pages and yields nothing, like a failed write. Returns whether `output` was written.
// Throws QuilloryError::pdfLoadFailed(name) when poppler cannot open it or it is locked,
// pdfLoadFailed(name, detail "page N") for a missing page or an empty box, encodingFailed with "pdf: raster
// context", "pdf: page bitmap", "pdf: page image", "pdf: jpeg page" or the JPEG encoder's stage, and
// CancellationError.
// A failure to write the output leaves no file (the pass yields nothing).
bool rasterizePDF(const std::filesystem::path& input, const std::string& name,
                  const std::filesystem::path& output, double dpi, double quality,
                  const std::stop_token& stop, const std::function<void(int page, int pageCount)>& onPage,
                  std::chrono::milliseconds timeLimit = std::chrono::minutes(1));

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The picture that text recognition reads: an image file decoded upright and bounded in size, or the first
// page of a PDF rendered on white. Both end as 8-bit grey on an opaque white background, which is all the
// recogniser looks at and a third of the memory of colour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillory {

struct RecognitionImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // grey, width x height, rows top to bottom, no padding
};

// The longer side of a decoded image or rendered page never exceeds this; smaller images keep their size.
inline constexpr int kRecognitionMaxPixelSize = 6144;
// A PDF page is never enlarged more than this.
inline constexpr double kPDFMaxScale = 2.0;

struct PDFRenderSize {
    double scale = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
};

// Size of the rendered page for a crop box of `width` x `height` points and a page rotation in degrees: a
// quarter turn exchanges the sides; the scale is min(6144 / longer side, 2), sides rounded half away from zero.
[[nodiscard]] PDFRenderSize pdfRenderSize(double width, double height, int rotationDegrees);

// Decodes an image upright (its orientation applied), shrunk so that the longer side is at most 6144 pixels,
// transparency flattened on white. Throws QuilloryError::imageDecodingFailed(name), also for a picture over
// the pixel budget.
[[nodiscard]] RecognitionImage loadImageForOCR(const std::filesystem::path& path, const std::string& name);

// Renders the first page of a PDF upright at pdfRenderSize on white. A damaged file is read as compression
// reads it, after the same repairs (pdfPageForRendering). Throws QuilloryError::pdfLoadFailed(name) for a
// document that can't be opened even so, stays locked with the empty password, or has no usable first page,
// and renderPipelineFailed("pdf: page bitmap") when rendering fails.
[[nodiscard]] RecognitionImage renderFirstPDFPage(const std::filesystem::path& path, const std::string& name);

// Checks that the file is readable (fileNotReadable), then decodes an image or renders a PDF by the file's
// kind; anything else fails with unsupportedFileType. Every error carries the file's name.
[[nodiscard]] RecognitionImage makeRecognitionImage(const std::filesystem::path& path);

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The image-reducing redraw of a PDF: every page is redrawn by ghostscript's pdfwrite with images
// downsampled and JPEG-encoded, text and vectors kept. Pages are normalised first (crop box moved to the
// origin, rotation 0) so that the annotations we keep can be copied back at the same place on the page and
// rotations restored exactly; link annotations and the markup types are carried across, other annotation
// types are drawn into the page. The outline (bookmarks) is carried across like the links.
#pragma once

#include "PDF/GhostscriptRunner.h"
#include "PDF/ImageReductionSettings.h"
#include "PDF/PDFDocumentSupport.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

namespace quillory {

// Redraws `input` (loaded as `source`, which is left as it was) into `output`, with the source's outline
// when it reads as a tree (readOutline). True when the output was written with the source's page count.
// Ghostscript failing to start, crashing, failing or running out of time yields false. Throws
// QuilloryError::pdfLoadFailed(input's name, detail "page N") for a page with an empty crop box and
// CancellationError when stopped. `pageProgress` receives the fraction of pages done.
[[nodiscard]] bool applyImageReduction(QPDF& source, const std::filesystem::path& input,
                                       const std::filesystem::path& output,
                                       const ImageReductionSettings& settings,
                                       const GhostscriptRunner& ghostscript, const std::stop_token& stop,
                                       const std::function<void(double)>& pageProgress);

// Copies the preserved annotations (all but pop-ups) of every source page onto the filtered page at the
// same index, moved by minus that page's recorded crop-box origin, with their links re-targeted.
void copyAnnotations(QPDF& source, QPDF& filtered, const std::vector<PDFPoint>& origins);

} // namespace quillory

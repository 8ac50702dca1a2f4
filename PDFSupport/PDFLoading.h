// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a PDF the way viewers open one, for every module that reads PDFs: qpdf with its own recovery on and
// its messages silenced and, where that still can't read the file, the repairs of PDFRepair (cross-reference
// data rebuilt from the objects themselves, a page tree cut where it loops back on itself). Compression works
// on what this loads and text recognition renders from it, so a damaged file that one action opens, the other
// opens too.
#pragma once

#include "PDFWorkBounds.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QPDF;

namespace quillory {

// qpdf with recovery on and its warnings silenced (they stay countable with QPDF::anyWarnings). Throws what
// qpdf throws.
[[nodiscard]] std::unique_ptr<QPDF> openPDFQuietly(const std::filesystem::path& path);

// Loads `path` with qpdf (warnings silenced, recovery on). When qpdf's own recovery cannot read the file,
// its cross-reference data is rebuilt from the objects in it (PDFRepair), and a page tree that loops back
// on itself is cut where it loops; `repaired` (when given) tells whether either happened. Throws
// QuilloryError::pdfLoadFailed(name) when it still cannot be read, needs a password, or (unless
// `allowEmpty`) has no pages.
[[nodiscard]] std::unique_ptr<QPDF> loadPDF(const std::filesystem::path& path, const std::string& name,
                                            bool allowEmpty = false, bool* repaired = nullptr);

// What a renderer reads to draw page `pageIndex` of the PDF at `path`. The file is loaded as loadPDF loads
// it and the page is checked for what it costs to draw (PDFWorkBounds) before anything is rendered. A file
// that opened as it is gives none: the renderer reads the file itself. A file that opened only after
// recovery or repair gives the repaired document, cut down to that page, for the renderer to read from
// memory: renderers recover damaged files their own way, and not always as far. Throws
// QuilloryError::pdfLoadFailed(name) as loadPDF does, and for a missing page or one that costs too much.
[[nodiscard]] std::optional<std::string> pdfPageForRendering(const std::filesystem::path& path, int pageIndex,
                                                             const std::string& name,
                                                             const PDFWorkBounds::Limits& limits = {});

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// Shared qpdf plumbing of the PDF passes and the merge (loading, with the repairs that let damaged files
// open, is PDFLoading's, shared with text recognition): page-count validation of pass outputs, the annotation
// and outline facts the passes decide by, and re-targeting link and bookmark destinations when pages move to
// another document or to another origin.
#pragma once

#include "PDFLoading.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillory {

struct PDFPoint {
    double x = 0;
    double y = 0;
};

// Annotation types that survive the image-reducing redraw as annotations (copied back afterwards).
// A number as PDF content streams write it: a point, never the locale's decimal separator.
[[nodiscard]] std::string pdfNumberText(double value);

[[nodiscard]] const std::set<std::string>& pdfPreservedAnnotationTypes();

// The annotation's /Subtype without the slash; an annotation without one has the empty type.
[[nodiscard]] std::string pdfAnnotationType(QPDFObjectHandle annotation);

struct PDFAnnotationFlags {
    bool hasAnnotations = false;
    bool hasFormWidgets = false; // implies hasAnnotations
};
[[nodiscard]] PDFAnnotationFlags pdfAnnotationFlags(QPDF& document);

// True when the document carries embedded files (its file list or file-attachment annotations), which only a
// structure-keeping re-save preserves.
[[nodiscard]] bool pdfHasAttachments(QPDF& document);

// True when the document has an outline (bookmarks) with at least one item.
[[nodiscard]] bool pdfHasOutline(QPDF& document);

// pdfHasAttachments or pdfHasOutline.
[[nodiscard]] bool pdfHasAttachmentsOrOutline(QPDF& document);

// The outline as a tree of the source's item dictionaries; absent when there is none or when it is not a
// tree that can be carried: an item that is no dictionary, a chain that loops, a title that is no text, more
// than kMaxOutlineItems items or kMaxOutlineDepth levels.
struct PDFOutlineItem {
    QPDFObjectHandle item;
    std::vector<PDFOutlineItem> children;
};
inline constexpr std::size_t kMaxOutlineItems = 20'000;
inline constexpr int kMaxOutlineDepth = 64;
[[nodiscard]] std::optional<std::vector<PDFOutlineItem>> readOutline(QPDF& document);

// The page count of the PDF at `path`, 0 when it cannot be read or is locked.
[[nodiscard]] int pdfPageCount(const std::filesystem::path& path) noexcept;

// Writes `document` to `path` with compressed object streams; false (and no file left) on failure.
[[nodiscard]] bool writePDF(QPDF& document, const std::filesystem::path& path) noexcept;

// The page's crop box (inherited, falling back to the media box) as x0 <= x1, y0 <= y1; absent when missing.
struct PDFBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    [[nodiscard]] double width() const { return x1 - x0; }
    [[nodiscard]] double height() const { return y1 - y0; }
};
[[nodiscard]] std::optional<PDFBox> pdfCropBox(QPDFPageObjectHelper& page);

// The page's rotation in degrees (inherited), normalised to 0, 90, 180 or 270.
[[nodiscard]] int pdfPageRotation(QPDFPageObjectHelper& page);

// Where a page of the source document lands: the page object in the target document and the origin that
// is subtracted from its coordinates.
struct PDFDestinationTarget {
    QPDFObjectHandle page;
    PDFPoint origin;
};
using PDFPageMapping = std::function<std::optional<PDFDestinationTarget>(int sourcePageIndex)>;

// Re-targets a link destination (explicit array, named destination or a go-to action's /D) of `source`:
// the page becomes its target page, coordinates move by minus the target's origin, unspecified (null)
// coordinates and the zoom stay. Absent when the destination cannot be resolved or its page has no target.
[[nodiscard]] std::optional<QPDFObjectHandle> mapDestination(QPDF& source, QPDFObjectHandle destination,
                                                             const PDFPageMapping& mapping);

// Re-targets an annotation's /Dest and go-to /A in place (on `copy`, from the `original` in `source`).
// A destination that maps to nothing is removed, a go-to action with it.
void retargetLinks(QPDF& source, QPDFObjectHandle original, QPDFObjectHandle copy,
                   const PDFPageMapping& mapping);

// Gives `target` the outline read from `source` (readOutline): titles, order, nesting, open/closed state,
// colour and style as they were, each destination re-targeted through `mapping` (an item whose destination
// maps to nothing keeps its title without one), other actions copied. Also carries the catalogue's request
// to open with the bookmarks shown. Replaces any outline `target` had.
void copyOutline(QPDF& source, const std::vector<PDFOutlineItem>& outline, QPDF& target,
                 const PDFPageMapping& mapping);

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDF/PDFImageReductionPass.h"

#include "PDF/PDFDocumentSupport.h"

#include "Cancellation.h"
#include "QuilloryError.h"
#include "StagedOutput.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdio>
#include <sstream>

namespace quillory {

namespace {

// Keys that tie an annotation to the source document's other objects; the copy gets its own.
constexpr const char* kSourceBoundKeys[] = {"/P",    "/Popup", "/Parent",       "/IRT",
                                            "/Dest", "/A",     "/StructParent", "/OC"};

struct RemoveOnExit {
    std::vector<std::filesystem::path> paths;
    ~RemoveOnExit() {
        for (const auto& path : paths) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
};

QPDFObjectHandle shiftedNumbers(QPDFObjectHandle array, const PDFPoint& by) {
    auto result = QPDFObjectHandle::newArray();
    for (int i = 0; i < array.getArrayNItems(); ++i) {
        auto item = array.getArrayItem(i);
        if (!item.isNumber()) {
            result.appendItem(QPDFObjectHandle::newNull());
            continue;
        }
        const double shift = i % 2 == 0 ? by.x : by.y;
        result.appendItem(QPDFObjectHandle::newReal(item.getNumericValue() - shift, 4));
    }
    return result;
}

// Makes a copy of `input` whose pages are ready for the redraw: preserved annotations removed, the others
// drawn into the page, the crop box moved to the origin and used as the media box, rotation 0.
// Records each page's crop-box origin and rotation; tells whether any annotation was removed.
struct PreparedPages {
    std::vector<PDFPoint> origins;
    std::vector<int> rotations;
    bool removedAnnotations = false;
};

PreparedPages prepareForRedraw(const std::filesystem::path& input, const std::filesystem::path& prepared,
                               const std::stop_token& stop) {
    const std::string name = input.filename().string();
    auto document = loadPDF(input, name);
    QPDFPageDocumentHelper pages(*document);
    PreparedPages result;
    auto allPages = pages.getAllPages();
    int pageNumber = 0;
    for (auto& page : allPages) {
        ++pageNumber;
        checkCancellation(stop);
        const auto box = pdfCropBox(page);
        if (!box || !(box->width() > 0) || !(box->height() > 0)) {
            throw QuilloryError::pdfLoadFailed(name, "page " + std::to_string(pageNumber));
        }
        result.origins.push_back({box->x0, box->y0});
        result.rotations.push_back(pdfPageRotation(page));

        auto dict = page.getObjectHandle();
        auto annotations = dict.getKey("/Annots");
        if (annotations.isArray()) {
            auto kept = QPDFObjectHandle::newArray();
            for (int i = 0; i < annotations.getArrayNItems(); ++i) {
                auto annotation = annotations.getArrayItem(i);
                if (pdfPreservedAnnotationTypes().count(pdfAnnotationType(annotation)) != 0) {
                    result.removedAnnotations = true;
                } else {
                    kept.appendItem(annotation);
                }
            }
            dict.replaceKey("/Annots", kept);
        }
    }
    // Other annotation types are drawn into the page content where they have an appearance; any that
    // remain would sit at the wrong place after the move below, so they go. So does the outline: ghostscript
    // would carry it with the old coordinates; it is copied back afterwards, re-targeted like the links.
    pages.flattenAnnotations();
    document->getRoot().removeKey("/Outlines");
    for (std::size_t i = 0; i < allPages.size(); ++i) {
        auto& page = allPages[i];
        auto dict = page.getObjectHandle();
        dict.removeKey("/Annots");
        const auto box = *pdfCropBox(page);
        const std::string shift = "q 1 0 0 1 " + pdfNumberText(-box.x0) + " " + pdfNumberText(-box.y0) + " cm\n";
        page.addPageContents(QPDFObjectHandle::newStream(document.get(), shift), true);
        page.addPageContents(QPDFObjectHandle::newStream(document.get(), std::string("\nQ\n")), false);
        auto mediaBox = QPDFObjectHandle::newArray();
        for (double value : {0.0, 0.0, box.width(), box.height()}) {
            mediaBox.appendItem(QPDFObjectHandle::newReal(value, 4));
        }
        dict.replaceKey("/MediaBox", mediaBox);
        for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"}) {
            dict.removeKey(key);
        }
        dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(0));
    }
    if (!writePDF(*document, prepared)) {
        throw QuilloryError::encodingFailed("pdf: redraw input");
    }
    return result;
}

} // namespace

namespace {

// Page i of the source lands on page i of the redrawn document, moved by minus its recorded crop-box origin.
PDFPageMapping redrawMapping(const std::vector<QPDFPageObjectHelper>& filteredPages,
                             const std::vector<PDFPoint>& origins, std::size_t count) {
    return [&filteredPages, &origins, count](int index) -> std::optional<PDFDestinationTarget> {
        if (index < 0 || static_cast<std::size_t>(index) >= count) {
            return std::nullopt;
        }
        const auto i = static_cast<std::size_t>(index);
        return PDFDestinationTarget{filteredPages[i].getObjectHandle(), origins[i]};
    };
}

} // namespace

void copyAnnotations(QPDF& source, QPDF& filtered, const std::vector<PDFPoint>& origins) {
    auto sourcePages = QPDFPageDocumentHelper(source).getAllPages();
    auto filteredPages = QPDFPageDocumentHelper(filtered).getAllPages();
    const std::size_t count = std::min({origins.size(), sourcePages.size(), filteredPages.size()});
    const PDFPageMapping mapping = redrawMapping(filteredPages, origins, count);
    for (std::size_t i = 0; i < count; ++i) {
        auto target = filteredPages[i].getObjectHandle();
        const PDFPoint& origin = origins[i];
        for (auto& helper : sourcePages[i].getAnnotations()) {
            auto annotation = helper.getObjectHandle();
            const std::string type = pdfAnnotationType(annotation);
            if (pdfPreservedAnnotationTypes().count(type) == 0 || type == "Popup") {
                continue;
            }
            auto clean = annotation.shallowCopy();
            for (const char* key : kSourceBoundKeys) {
                clean.removeKey(key);
            }
            if (auto rect = annotation.getKey("/Rect"); rect.isArray()) {
                clean.replaceKey("/Rect", shiftedNumbers(rect, origin));
            }
            if (auto quads = annotation.getKey("/QuadPoints"); quads.isArray()) {
                clean.replaceKey("/QuadPoints", shiftedNumbers(quads, origin));
            }
            // Copy through an indirect object in the (in-memory) source: qpdf copies indirect objects only.
            auto copy = filtered.copyForeignObject(source.makeIndirectObject(clean));
            copy.replaceKey("/P", target);
            retargetLinks(source, annotation, copy, mapping);
            auto action = annotation.getKey("/A");
            if (action.isDictionary() && !copy.hasKey("/A") &&
                !(action.getKey("/S").isName() && action.getKey("/S").getName() == "/GoTo")) {
                auto actionCopy =
                    action.isIndirect() ? action : source.makeIndirectObject(action.shallowCopy());
                copy.replaceKey("/A", filtered.copyForeignObject(actionCopy));
            }
            auto annots = target.getKey("/Annots");
            if (!annots.isArray()) {
                annots = QPDFObjectHandle::newArray();
                target.replaceKey("/Annots", annots);
            }
            annots.appendItem(copy);
        }
    }
}

bool applyImageReduction(QPDF& source, const std::filesystem::path& input,
                         const std::filesystem::path& output, const ImageReductionSettings& settings,
                         const GhostscriptRunner& ghostscript, const std::stop_token& stop,
                         const std::function<void(double)>& pageProgress) {
    const auto pageCount = static_cast<int>(QPDFPageDocumentHelper(source).getAllPages().size());
    if (pageCount < 1) {
        return false;
    }
    auto unrotated = output;
    unrotated.replace_extension("unrotated.pdf");
    auto prepared = output;
    prepared.replace_extension("prepared.pdf");
    RemoveOnExit temporaries{{prepared, unrotated}};

    PreparedPages pages;
    try {
        pages = prepareForRedraw(input, prepared, stop);
    } catch (const CancellationError&) {
        throw;
    } catch (const QuilloryError& error) {
        if (error.errorCase() == QuilloryError::Case::pdfLoadFailed) {
            throw;
        }
        return false;
    } catch (const std::exception&) {
        return false; // qpdf could not rewrite this document's pages: the pass yields nothing
    }
    try {
        ghostscript.run(
            ghostscriptArguments(settings, prepared, unrotated), stop,
            [&](int page) {
                // "Page N" announces page N; the ones before it are done.
                pageProgress(static_cast<double>(page - 1) / pageCount);
            },
            unrotated.parent_path());
    } catch (const QuilloryError&) {
        return false; // a crash, hang, failure or missing ghostscript costs this pass only
    }
    pageProgress(1.0);

    bool rotated = false;
    for (int rotation : pages.rotations) {
        rotated = rotated || rotation != 0;
    }
    const auto outline = readOutline(source);
    if (!pages.removedAnnotations && !rotated && !outline) {
        if (pdfPageCount(unrotated) != pageCount) {
            return false;
        }
        std::filesystem::rename(unrotated, output); // a failure here is a file-system error of the call
        return true;
    }
    // Re-rotating and copying the annotations back touch only our own files; if qpdf cannot do it on the
    // redrawn document, the pass yields nothing.
    try {
        auto filtered = loadPDF(unrotated, unrotated.filename().string());
        auto filteredPages = QPDFPageDocumentHelper(*filtered).getAllPages();
        if (static_cast<int>(filteredPages.size()) != pageCount) {
            return false;
        }
        for (std::size_t i = 0; i < filteredPages.size(); ++i) {
            if (pages.rotations[i] != 0) {
                filteredPages[i].getObjectHandle().replaceKey(
                    "/Rotate", QPDFObjectHandle::newInteger(pages.rotations[i]));
            }
        }
        if (pages.removedAnnotations) {
            copyAnnotations(source, *filtered, pages.origins);
        }
        if (outline) {
            copyOutline(source, *outline, *filtered,
                        redrawMapping(filteredPages, pages.origins,
                                      std::min(filteredPages.size(), pages.origins.size())));
        }
        return writePDF(*filtered, output);
    } catch (const std::exception&) {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        return false;
    }
}

} // namespace quillory

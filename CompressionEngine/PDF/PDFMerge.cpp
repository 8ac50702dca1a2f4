// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDF/PDFMerge.h"

#include "Cancellation.h"
#include "PDF/PDFDocumentSupport.h"
#include "QuilloryError.h"
#include "StagedOutput.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <memory>

namespace quillory {

namespace {

// qpdf copies a page without following references into other pages, so a link to a page copied later
// would point at nothing. Once all pages of one input are in, each copied annotation's destination is
// re-targeted to the copy of the page it named.
void retargetCopiedLinks(QPDF& source, std::vector<QPDFPageObjectHelper>& sourcePages,
                         std::vector<QPDFObjectHandle>& copiedPages) {
    const PDFPageMapping mapping = [&](int index) -> std::optional<PDFDestinationTarget> {
        if (index < 0 || static_cast<std::size_t>(index) >= copiedPages.size()) {
            return std::nullopt;
        }
        return PDFDestinationTarget{copiedPages[static_cast<std::size_t>(index)], {0, 0}};
    };
    for (std::size_t i = 0; i < copiedPages.size(); ++i) {
        auto originals = sourcePages[i].getObjectHandle().getKey("/Annots");
        auto copies = copiedPages[i].getKey("/Annots");
        if (!originals.isArray() || !copies.isArray() ||
            originals.getArrayNItems() != copies.getArrayNItems()) {
            continue;
        }
        for (int k = 0; k < originals.getArrayNItems(); ++k) {
            auto original = originals.getArrayItem(k);
            auto copy = copies.getArrayItem(k);
            if (original.isDictionary() && copy.isDictionary()) {
                retargetLinks(source, original, copy, mapping);
            }
        }
    }
}

} // namespace

std::vector<std::filesystem::path> mergePDFs(const std::vector<std::filesystem::path>& inputs,
                                             const std::filesystem::path& target,
                                             const std::stop_token& stop) {
    const auto ordered = sortedByFileName(inputs);
    QPDF merged;
    merged.emptyPDF();
    QPDFPageDocumentHelper mergedPages(merged);
    QPDFAcroFormDocumentHelper mergedForm(merged);
    // Copied stream data is read from the sources when the merged file is written: keep them open.
    std::vector<std::unique_ptr<QPDF>> sources;

    for (const auto& url : ordered) {
        const std::string name = url.filename().string();
        sources.push_back(loadPDF(url, name, true));
        QPDF& source = *sources.back();
        try {
            auto pages = QPDFPageDocumentHelper(source).getAllPages();
            QPDFAcroFormDocumentHelper sourceForm(source);
            const bool hasForm = sourceForm.hasAcroForm();
            std::vector<QPDFObjectHandle> copies;
            for (auto& page : pages) {
                checkCancellation(stop);
                mergedPages.addPage(page, false);
                // The document's own page list is kept up to date by addPage; the helper's list would be
                // rebuilt for every page, making a merge quadratic in pages.
                auto copy = merged.getAllPages().back();
                if (hasForm) {
                    // Gives the copy private annotations and adds its fields to the merged form.
                    mergedForm.fixCopiedAnnotations(copy, page.getObjectHandle(), sourceForm);
                }
                copies.push_back(copy);
            }
            retargetCopiedLinks(source, pages, copies);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            throw QuilloryError::pdfLoadFailed(name);
        }
    }

    checkCancellation(stop);
    if (merged.getAllPages().empty() || !writePDF(merged, target)) {
        throw QuilloryError::encodingFailed("pdf: merge write");
    }
    return ordered;
}

} // namespace quillory

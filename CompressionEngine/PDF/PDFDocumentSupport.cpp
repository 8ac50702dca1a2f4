// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDF/PDFDocumentSupport.h"

#include <locale>
#include <sstream>

#include "QuilloryError.h"

#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>

namespace quillory {

std::string pdfNumberText(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(10);
    out << value;
    return out.str();
}

namespace {

std::shared_ptr<QPDFLogger> quietLogger() {
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    return logger;
}

std::unique_ptr<QPDF> openQuietly(const std::filesystem::path& path) {
    auto document = std::make_unique<QPDF>();
    document->setLogger(quietLogger());
    document->setSuppressWarnings(true);
    document->setAttemptRecovery(true);
    document->processFile(path.c_str(), "");
    return document;
}

QPDFObjectHandle copyScalar(QPDFObjectHandle value) {
    if (value.isInteger()) {
        return QPDFObjectHandle::newInteger(value.getIntValue());
    }
    if (value.isReal()) {
        return QPDFObjectHandle::newReal(value.getRealValue());
    }
    if (value.isName()) {
        return QPDFObjectHandle::newName(value.getName());
    }
    if (value.isBool()) {
        return QPDFObjectHandle::newBool(value.getBoolValue());
    }
    return QPDFObjectHandle::newNull();
}

QPDFObjectHandle shifted(QPDFObjectHandle value, double by) {
    if (!value.isNumber()) {
        return copyScalar(value); // null: an unspecified coordinate stays unspecified
    }
    if (by == 0) {
        return copyScalar(value);
    }
    return QPDFObjectHandle::newReal(value.getNumericValue() - by, 4);
}

QPDFObjectHandle explicitDestination(QPDF& source, QPDFObjectHandle destination) {
    if (destination.isName() || destination.isString()) {
        QPDFOutlineDocumentHelper outlines(source);
        destination = outlines.resolveNamedDest(destination);
    }
    if (destination.isDictionary() && destination.hasKey("/D")) {
        destination = destination.getKey("/D");
    }
    return destination;
}

} // namespace

const std::set<std::string>& pdfPreservedAnnotationTypes() {
    static const std::set<std::string> types{"Link",      "Text",     "Highlight", "Underline",
                                             "StrikeOut", "Squiggly", "Popup"};
    return types;
}

std::string pdfAnnotationType(QPDFObjectHandle annotation) {
    if (!annotation.isDictionary()) {
        return {};
    }
    auto subtype = annotation.getKey("/Subtype");
    if (!subtype.isName() || subtype.getName().size() < 2) {
        return {};
    }
    return subtype.getName().substr(1);
}

PDFAnnotationFlags pdfAnnotationFlags(QPDF& document) {
    PDFAnnotationFlags flags;
    for (auto& page : QPDFPageDocumentHelper(document).getAllPages()) {
        for (auto& annotation : page.getAnnotations()) {
            if (pdfAnnotationType(annotation.getObjectHandle()) == "Widget") {
                return {true, true};
            }
            flags.hasAnnotations = true;
        }
    }
    return flags;
}

bool pdfHasAttachmentsOrOutline(QPDF& document) {
    auto root = document.getRoot();
    auto outlines = root.getKey("/Outlines");
    if (outlines.isDictionary() && outlines.getKey("/First").isDictionary()) {
        return true;
    }
    auto names = root.getKey("/Names");
    if (names.isDictionary() && names.hasKey("/EmbeddedFiles")) {
        return true;
    }
    for (auto& page : QPDFPageDocumentHelper(document).getAllPages()) {
        if (!page.getAnnotations("/FileAttachment").empty()) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<QPDF> loadPDF(const std::filesystem::path& path, const std::string& name, bool allowEmpty) {
    try {
        auto document = openQuietly(path);
        const auto pageCount = QPDFPageDocumentHelper(*document).getAllPages().size();
        if (pageCount == 0 && !allowEmpty) {
            throw QuilloryError::pdfLoadFailed(name);
        }
        return document;
    } catch (const QuilloryError&) {
        throw;
    } catch (const std::exception&) {
        // Unreadable, beyond qpdf's recovery, or locked by a user password (QPDFExc qpdf_e_password).
        throw QuilloryError::pdfLoadFailed(name);
    }
}

int pdfPageCount(const std::filesystem::path& path) noexcept {
    try {
        auto document = openQuietly(path);
        return static_cast<int>(QPDFPageDocumentHelper(*document).getAllPages().size());
    } catch (...) {
        return 0;
    }
}

bool writePDF(QPDF& document, const std::filesystem::path& path) noexcept {
    try {
        QPDFWriter writer(document, path.c_str());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
        writer.write();
        return true;
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return false;
    }
}

std::optional<PDFBox> pdfCropBox(QPDFPageObjectHelper& page) {
    auto box = page.getCropBox();
    if (!box.isArray() || box.getArrayNItems() != 4) {
        return std::nullopt;
    }
    std::array<double, 4> values{};
    for (int i = 0; i < 4; ++i) {
        auto item = box.getArrayItem(i);
        if (!item.isNumber() || !std::isfinite(item.getNumericValue())) {
            return std::nullopt;
        }
        values[static_cast<std::size_t>(i)] = item.getNumericValue();
    }
    return PDFBox{std::min(values[0], values[2]), std::min(values[1], values[3]),
                  std::max(values[0], values[2]), std::max(values[1], values[3])};
}

int pdfPageRotation(QPDFPageObjectHelper& page) {
    auto rotate = page.getAttribute("/Rotate", false);
    if (!rotate.isInteger()) {
        return 0;
    }
    const long long degrees = rotate.getIntValue();
    if (degrees % 90 != 0) {
        return 0; // not a valid rotation: viewers ignore it
    }
    return static_cast<int>(((degrees % 360) + 360) % 360);
}

std::optional<QPDFObjectHandle> mapDestination(QPDF& source, QPDFObjectHandle destination,
                                               const PDFPageMapping& mapping) {
    try {
        auto resolved = explicitDestination(source, destination);
        if (!resolved.isArray() || resolved.getArrayNItems() < 2) {
            return std::nullopt;
        }
        auto page = resolved.getArrayItem(0);
        if (!page.isIndirect() || !page.isDictionary()) {
            return std::nullopt;
        }
        const int index = source.findPage(page.getObjGen());
        const auto target = mapping(index);
        if (!target) {
            return std::nullopt;
        }
        auto kind = resolved.getArrayItem(1);
        const std::string fit = kind.isName() ? kind.getName() : "";
        // Which array items (from index 2) are x or y coordinates, by destination kind.
        std::vector<char> axes;
        if (fit == "/XYZ") {
            axes = {'x', 'y', '-'};
        } else if (fit == "/FitH" || fit == "/FitBH") {
            axes = {'y'};
        } else if (fit == "/FitV" || fit == "/FitBV") {
            axes = {'x'};
        } else if (fit == "/FitR") {
            axes = {'x', 'y', 'x', 'y'};
        }
        auto mapped = QPDFObjectHandle::newArray();
        mapped.appendItem(target->page);
        mapped.appendItem(copyScalar(kind));
        for (int i = 2; i < resolved.getArrayNItems(); ++i) {
            auto item = resolved.getArrayItem(i);
            const std::size_t axis = static_cast<std::size_t>(i - 2);
            const char which = axis < axes.size() ? axes[axis] : '-';
            const double by = which == 'x' ? target->origin.x : which == 'y' ? target->origin.y : 0;
            mapped.appendItem(shifted(item, by));
        }
        return mapped;
    } catch (const std::exception&) {
        return std::nullopt; // a page that is not in the document, or a malformed destination
    }
}

void retargetLinks(QPDF& source, QPDFObjectHandle original, QPDFObjectHandle copy,
                   const PDFPageMapping& mapping) {
    if (original.hasKey("/Dest")) {
        if (auto mapped = mapDestination(source, original.getKey("/Dest"), mapping)) {
            copy.replaceKey("/Dest", *mapped);
        } else {
            copy.removeKey("/Dest");
        }
    }
    auto action = original.getKey("/A");
    if (action.isDictionary() && action.getKey("/S").isName() && action.getKey("/S").getName() == "/GoTo") {
        if (auto mapped = mapDestination(source, action.getKey("/D"), mapping)) {
            auto goTo = QPDFObjectHandle::newDictionary();
            goTo.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
            goTo.replaceKey("/D", *mapped);
            copy.replaceKey("/A", goTo);
        } else {
            copy.removeKey("/A");
        }
    }
}

} // namespace quillory

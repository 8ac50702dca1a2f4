// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDFLoading.h"

#include "PDFRepair.h"
#include "QuilloryError.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <fstream>

namespace quillory {
namespace {

// Opens PDFs through qpdf without output and falls back on a rebuilt cross-reference when qpdf
// gives up. loadPDF tries the plain open, then the rebuilt copy, then cuts page tree loops before
// it counts pages, and turns failures into pdfLoadFailed with a short detail. pdfPageForRendering
// builds on it and writes a one-page copy only for a document that needed recovery.
std::shared_ptr<QPDFLogger> quietLogger() {
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    return logger;
}

std::unique_ptr<QPDF> quietDocument() {
    auto document = std::make_unique<QPDF>();
    document->setLogger(quietLogger());
    document->setSuppressWarnings(true);
    document->setAttemptRecovery(true);
    return document;
}

// The file with a rebuilt cross-reference stream, read from memory; null when it can't be rebuilt or read.
std::unique_ptr<QPDF> openRebuilt(const std::filesystem::path& path) noexcept {
    // Runs inside loadPDF's catch handlers, so every failure becomes null here and loadPDF reports
    // it as "unreadable".
    try {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (error || size > PDFRepair::kLargestRebuiltFile) {
            return nullptr;
        }
        std::ifstream in(path, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            return nullptr;
        }
        std::optional<std::string> rebuilt = PDFRepair::withRebuiltCrossReference(bytes);
        if (!rebuilt) {
            return nullptr;
        }
        // qpdf reads objects on demand, long after this function returns, so the bytes go into a
        // Buffer that the input source owns (the true argument).
        auto buffer = std::make_unique<Buffer>(rebuilt->size());
        std::copy(rebuilt->begin(), rebuilt->end(), buffer->getBuffer());
        auto document = quietDocument();
        document->processInputSource(
            std::make_shared<BufferInputSource>(path.filename().string(), buffer.release(), true));
        return document;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

std::unique_ptr<QPDF> openPDFQuietly(const std::filesystem::path& path) {
    auto document = quietDocument();
    document->processFile(path.c_str(), "");
    return document;
}

std::unique_ptr<QPDF> loadPDF(const std::filesystem::path& path, const std::string& name, bool allowEmpty,
                              bool* repaired) {
    bool rebuilt = false;
    std::unique_ptr<QPDF> document;
    try {
        document = openPDFQuietly(path);
    } catch (const QPDFExc& error) {
        // A password is no damage, so no rebuild is tried. This handler must stay ahead of the
        // std::exception one, which would catch QPDFExc too.
        if (error.getErrorCode() == qpdf_e_password) {
            throw QuilloryError::pdfLoadFailed(name, "locked");
        }
        // Beyond qpdf's own recovery, which finds no trailer in a file whose cross-reference data sits in
        // a stream: rebuilt from the objects themselves, as viewers do.
        document = openRebuilt(path);
        rebuilt = document != nullptr;
    } catch (const std::exception&) {
        document = openRebuilt(path);
        rebuilt = document != nullptr;
    }
    if (!document) {
        throw QuilloryError::pdfLoadFailed(name, "unreadable");
    }
    try {
        // The cut comes before getAllPages, so that the pages are listed from the repaired tree.
        // The caller's flag is set only once this step has succeeded.
        const bool cut = PDFRepair::cutPageTreeLoops(*document);
        if (repaired != nullptr) {
            *repaired = rebuilt || cut;
        }
        const auto pageCount = QPDFPageDocumentHelper(*document).getAllPages().size();
        if (pageCount == 0 && !allowEmpty) {
            throw QuilloryError::pdfLoadFailed(name, "no pages");
        }
        return document;
    } catch (const QuilloryError&) {
        // QuilloryError is a std::exception as well; without this handler "no pages" would be
        // reported as "page tree".
        throw;
    } catch (const std::exception&) {
        throw QuilloryError::pdfLoadFailed(name, "page tree");
    }
}

std::optional<std::string> pdfPageForRendering(const std::filesystem::path& path, int pageIndex,
                                               const std::string& name, const PDFWorkBounds::Limits& limits) {
    bool repaired = false;
    const auto document = loadPDF(path, name, false, &repaired);
    // Warnings while loading mean qpdf reconstructed what the file's own tables got wrong.
    const bool recovered = repaired || document->anyWarnings();
    // Runs after the warnings were read, so warnings raised by this check don't count as recovery,
    // and before the copy is written, so a refused page costs no writing.
    PDFWorkBounds::checkPage(*document, path, pageIndex, name, limits);
    if (!recovered) {
        return std::nullopt;
    }
    try {
        QPDFPageDocumentHelper pages(*document);
        const auto all = pages.getAllPages();
        // Counts from size - 1 down to 0. With three pages and pageIndex 1, pages 2 and 0 go, and
        // the wanted page is then the first and only one of the copy.
        for (std::size_t i = all.size(); i-- > 0;) {
            if (i != static_cast<std::size_t>(pageIndex)) {
                pages.removePage(all[i]);
            }
        }
        QPDFWriter writer(*document);
        writer.setOutputMemory();
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        // Copied into a string, so the result doesn't depend on the writer or its buffer.
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception&) {
        throw QuilloryError::pdfLoadFailed(name, "repaired copy");
    }
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDF/PDFCompressor.h"

#include "Cancellation.h"
#include "EnumText.h"
#include "FileError.h"
#include "FileSizing.h"
#include "OutputNaming.h"
#include "PDF/ImageReductionSettings.h"
#include "PDF/PDFDocumentSupport.h"
#include "PDF/PDFImageReductionPass.h"
#include "PDF/PDFRasterPass.h"
#include "QuilloryError.h"

#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cstdint>

namespace quillory {

namespace {

// Hands rising progress to the caller, dropping rises under 0.01 except where a value is always reported.
class PDFProgress {
public:
    // The handler is kept by reference, so it must outlive this object; compressPDF passes its own
    // parameter, which does.
    explicit PDFProgress(const ProgressHandler& handler) : handler_(handler) {}
    // An empty handler is allowed: the value is still recorded, so later rises are measured from
    // it.
    void always(double value) {
        last_ = value;
        if (handler_) {
            handler_(value);
        }
    }
    void rise(double value) {
        // A value is compared with the last reported one, not the last offered one, so small steps
        // add up. After a report of 0.30, 0.305 is dropped but 0.312 goes through. Values that
        // fall are dropped too, which keeps progress from running backwards.
        value = std::clamp(value, 0.0, 1.0);
        if (value - last_ >= 0.01) {
            always(value);
        }
    }
    // Pass 2's page fraction f maps onto 0.25...0.6.
    void imageReductionPages(double f) { rise(f >= 0 ? 0.25 + 0.35 * std::min(f, 1.0) : 0.25); }
    // Pass 3's page i of n maps onto 0.6...0.98.
    void rasterPages(int page, int pageCount) {
        // The page count is raised to at least 1 so that the division is defined. Page 5 of 10
        // gives 0.5 and reports 0.6 + 0.19 = 0.79.
        const double f = static_cast<double>(page) / std::max(pageCount, 1);
        rise(f >= 0 ? 0.6 + 0.38 * std::min(f, 1.0) : 0.6);
    }
    [[nodiscard]] double last() const { return last_; }

private:
    const ProgressHandler& handler_;
    double last_ = 0;
};

// The size is measured once, when the pass finishes, and later comparisons use this stored number.
struct PassResult {
    std::filesystem::path file;
    std::int64_t bytes = 0;
};

// Pass 1: qpdf re-save, Flate images re-stored as JPEG where that is smaller, streams recompressed, objects
// packed into object streams. Nothing is downsampled and the document's structure is kept.
bool resaveWithJPEGImages(const std::filesystem::path& input, const std::filesystem::path& output) noexcept {
    try {
        QPDFJob job;
        auto logger = QPDFLogger::create();
        // Without these, qpdf would write its messages to the standard streams of the whole
        // process.
        logger->setInfo(logger->discard());
        logger->setWarn(logger->discard());
        logger->setError(logger->discard());
        job.setLogger(logger);
        job.config()
            ->inputFile(input.string())
            ->outputFile(output.string())
            ->optimizeImages()
            ->recompressFlate()
            ->compressionLevel("9")
            ->objectStreams("generate")
            ->warningExit0()
            ->checkConfiguration();
        job.run();
        // Warnings alone don't reject the re-save; the caller decides by size and page count
        // whether the file is usable.
        return job.getExitCode() != QPDFJob::EXIT_ERROR && std::filesystem::is_regular_file(output);
    } catch (...) {
        // The error_code overload keeps a failed removal from throwing out of a noexcept function,
        // which would end the process.
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        return false;
    }
}

// A pass result counts only when it is a readable PDF with every page of the source.
bool keepsPages(const std::filesystem::path& file, int sourcePageCount) {
    // pdfPageCount gives 0 for a file it can't read, so a broken result fails here for a source
    // that has pages.
    return pdfPageCount(file) == sourcePageCount;
}

} // namespace

StagedOutput compressPDF(const std::filesystem::path& input, CompressionPreset preset,
                         const std::filesystem::path& workFolder, const ProgressHandler& progress,
                         const std::stop_token& stop, const PDFCompressionOptions& options) {
    const std::optional<PDFPresetParameters>& parameters = presetFacts(preset).pdf;
    if (!parameters) {
        throw QuilloryError::unsupportedFileType(std::string(rawValue(preset)));
    }
    const std::string name = input.filename().string();
    bool repaired = false;
    auto source = loadPDF(input, name, false, &repaired);
    const int sourcePageCount = static_cast<int>(QPDFPageDocumentHelper(*source).getAllPages().size());
    // Taken from the input even when a repaired copy is used below, so savings are measured
    // against the file the caller handed in.
    const std::int64_t originalBytes = FileSizing::byteCount(input);
    // Every pass reads the document from a file: a damaged one in the form it loaded in.
    std::filesystem::path document = input;
    if (repaired) {
        document = stagedFileURL(workFolder, "pdf");
        if (!writePDF(*source, document)) {
            throw QuilloryError::pdfLoadFailed(name, "repaired copy");
        }
    }
    // This has to come before the first pass, and it looks at the file the passes will read, which
    // may be the repaired copy.
    PDFWorkBounds::checkDocument(document, name, options.workLimits);
    PDFAnnotationFlags flags;
    bool hasAttachments = false;
    bool hasOutline = false;
    try {
        flags = pdfAnnotationFlags(*source);
        hasAttachments = pdfHasAttachments(*source);
        hasOutline = pdfHasOutline(*source);
    } catch (const std::exception&) {
        throw QuilloryError::pdfLoadFailed(name, "annotations"); // an annotation list qpdf cannot read
    }
    // Embedded files survive only the structure-keeping re-save; an outline survives the redraw, which
    // carries it across, as long as it reads as a tree.
    const bool keepsOnlyStructure = hasAttachments || (hasOutline && !readOutline(*source));

    PDFProgress reporter(progress);
    reporter.always(0.02);

    std::optional<PassResult> best;
    // Captures `best` by reference, so a call sees the winner so far. With 1,000,000 original
    // bytes, a best of 900,000 saves 0.10 and the next pass is tried; 800,000 saves 0.20 and is
    // enough. A best larger than the input gives a negative saving, which also counts as too
    // little.
    const auto savingTooLittle = [&] {
        if (!best) {
            return true;
        }
        const double saving = 1.0 - static_cast<double>(best->bytes) /
                                        static_cast<double>(std::max<std::int64_t>(originalBytes, 1));
        return saving < kPDFTooLittleSaving;
    };

    // Pass 1.
    const auto resaved = stagedFileURL(workFolder, "pdf");
    const bool resaveWritten = resaveWithJPEGImages(document, resaved);
    // The re-save takes no stop token, so a cancellation requested while it ran is acted on here.
    checkCancellation(stop);
    const std::int64_t resavedBytes = resaveWritten ? FileSizing::byteCount(resaved) : 0;
    reporter.always(0.25);
    if (resaveWritten && resavedBytes > 0 && keepsPages(resaved, sourcePageCount)) {
        // Accepted even when larger than the input: it then serves as the mark for the later
        // passes, and the final comparison rejects it if nothing better turns up.
        best = PassResult{resaved, resavedBytes};
    }

    // Pass 2.
    if (!flags.hasFormWidgets && !keepsOnlyStructure &&
        (parameters->alwaysTriesImageReduction || savingTooLittle())) {
        const auto reduced = stagedFileURL(workFolder, "pdf");
        // The time limit grows with the document: with the default options, 100 pages get 60 + 100
        // * 5 = 560 seconds.
        const GhostscriptRunner ghostscript(GhostscriptRunner::Options{
            options.ghostscriptExecutable,
            options.ghostscriptBaseTimeLimit + options.ghostscriptTimePerPage * sourcePageCount});
        const bool written = applyImageReduction(
            *source, document, reduced, imageReductionSettings(parameters->dpi, parameters->quality),
            ghostscript, stop, [&](double f) { reporter.imageReductionPages(f); });
        const std::int64_t bytes = written ? FileSizing::byteCount(reduced) : 0;
        // A redraw must earn its place over the structure-keeping result: against a best of
        // 800,000 bytes it has to come in under 720,000. With no earlier result, a nonempty file
        // with the right page count is enough.
        if (written && bytes > 0 && keepsPages(reduced, sourcePageCount) &&
            (!best ||
             static_cast<double>(bytes) < kPDFImageReductionFactor * static_cast<double>(best->bytes))) {
            best = PassResult{reduced, bytes};
        }
    }
    // Brings progress to the start of pass 3's range when pass 2 was skipped; after a full pass 2
    // the rise is too small and is dropped.
    reporter.rise(0.6);

    // Pass 3.
    if (!flags.hasAnnotations && !hasOutline && !keepsOnlyStructure && savingTooLittle()) {
        // Pages turned into pictures lose their text and vector content, so the bar is higher:
        // against a best of 900,000 bytes the result must be under 450,000.
        const auto rasterized = stagedFileURL(workFolder, "pdf");
        (void)rasterizePDF(
            document, name, rasterized, parameters->dpi, parameters->quality, stop,
            [&](int page, int pageCount) { reporter.rasterPages(page, pageCount); }, options.rasterTimeLimit);
        const std::int64_t bytes = FileSizing::byteCount(rasterized);
        if (bytes > 0 && keepsPages(rasterized, sourcePageCount) &&
            (!best || static_cast<double>(bytes) < kPDFRasterFactor * static_cast<double>(best->bytes))) {
            best = PassResult{rasterized, bytes};
        }
    }
    reporter.always(1.0);

    // The thresholds above only rank the passes against each other; this is the one comparison
    // with the input, and an equal size doesn't count as a gain. The page count is read again from
    // the file about to be returned.
    if (best && best->bytes < originalBytes && keepsPages(best->file, sourcePageCount)) {
        return StagedOutput{best->file, "pdf", {}};
    }
    // Copies the input itself, not the repaired document, so the caller gets back the bytes it
    // supplied.
    const auto copy = stagedFileURL(workFolder, "pdf");
    try {
        OutputNaming::copyWithoutOverwriting(input, copy);
    } catch (const FileError& error) {
        throw QuilloryError::outputWriteFailed(name, error.posixCode());
    } catch (const std::exception&) {
        throw QuilloryError::outputWriteFailed(name);
    }
    return StagedOutput{copy, "pdf", {{ArtifactMetadataKey::alreadyOptimal, "true"}}};
}

} // namespace quillory

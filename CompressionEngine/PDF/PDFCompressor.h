// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF compressor. Up to three passes, each tried only while the earlier ones saved too little:
//  1. a structure-keeping re-save with qpdf (images stored as JPEG, no downsampling);
//  2. an image-reducing redraw through ghostscript at the resolution and JPEG quality of the preset's
//     PDFPresetParameters;
//  3. a raster pass that stores every page as one JPEG.
// Documents are protected by what they carry: form fields keep them out of passes 2 and 3, any annotation
// or an outline out of pass 3 (pass 2 carries links, markup and the outline across), and embedded files (or
// an outline that is no readable tree) out of passes 2 and 3. A pass result counts only with the source's
// page count. When nothing beats the input, the input is staged unchanged and marked already optimal. A
// damaged input that loads only after repair (PDFRepair) is repaired into the work folder first, and the
// passes work on that copy.
#pragma once

#include "CompressionPreset.h"
#include "EngineProtocols.h"
#include "PDF/GhostscriptRunner.h"
#include "PDFWorkBounds.h"
#include "StagedOutput.h"

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>

namespace quillory {

inline constexpr double kPDFTooLittleSaving = 0.15;     // below this the next pass is tried
inline constexpr double kPDFImageReductionFactor = 0.9; // pass 2 must beat the best by more than 10 %
inline constexpr double kPDFRasterFactor = 0.5;         // pass 3 must beat the best by more than half

struct PDFCompressionOptions {
    std::string ghostscriptExecutable = "gs";
    // The redraw is given this much time plus a share per page before it is abandoned as hung.
    std::chrono::milliseconds ghostscriptBaseTimeLimit{std::chrono::seconds(60)};
    std::chrono::milliseconds ghostscriptTimePerPage{std::chrono::seconds(5)};
    // What the document may inflate to and draw per page before any pass runs (renderers and qpdf can't
    // be stopped part-way through a stream or an image).
    PDFWorkBounds::Limits workLimits;
    // The page-by-page redraw stops after this long and yields nothing (documents of many thousand pages).
    std::chrono::milliseconds rasterTimeLimit{std::chrono::minutes(1)};
};

// Compresses `input` inside `workFolder` (the compressor's work folder). Progress: 0.02 after loading,
// 0.25 after pass 1, pass 2 up to 0.6, pass 3 up to 0.98, then 1.0; rises under 0.01 are not reported.
// Throws QuilloryError (unsupportedFileType with the preset's name, pdfLoadFailed, encodingFailed,
// outputWriteFailed), CancellationError, or a file-system error. Never modifies the input.
[[nodiscard]] StagedOutput compressPDF(const std::filesystem::path& input, CompressionPreset preset,
                                       const std::filesystem::path& workFolder,
                                       const ProgressHandler& progress, const std::stop_token& stop,
                                       const PDFCompressionOptions& options = {});

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The compressor with its real PDF family compressor and merger, end to end on generated documents.
#include "BoundedWait.h"
#include "MediaCompressor.h"
#include "PDFTestDocuments.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

using namespace quillory;

namespace {

// Reopens the file with qpdf and counts its pages, so the number comes from the bytes on disk and
// not from what the compressor reports. qpdf throws on a file it cannot read, which fails the
// calling test.
std::size_t pagesOf(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    return QPDFPageDocumentHelper(pdf).getAllPages().size();
}

void writeDocument(const std::filesystem::path& path, int pages, int imagePixels) {
    quillory::testing::TestPDF pdf;
    for (int i = 0; i < pages; ++i) {
        pdf.addPage(quillory::testing::TestPage{}.size(300, 300).image(imagePixels));
    }
    pdf.write(path);
}

} // namespace

TEST(MediaCompressorWithRealPDFCompressor, CompressesAndMergesRealDocuments) {
    const test::TestFolder folder;
    const auto report = folder / "Report.pdf";
    writeDocument(report, 2, 400);
    const auto before = test::readFile(report);
    FamilyCompressors compressors = FamilyCompressors::standard();
    // Adapts argument order: the family signature passes the work folder before the preset, while
    // compressPDF wants the preset first. It also supplies the test's own Ghostscript settings.
    // Only the pdf entry is replaced, so merging still uses the standard merger.
    compressors.pdf = [](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                         CompressionPreset preset, const ProgressHandler& progress, std::stop_token stop) {
        return compressPDF(input, preset, workFolder, progress, stop,
                           quillory::testing::unhurriedGhostscript());
    };
    MediaCompressor compressor(compressors);

    const auto compressed = test::boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        // The empty braces are a default stop token, which has no stop state, so this call cannot
        // be cancelled.
        compressor.compress(report, CompressionPreset::pdfEmail96DPI, folder / "out", [](double) {}, {}, done);
    });
    // Must be an assertion that leaves the test: std::get on the success type below would throw if
    // the outcome held a Failure.
    ASSERT_TRUE(succeeded(compressed)) << std::get<Failure>(compressed).description;
    const auto& artifact = std::get<ProcessedArtifact>(compressed);
    EXPECT_EQ(artifact.outputURL, folder / "out" / "Report_compressed.pdf");
    EXPECT_EQ(pagesOf(artifact.outputURL), 2u);
    EXPECT_LT(artifact.sizeMetrics->outputBytes, artifact.sizeMetrics->originalBytes);
    EXPECT_EQ(test::readFile(report), before) << "the input is never changed";

    const auto second = folder / "Scan 10.pdf";
    writeDocument(second, 1, 64);
    const auto merged = test::boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        // The later name is passed first on purpose. "Report.pdf" sorts before "Scan 10.pdf", so
        // the artifact must name the report as its source, and 1 + 2 input pages must give 3.
        compressor.mergeAndCompressPDFs({second, report}, CompressionPreset::pdfScreen144DPI, folder / "out", {}, done);
    });
    ASSERT_TRUE(succeeded(merged)) << std::get<Failure>(merged).description;
    EXPECT_EQ(std::get<ProcessedArtifact>(merged).outputURL, folder / "out" / "Merged_2_PDFs.pdf");
    EXPECT_EQ(pagesOf(std::get<ProcessedArtifact>(merged).outputURL), 3u);
    EXPECT_EQ(std::get<ProcessedArtifact>(merged).sourceURL, report);
}

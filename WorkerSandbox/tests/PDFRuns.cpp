// SPDX-License-Identifier: GPL-3.0-or-later
// The compressor as the tests run it (ghostscript unhurried, as the sanitizers slow it down) and their PDFs.
#include "FamilyCompressors.h"
#include "MediaCompressor.h"
#include "PDFTestDocuments.h"

namespace quillory::test {

// Writes a one-page test PDF, with an image only when imagePixels is above zero, and compresses
// files with the standard compressors, except that PDFs go through a call that passes its own
// ghostscript setting.
void writeTestPDF(const std::filesystem::path& path, int imagePixels) {
    testing::TestPDF pdf;
    testing::TestPage page = testing::TestPage{}.size(300, 300);
    if (imagePixels > 0) {
        page.image(imagePixels);
    }
    pdf.addPage(page);
    pdf.write(path);
}

ProcessedArtifact compressForTest(const std::filesystem::path& input, CompressionPreset preset,
                                  const std::filesystem::path& outputDirectory) {
    FamilyCompressors compressors = FamilyCompressors::standard();
    // Replaced before the set is moved into the compressor below. compressPDF takes the preset
    // before the work folder, the reverse of this handler's order.
    compressors.pdf = [](const std::filesystem::path& file, const std::filesystem::path& workFolder,
                         CompressionPreset chosen, const ProgressHandler& progress, std::stop_token stop) {
        return compressPDF(file, chosen, workFolder, progress, stop, testing::unhurriedGhostscript());
    };
    return MediaCompressor(std::move(compressors))
        .compressHoldingPermit(input, preset, outputDirectory, [](double) {}, {});
}

} // namespace quillory::test

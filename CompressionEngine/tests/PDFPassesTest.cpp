// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDF/ImageReductionSettings.h"
#include "PDF/PDFCompressor.h"
#include "PDF/PDFImageReductionPass.h"
#include "PDF/PDFRasterPass.h"
#include "PDFTestDocuments.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillory;
using namespace quillory::testing;

TEST(PDFPasses, PresetParametersAndReductionSettings) {
    struct Case {
        CompressionPreset preset;
        double dpi;
        double quality;
        bool always;
        const char* name;
        int jpegQuality;
    };
    for (const Case& c : {Case{CompressionPreset::pdfScreen144DPI, 144, 0.72, false, "Quillory 144 DPI", 72},
                          Case{CompressionPreset::pdfEmail96DPI, 96, 0.55, true, "Quillory 96 DPI", 55}}) {
        const auto parameters = pdfPresetParameters(c.preset);
        ASSERT_TRUE(parameters.has_value());
        EXPECT_EQ(parameters->dpi, c.dpi);
        EXPECT_EQ(parameters->quality, c.quality);
        EXPECT_EQ(parameters->alwaysTriesImageReduction, c.always);
        const auto settings = imageReductionSettings(parameters->dpi, parameters->quality);
        EXPECT_EQ(settings.name, c.name);
        EXPECT_EQ(settings.jpegQuality(), c.jpegQuality);
    }
    EXPECT_FALSE(pdfPresetParameters(CompressionPreset::imageWebP).has_value());
}

TEST(PDFPasses, GhostscriptCommandLineNeverLetsAPathActAsAnOption) {
    const auto arguments = ghostscriptArguments(imageReductionSettings(96, 0.55), "/data/in %d/-dNOSAFER.pdf",
                                                "/out/100%/X.unrotated.pdf");
    ASSERT_GE(arguments.size(), 3u);
    EXPECT_EQ(arguments.front(), "-dSAFER");
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "-dNOSAFER"), 0);
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-dColorImageResolution=96"), arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-dJPEGQ=55"), arguments.end());
    // Percent signs doubled, so ghostscript writes exactly this file; the input is the last argument,
    // after "-f", so even a name beginning with a dash is read as a file.
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-sOutputFile=/out/100%%/X.unrotated.pdf"),
              arguments.end());
    EXPECT_EQ(arguments[arguments.size() - 2], "-f");
    EXPECT_EQ(arguments.back(), "/data/in %d/-dNOSAFER.pdf");
}

TEST(PDFPasses, RasterPixelSizeHonoursResolutionAndPixelCap) {
    struct Case {
        double width, height, dpi;
        int pixelWidth, pixelHeight;
    };
    for (const Case& c : {Case{612, 792, 144, 1224, 1584},  // US letter, under the cap
                          Case{7200, 7200, 96, 4000, 4000}, // 100 x 100 inches: scaled to the cap
                          Case{20000, 20000, 144, 4000, 4000},
                          Case{14400, 200, 144, 28800, 400}, // long strip: 11,520,000 px, under the cap
                          Case{0.2, 0.2, 96, 1, 1}}) {       // never below one pixel
        const auto size = rasterPixelSize(c.width, c.height, c.dpi);
        EXPECT_EQ(size.width, c.pixelWidth) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.pixelHeight) << c.width << "x" << c.height;
    }
}

TEST(PDFPasses, RasterPassSwapsQuarterTurnedPagesAndCapsHugePages) {
    TemporaryFolder folder;
    TestPDF source;
    source.addPage(TestPage().size(200, 100).rotated(90).withoutText().filled("1 0 0"));
    source.addPage(TestPage().size(20000, 20000));
    source.write(folder / "in.pdf");
    std::vector<int> pages;
    EXPECT_TRUE(
        rasterizePDF(folder / "in.pdf", "in.pdf", folder / "out.pdf", 96, 0.55, {}, [&](int i, int n) {
            EXPECT_EQ(n, 2);
            pages.push_back(i);
        }));
    EXPECT_EQ(pages, (std::vector<int>{1, 2}));
    // Past its time limit the pass stops between pages and yields nothing (a limit already spent here).
    EXPECT_FALSE(rasterizePDF(
        folder / "in.pdf", "in.pdf", folder / "late.pdf", 96, 0.55, {},
        [](int, int) { ADD_FAILURE() << "a page was drawn after the limit"; }, std::chrono::milliseconds(0)));
    EXPECT_FALSE(std::filesystem::exists(folder / "late.pdf"));

    auto output = loadPDF(folder / "out.pdf", "out.pdf");
    auto outputPages = QPDFPageDocumentHelper(*output).getAllPages();
    ASSERT_EQ(outputPages.size(), 2u);
    EXPECT_EQ(numbersOf(outputPages[0].getObjectHandle().getKey("/MediaBox")),
              (std::vector<double>{0, 0, 100, 200}));
    struct Expected {
        int width, height;
    };
    const Expected expected[] = {{133, 267}, {4000, 4000}};
    for (std::size_t i = 0; i < 2; ++i) {
        auto image = outputPages[i].getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
        ASSERT_TRUE(image.isStream());
        EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), expected[i].width);
        EXPECT_EQ(image.getDict().getKey("/Height").getIntValue(), expected[i].height);
    }
    // The red page comes out red: the renderer's pixel layout and the encoder's agree.
    auto jpeg = outputPages[0]
                    .getObjectHandle()
                    .getKey("/Resources")
                    .getKey("/XObject")
                    .getKey("/Im0")
                    .getRawStreamData();
    tjhandle decoder = tjInitDecompress();
    std::vector<unsigned char> rgb(133 * 267 * 3);
    ASSERT_EQ(
        tjDecompress2(decoder, jpeg->getBuffer(), jpeg->getSize(), rgb.data(), 133, 0, 267, TJPF_RGB, 0), 0);
    tjDestroy(decoder);
    const std::size_t centre = (133 * 133 + 66) * 3;
    EXPECT_GT(rgb[centre], 230);
    EXPECT_LT(rgb[centre + 1], 30);
    EXPECT_LT(rgb[centre + 2], 30);
}

// One real ghostscript run: the highlight and the link come back as annotations at the same place relative
// to the page, the link still leads to the corresponding page, and a quarter turn is restored.
TEST(PDFPasses, ImageReductionKeepsAnnotationsInPlaceAndRestoresRotation) {
    TemporaryFolder folder;
    TestPDF source;
    source.addPage(TestPage().size(300, 300).crop(PDFBox{50, 60, 250, 260}).image(64));
    source.addPage(TestPage().size(300, 200).crop(PDFBox{20, 30, 300, 200}).rotated(90));
    source.addAnnotation(0, "<< /Type /Annot /Subtype /Highlight /Rect [100 110 150 130] "
                            "/QuadPoints [100 130 150 130 100 110 150 110] /C [1 1 0] /Contents (note) >>");
    auto link = source.addLink(0, 1, "/XYZ 70 80 null");
    source.addAnnotation(1, "<< /Type /Annot /Subtype /Square /Rect [40 40 80 80] >>"); // not preserved
    source.write(folder / "in.pdf");

    auto loaded = loadPDF(folder / "in.pdf", "in.pdf");
    const GhostscriptRunner ghostscript(GhostscriptRunner::Options{});
    double lastFraction = 0;
    ASSERT_TRUE(applyImageReduction(*loaded, folder / "in.pdf", folder / "out.pdf",
                                    imageReductionSettings(96, 0.55), ghostscript, {},
                                    [&](double f) { lastFraction = f; }));
    EXPECT_EQ(lastFraction, 1.0);
    EXPECT_FALSE(std::filesystem::exists(folder / "out.unrotated.pdf"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.prepared.pdf"));

    auto output = loadPDF(folder / "out.pdf", "out.pdf");
    auto pages = QPDFPageDocumentHelper(*output).getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(numbersOf(pages[0].getMediaBox()), (std::vector<double>{0, 0, 200, 200}));
    EXPECT_EQ(pdfPageRotation(pages[1]), 90);
    EXPECT_EQ(pdfPageRotation(pages[0]), 0);

    auto annotations = pages[0].getAnnotations();
    ASSERT_EQ(annotations.size(), 2u);
    auto highlight = annotations[0].getObjectHandle();
    EXPECT_EQ(pdfAnnotationType(highlight), "Highlight");
    EXPECT_EQ(numbersOf(highlight.getKey("/Rect")), (std::vector<double>{50, 50, 100, 70}));
    EXPECT_EQ(numbersOf(highlight.getKey("/QuadPoints")),
              (std::vector<double>{50, 70, 100, 70, 50, 50, 100, 50}));
    EXPECT_EQ(highlight.getKey("/Contents").getUTF8Value(), "note");
    EXPECT_EQ(highlight.getKey("/P").getObjGen(), pages[0].getObjectHandle().getObjGen());

    auto copiedLink = annotations[1].getObjectHandle();
    auto destination = copiedLink.getKey("/Dest");
    ASSERT_TRUE(destination.isArray());
    EXPECT_EQ(destination.getArrayItem(0).getObjGen(), pages[1].getObjectHandle().getObjGen());
    EXPECT_EQ(destination.getArrayItem(1).getName(), "/XYZ");
    EXPECT_DOUBLE_EQ(destination.getArrayItem(2).getNumericValue(), 50); // 70 - 20
    EXPECT_DOUBLE_EQ(destination.getArrayItem(3).getNumericValue(), 50); // 80 - 30
    EXPECT_TRUE(destination.getArrayItem(4).isNull());                   // unspecified zoom stays
    // The square was drawn into the page, not kept as an annotation.
    EXPECT_TRUE(pages[1].getAnnotations().empty());
    (void)link;
}

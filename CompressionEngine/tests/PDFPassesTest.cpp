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
#include <array>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

using namespace quillory;
using namespace quillory::testing;

namespace {

// libjpeg's quantisation tables (luminance, chrominance; natural order) of a JPEG file, or of what
// libjpeg's own encoder uses at `quality` when no file is given.
struct JPEGErrors {
    // This has to stay the first member: the error handler gets a pointer to the manager and casts
    // it to the whole struct, which works only while both share one address.
    jpeg_error_mgr manager{};
    // Where the error handler jumps back to when libjpeg gives up on a file.
    std::jmp_buf jump{};
};

// Result 0 comes from libjpeg's table slot 0 and result 1 from slot 1. A slot the JPEG doesn't
// define leaves its vector empty, so a missing table also shows up as a difference when two
// results are compared.
std::array<std::vector<int>, 2> quantisationTables(const std::string* jpeg, int quality = 0) {
    std::array<std::vector<int>, 2> tables;
    JPEGErrors errors;
    // The values are copied out because libjpeg frees its tables when the codec object is
    // destroyed. Each table has DCTSIZE2 entries, which is 64 for the 8 x 8 block.
    const auto collect = [&](JQUANT_TBL* const* slots) {
        for (std::size_t t = 0; t < 2; ++t) {
            if (slots[t] != nullptr) {
                tables[t].assign(slots[t]->quantval, slots[t]->quantval + DCTSIZE2);
            }
        }
    };
    // No picture is encoded here. Setting the defaults and the quality is enough to make libjpeg
    // fill its table slots.
    if (jpeg == nullptr) {
        jpeg_compress_struct encoder{};
        encoder.err = jpeg_std_error(&errors.manager);
        jpeg_create_compress(&encoder);
        // jpeg_set_defaults derives its settings from the input colour space, so this has to be
        // set before that call.
        encoder.in_color_space = JCS_RGB;
        encoder.input_components = 3;
        jpeg_set_defaults(&encoder);
        // TRUE limits the table entries to 255, the range of baseline JPEG.
        jpeg_set_quality(&encoder, quality, TRUE);
        collect(encoder.quant_tbl_ptrs);
        jpeg_destroy_compress(&encoder);
        return tables;
    }
    jpeg_decompress_struct decoder{};
    decoder.err = jpeg_std_error(&errors.manager);
    // libjpeg's own handler ends the process on a fatal error, which would take the whole test run
    // with it. This one jumps back into the function, so a bad file becomes one failed test.
    errors.manager.error_exit = [](j_common_ptr info) {
        std::longjmp(reinterpret_cast<JPEGErrors*>(info->err)->jump, 1);
    };
    jpeg_create_decompress(&decoder);
    // The jump target has to be set before any call that reads the data. setjmp returns 0 the
    // first time and 1 when the error handler jumps here, and that second return still has to free
    // the decoder.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&decoder);
        ADD_FAILURE() << "not a readable JPEG";
        return {};
    }
    jpeg_mem_src(&decoder, reinterpret_cast<const unsigned char*>(jpeg->data()),
                 static_cast<unsigned long>(jpeg->size()));
    // Reading the header is enough, since the tables are defined ahead of the first scan. No
    // pixels are decoded.
    jpeg_read_header(&decoder, TRUE);
    collect(decoder.quant_tbl_ptrs);
    jpeg_destroy_decompress(&decoder);
    return tables;
}

// The width comes from the image dictionary, and the bytes are the stream as stored, which makes
// them a JPEG that libjpeg can open.
struct EmbeddedJPEG {
    int width = 0;
    std::string bytes;
};

// The one DCT-coded image on the first page of `path`.
EmbeddedJPEG firstPageJPEG(const std::filesystem::path& path) {
    auto document = loadPDF(path, path.filename().string());
    auto page = QPDFPageDocumentHelper(*document).getAllPages().at(0);
    for (auto& [name, image] : page.getImages()) {
        auto dict = image.getDict();
        // The search takes the first image whose filter is this single name. An image with an
        // array of filters is passed over.
        if (dict.getKey("/Filter").isNameAndEquals("/DCTDecode")) {
            // The raw data is the stream before any filter is undone. Decoded data would be
            // pixels, with the quantisation tables gone.
            const auto data = image.getRawStreamData();
            return {static_cast<int>(dict.getKey("/Width").getIntValue()),
                    std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())};
        }
    }
    // The failure is recorded without stopping, and the caller goes on with width 0 and no bytes.
    ADD_FAILURE() << "no JPEG image on the first page of " << path;
    return {};
}

} // namespace

// Each case follows one preset from its stored parameters to the settings derived from them. The
// JPEG quality is the preset's quality times 100, so 0.72 gives 72. The expected QFactor equals 2
// x (1 - quality), which is 0.56 for 0.72 and 0.9 for 0.55, so a lower quality means a larger
// factor.
TEST(PDFPasses, PresetParametersAndReductionSettings) {
    struct Case {
        CompressionPreset preset;
        double dpi;
        double quality;
        bool always;
        const char* name;
        int jpegQuality;
        double qFactor;
    };
    for (const Case& c :
         {Case{CompressionPreset::pdfScreen144DPI, 144, 0.72, false, "Quillory 144 DPI", 72, 0.56},
          Case{CompressionPreset::pdfEmail96DPI, 96, 0.55, true, "Quillory 96 DPI", 55, 0.9}}) {
        const std::optional<PDFPresetParameters>& parameters = presetFacts(c.preset).pdf;
        // This stops the test if the parameters are missing, because the next lines dereference
        // them.
        ASSERT_TRUE(parameters.has_value());
        EXPECT_EQ(parameters->dpi, c.dpi);
        EXPECT_EQ(parameters->quality, c.quality);
        EXPECT_EQ(parameters->alwaysTriesImageReduction, c.always);
        const auto settings = imageReductionSettings(parameters->dpi, parameters->quality);
        EXPECT_EQ(settings.name, c.name);
        EXPECT_EQ(settings.jpegQuality(), c.jpegQuality);
        // The factor is computed in floating point, so the comparison allows a few units in the
        // last place.
        EXPECT_DOUBLE_EQ(settings.qFactor(), c.qFactor);
    }
    // A preset for images carries no PDF parameters, so callers have to check the optional before
    // using it.
    EXPECT_FALSE(presetFacts(CompressionPreset::imageWebP).pdf.has_value());
}

// Both paths are chosen to cause trouble: the input is a file called "-dNOSAFER.pdf" in a folder
// with a percent sign, and the output folder has a percent sign too.
TEST(PDFPasses, GhostscriptCommandLineNeverLetsAPathActAsAnOption) {
    const auto arguments = ghostscriptArguments(imageReductionSettings(96, 0.55), "/data/in %d/-dNOSAFER.pdf",
                                                "/out/100%/X.unrotated.pdf");
    ASSERT_GE(arguments.size(), 3u);
    EXPECT_EQ(arguments.front(), "-dSAFER");
    // std::count compares whole arguments, so the input path that merely contains this text
    // doesn't count.
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "-dNOSAFER"), 0);
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-dColorImageResolution=96"), arguments.end());
    // The quality as pdfwrite reads it: its image dictionaries, with automatic filter selection off.
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-dAutoFilterColorImages=false"),
              arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-dAutoFilterGrayImages=false"), arguments.end());
    const auto program = std::find(arguments.begin(), arguments.end(), "-c");
    ASSERT_NE(program, arguments.end());
    // The PostScript program has to be one argument right after "-c". It sets the same factor for
    // colour and grey images.
    EXPECT_EQ(*(program + 1),
              "<< /ColorImageDict << /QFactor 0.9 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] "
              ">> /GrayImageDict << /QFactor 0.9 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] "
              ">> >> setdistillerparams");
    // The program is followed directly by "-f" and the input, so no other argument can slip in
    // between and be read as PostScript.
    EXPECT_EQ(program + 2, arguments.end() - 2);
    // Percent signs doubled, so ghostscript writes exactly this file; the input is the last argument,
    // after "-f", so even a name beginning with a dash is read as a file.
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-sOutputFile=/out/100%%/X.unrotated.pdf"),
              arguments.end());
    EXPECT_EQ(arguments[arguments.size() - 2], "-f");
    // The percent sign in the input path stays single, as doubling applies to the output name
    // alone.
    EXPECT_EQ(arguments.back(), "/data/in %d/-dNOSAFER.pdf");
}

// A page size in points becomes pixels by dividing by 72 and multiplying by the resolution: 612
// points at 144 dpi give 612 / 72 x 144 = 1224. The cap limits the area and not the side. 7200
// points at 96 dpi would be 9600 pixels square and shrink to 4000 x 4000, while the strip keeps
// its 28,800 pixel side because its area is below 16,000,000. The 0.2 point page comes to about
// 0.27 pixels and is raised to 1.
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

// The first page covers rotation and colour, the second the pixel cap. The same input is then run
// again with no time allowed.
TEST(PDFPasses, RasterPassSwapsQuarterTurnedPagesAndCapsHugePages) {
    TemporaryFolder folder;
    TestPDF source;
    // Without text the page is one flat colour, so the pixel read at its centre further down can't
    // hit a letter.
    source.addPage(TestPage().size(200, 100).rotated(90).withoutText().filled("1 0 0"));
    source.addPage(TestPage().size(20000, 20000));
    source.write(folder / "in.pdf");
    std::vector<int> pages;
    EXPECT_TRUE(
        rasterizePDF(folder / "in.pdf", "in.pdf", folder / "out.pdf", 96, 0.55, {}, [&](int i, int n) {
            EXPECT_EQ(n, 2);
            // Page numbers are reported from 1, in order and once per page.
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
    // The quarter turn is part of the new page itself: 200 x 100 becomes a box of 100 x 200.
    EXPECT_EQ(numbersOf(outputPages[0].getObjectHandle().getKey("/MediaBox")),
              (std::vector<double>{0, 0, 100, 200}));
    struct Expected {
        int width, height;
    };
    // At 96 dpi the turned page of 100 x 200 points gives 133.3 x 266.7 pixels, rounded to 133 x
    // 267. The second page would be far above the cap and ends at 4000 x 4000.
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
    // The buffer holds three bytes per pixel without row padding, which matches the pitch of 0
    // passed to the decoder below.
    std::vector<unsigned char> rgb(133 * 267 * 3);
    ASSERT_EQ(
        tjDecompress2(decoder, jpeg->getBuffer(), jpeg->getSize(), rgb.data(), 133, 0, 267, TJPF_RGB, 0), 0);
    tjDestroy(decoder);
    // Row 133 and column 66 are the middle of the 133 x 267 image. The index is row x width +
    // column, times three bytes.
    const std::size_t centre = (133 * 133 + 66) * 3;
    // JPEG is lossy, so the test accepts values near 255 and 0. Swapped red and blue channels
    // would still fail it clearly.
    EXPECT_GT(rgb[centre], 230);
    EXPECT_LT(rgb[centre + 1], 30);
    EXPECT_LT(rgb[centre + 2], 30);
}

// The redraw stores a photo at the preset's resolution and JPEG quality: the quantisation tables of the
// embedded JPEG are libjpeg's own for the preset's quality, so the e-mail preset's image is the smaller.
TEST(PDFPasses, ImageReductionStoresPhotosAtThePresetsResolutionAndQuality) {
    TemporaryFolder folder;
    TestPDF source;
    source.addPage(TestPage().size(300, 300).image(1000).withoutText()); // 240 dpi
    source.write(folder / "in.pdf");
    auto loaded = loadPDF(folder / "in.pdf", "in.pdf");
    // This runs the "gs" program found on the machine, with the long time limit from the test
    // support.
    const GhostscriptRunner ghostscript(
        GhostscriptRunner::Options{"gs", unhurriedGhostscript().ghostscriptBaseTimeLimit});
    struct Case {
        CompressionPreset preset;
        int width; // 300 points at the preset's resolution
    };
    std::vector<EmbeddedJPEG> images;
    // The page is 300 / 72 = 4.17 inches wide, which gives 600 pixels at 144 dpi and 400 at 96.
    // Both are below the source's 1000 pixels, so both presets have to scale the image down.
    for (const Case c :
         {Case{CompressionPreset::pdfScreen144DPI, 600}, Case{CompressionPreset::pdfEmail96DPI, 400}}) {
        const PDFPresetParameters parameters = *presetFacts(c.preset).pdf;
        const auto settings = imageReductionSettings(parameters.dpi, parameters.quality);
        const auto output = folder / (std::string(rawValue(c.preset)) + ".pdf");
        // Both runs start from the same loaded document and write to files named after their
        // preset. A failed run ends the test, since there would be no output to read.
        ASSERT_TRUE(applyImageReduction(*loaded, folder / "in.pdf", output, settings, ghostscript, {},
                                        [](double) {}));
        images.push_back(firstPageJPEG(output));
        // Adds the preset's name to any failure reported below it in the loop.
        SCOPED_TRACE(rawValue(c.preset));
        // One pixel of tolerance leaves room for rounding in the downsampling.
        EXPECT_NEAR(images.back().width, c.width, 1);
        // Equal tables show which quality the image was stored with, which its size or appearance
        // could not prove.
        EXPECT_EQ(quantisationTables(&images.back().bytes),
                  quantisationTables(nullptr, settings.jpegQuality()));
    }
    // The images are in the order of the cases, so index 0 is the 144 dpi preset and index 1 the
    // 96 dpi one.
    EXPECT_LT(images[1].bytes.size(), images[0].bytes.size());
}

// One real ghostscript run: the highlight and the link come back as annotations at the same place relative
// to the page, the link still leads to the corresponding page, and a quarter turn is restored.
TEST(PDFPasses, ImageReductionKeepsAnnotationsInPlaceAndRestoresRotation) {
    TemporaryFolder folder;
    TestPDF source;
    // The crop box starts at (50, 60) and not at the origin, so an annotation that isn't shifted
    // along with the page content would be noticed.
    source.addPage(TestPage().size(300, 300).crop(PDFBox{50, 60, 250, 260}).image(64));
    source.addPage(TestPage().size(300, 200).crop(PDFBox{20, 30, 300, 200}).rotated(90));
    source.addAnnotation(0, "<< /Type /Annot /Subtype /Highlight /Rect [100 110 150 130] "
                            "/QuadPoints [100 130 150 130 100 110 150 110] /C [1 1 0] /Contents (note) >>");
    // The target point (70, 80) lies on the second page, whose crop box starts at (20, 30). The
    // offset to subtract is therefore that of the target page, not that of the page holding the
    // link.
    auto link = source.addLink(0, 1, "/XYZ 70 80 null");
    source.addAnnotation(1, "<< /Type /Annot /Subtype /Square /Rect [40 40 80 80] >>"); // not preserved
    source.write(folder / "in.pdf");

    auto loaded = loadPDF(folder / "in.pdf", "in.pdf");
    const GhostscriptRunner ghostscript(GhostscriptRunner::Options{"gs", unhurriedGhostscript().ghostscriptBaseTimeLimit});
    // Starting from 0 means that the check for 1.0 also proves the progress callback was called.
    double lastFraction = 0;
    ASSERT_TRUE(applyImageReduction(*loaded, folder / "in.pdf", folder / "out.pdf",
                                    imageReductionSettings(96, 0.55), ghostscript, {},
                                    [&](double f) { lastFraction = f; }));
    EXPECT_EQ(lastFraction, 1.0);
    // The pass works through intermediate files named after the output, and neither may remain
    // once it has succeeded.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.unrotated.pdf"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.prepared.pdf"));

    auto output = loadPDF(folder / "out.pdf", "out.pdf");
    auto pages = QPDFPageDocumentHelper(*output).getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    // The new page is as large as the crop box, 250 - 50 by 260 - 60, and starts at the origin.
    EXPECT_EQ(numbersOf(pages[0].getMediaBox()), (std::vector<double>{0, 0, 200, 200}));
    EXPECT_EQ(pdfPageRotation(pages[1]), 90);
    EXPECT_EQ(pdfPageRotation(pages[0]), 0);

    auto annotations = pages[0].getAnnotations();
    // The order of the source is kept, with the highlight first and the link second. The checks
    // below rely on these positions.
    ASSERT_EQ(annotations.size(), 2u);
    auto highlight = annotations[0].getObjectHandle();
    EXPECT_EQ(pdfAnnotationType(highlight), "Highlight");
    // Subtracting the crop origin (50, 60) from [100 110 150 130] gives [50 50 100 70]. The quad
    // points below move by the same amount.
    EXPECT_EQ(numbersOf(highlight.getKey("/Rect")), (std::vector<double>{50, 50, 100, 70}));
    EXPECT_EQ(numbersOf(highlight.getKey("/QuadPoints")),
              (std::vector<double>{50, 70, 100, 70, 50, 50, 100, 50}));
    EXPECT_EQ(highlight.getKey("/Contents").getUTF8Value(), "note");
    // The page reference has to lead to the page in the new document, not to an object number
    // taken over from the source.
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

// The outline comes back on the redrawn document: the same titles, nesting, open and closed state and
// actions, each bookmark on the corresponding page at the same place relative to the page.
TEST(PDFPasses, ImageReductionCarriesTheOutlineAcross) {
    TemporaryFolder folder;
    TestPDF source;
    source.addPage(TestPage().size(300, 300).crop(PDFBox{50, 60, 250, 260}).image(64));
    source.addPage(TestPage().size(300, 200).rotated(90));
    QPDF& pdf = source.qpdf();
    // Outline items refer to each other in circles, through parent, child and sibling. That works
    // only with indirect objects, so each dictionary is made one before it is linked.
    const auto item = [&](const std::string& dictionary) {
        return pdf.makeIndirectObject(QPDFObjectHandle::parse(dictionary));
    };
    // The count covers the entries visible when the outline is opened: the chapter and the
    // website. The chapter's own count of -1 means one child, hidden because the chapter is
    // closed.
    auto outlines = item("<< /Type /Outlines /Count 2 >>");
    auto chapter = item("<< /Title (Chapter 1) /Count -1 /C [1 0 0] /F 2 /Dest [null /XYZ 70 80 null] >>");
    auto section = item("<< /Title (Section 1.1) /A << /S /GoTo /D [null /Fit] >> >>");
    auto web = item("<< /Title (Website) /A << /S /URI /URI (https://example.org/) >> >>");
    // The null in the parsed text keeps the place for the page, which is an object of this
    // document and can't be written into the text beforehand.
    chapter.getKey("/Dest").setArrayItem(0, source.page(0));
    section.getKey("/A").getKey("/D").setArrayItem(0, source.page(1));
    // The loop works on copies of the handles, but a copy refers to the same object, so the change
    // reaches the outline.
    for (auto [child, parent] :
         {std::pair{chapter, outlines}, std::pair{web, outlines}, std::pair{section, chapter}}) {
        child.replaceKey("/Parent", parent);
    }
    // Readers walk an outline through First and Next, so the top level and the chapter's single
    // child need these links as well as their parents.
    outlines.replaceKey("/First", chapter);
    outlines.replaceKey("/Last", web);
    chapter.replaceKey("/Next", web);
    web.replaceKey("/Prev", chapter);
    chapter.replaceKey("/First", section);
    chapter.replaceKey("/Last", section);
    pdf.getRoot().replaceKey("/Outlines", outlines);
    pdf.getRoot().replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    source.write(folder / "in.pdf");

    auto loaded = loadPDF(folder / "in.pdf", "in.pdf");
    const GhostscriptRunner ghostscript(
        GhostscriptRunner::Options{"gs", unhurriedGhostscript().ghostscriptBaseTimeLimit});
    ASSERT_TRUE(applyImageReduction(*loaded, folder / "in.pdf", folder / "out.pdf",
                                    imageReductionSettings(96, 0.55), ghostscript, {}, [](double) {}));

    auto output = loadPDF(folder / "out.pdf", "out.pdf");
    auto pages = QPDFPageDocumentHelper(*output).getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(output->getRoot().getKey("/PageMode").isNameAndEquals("/UseOutlines"));
    const auto outline = readOutline(*output);
    // Both this check and the size check below guard the indexing that follows.
    ASSERT_TRUE(outline.has_value());
    ASSERT_EQ(outline->size(), 2u);
    auto first = (*outline)[0].item;
    EXPECT_EQ(first.getKey("/Title").getUTF8Value(), "Chapter 1");
    // The minus sign is the closed state, so a positive 1 would mean the chapter had come back
    // open.
    EXPECT_EQ(first.getKey("/Count").getIntValue(), -1);
    EXPECT_EQ(numbersOf(first.getKey("/C")), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(first.getKey("/F").getIntValue(), 2);
    auto destination = first.getKey("/Dest");
    ASSERT_TRUE(destination.isArray());
    EXPECT_EQ(destination.getArrayItem(0).getObjGen(), pages[0].getObjectHandle().getObjGen());
    EXPECT_DOUBLE_EQ(destination.getArrayItem(2).getNumericValue(), 20); // 70 - 50
    EXPECT_DOUBLE_EQ(destination.getArrayItem(3).getNumericValue(), 20); // 80 - 60
    EXPECT_TRUE(destination.getArrayItem(4).isNull());

    ASSERT_EQ((*outline)[0].children.size(), 1u);
    auto child = (*outline)[0].children[0].item;
    EXPECT_EQ(child.getKey("/Title").getUTF8Value(), "Section 1.1");
    // The section reaches its page through a /GoTo action and not a /Dest entry, so destinations
    // inside actions have to be mapped to the new pages too.
    EXPECT_EQ(child.getKey("/A").getKey("/D").getArrayItem(0).getObjGen(),
              pages[1].getObjectHandle().getObjGen());
    // The parent must be the new chapter object, which shows that the links between items were
    // rebuilt within the output.
    EXPECT_EQ(child.getKey("/Parent").getObjGen(), first.getObjGen());

    auto website = (*outline)[1].item;
    EXPECT_EQ(website.getKey("/Title").getUTF8Value(), "Website");
    // An action that leads out of the document has no page to map and comes back unchanged.
    EXPECT_EQ(website.getKey("/A").getKey("/URI").getUTF8Value(), "https://example.org/");
    EXPECT_EQ(output->getRoot().getKey("/Outlines").getKey("/Count").getIntValue(), 2);
}

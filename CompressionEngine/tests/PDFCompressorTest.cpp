// SPDX-License-Identifier: GPL-3.0-or-later
#include "BoundedWait.h"
#include "Cancellation.h"
#include "PDF/PDFCompressor.h"
#include "PDFTestDocuments.h"
#include "QuilloryError.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace quillory;
using namespace quillory::testing;
using namespace std::chrono_literals;

namespace {

struct Run {
    StagedOutput output;
    std::vector<double> progress;
};

Run compress(const std::filesystem::path& input, CompressionPreset preset,
             const std::filesystem::path& workFolder, const PDFCompressionOptions& options = {},
             std::stop_token stop = {}) {
    Run run;
    run.output = compressPDF(
        input, preset, workFolder, [&](double value) { run.progress.push_back(value); }, stop, options);
    return run;
}

// A stand-in for ghostscript. Its time limit is far beyond what the scripts take, so only the test of the
// limit itself (a script that hangs) ever meets it.
PDFCompressionOptions fakeGhostscript(const std::filesystem::path& script,
                                      std::chrono::milliseconds limit = std::chrono::minutes(10)) {
    PDFCompressionOptions options;
    options.ghostscriptExecutable = script.string();
    options.ghostscriptBaseTimeLimit = limit;
    options.ghostscriptTimePerPage = {};
    return options;
}

bool rasterPassRan(const std::vector<double>& progress) {
    return std::any_of(progress.begin(), progress.end(), [](double v) { return v > 0.6 && v < 1.0; });
}

void expectRisingProgress(const std::vector<double>& progress) {
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress[0], 0.02);
    EXPECT_EQ(progress[1], 0.25);
    EXPECT_EQ(progress.back(), 1.0);
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GE(progress[i] - progress[i - 1], 0.01 - 1e-12) << "at " << i;
    }
}

std::filesystem::path imageDocument(const TemporaryFolder& folder, const std::string& name, int pages = 2) {
    TestPDF document;
    for (int i = 0; i < pages; ++i) {
        document.addPage(TestPage().size(300, 300).image(400));
    }
    const auto path = folder / name;
    document.write(path);
    return path;
}

} // namespace

TEST(PDFCompressor, UnreadableLockedOrEmptyInputsFailToLoadAndStayUntouched) {
    TemporaryFolder folder;
    const auto workFolder = folder / "work";
    std::filesystem::create_directory(workFolder);
    const auto options = fakeGhostscript(writeFakeGhostscript(folder / "gs", "exit 1"));
    {
        TestPDF locked;
        locked.addPage({});
        locked.write(folder / "locked.pdf", "secret");
        TestPDF empty;
        empty.write(folder / "empty.pdf");
        TestPDF whole;
        whole.addPage(TestPage().image(64));
        whole.write(folder / "whole.pdf");
        writeBytes(folder / "truncated.pdf", readBytes(folder / "whole.pdf").substr(0, 120));
        writeBytes(folder / "notes.pdf", "just some notes, not a document\n");
    }
    for (const std::string name : {"locked.pdf", "empty.pdf", "truncated.pdf", "notes.pdf"}) {
        const std::string before = readBytes(folder / name);
        try {
            (void)compress(folder / name, CompressionPreset::pdfScreen144DPI, workFolder, options);
            ADD_FAILURE() << name << " was accepted";
        } catch (const QuilloryError& error) {
            EXPECT_EQ(error, QuilloryError::pdfLoadFailed(name));
        }
        EXPECT_EQ(readBytes(folder / name), before) << name;
    }
    // A page that shows nothing: the message names the document, the page stays in the detail.
    TestPDF emptyBox;
    emptyBox.addPage(TestPage().image(64));
    emptyBox.addPage(TestPage().crop(PDFBox{20, 20, 20, 120}));
    emptyBox.write(folder / "Scan.pdf");
    try {
        (void)compress(folder / "Scan.pdf", CompressionPreset::pdfEmail96DPI, workFolder, options);
        ADD_FAILURE() << "a page without area was accepted";
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error, QuilloryError::pdfLoadFailed("Scan.pdf"));
        EXPECT_EQ(error.detail(), "page 2");
        EXPECT_EQ(error.localizedDescription(), "Couldn't open Scan.pdf as a PDF.");
    }
    try {
        (void)compress(folder / "whole.pdf", CompressionPreset::imageWebP, workFolder, options);
        ADD_FAILURE() << "a non-PDF preset was accepted";
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error, QuilloryError::unsupportedFileType("imageWebP"));
    }
}

// A few kilobytes that would keep every pass busy for minutes: an image declared 100,000 pixels square drawn
// twenty times, and a content stream that inflates far beyond its file (the limit is scaled down here). Both
// are refused before any pass runs, ghostscript never starts, and nothing is left in the work folder.
TEST(PDFCompressor, DocumentsThatInflateOrDrawBeyondTheBoundsAreRefusedUpFront) {
    TemporaryFolder folder;
    const auto workFolder = folder / "work";
    std::filesystem::create_directory(workFolder);
    {
        TestPDF huge;
        huge.addPage(TestPage().size(612, 792));
        auto image = QPDFObjectHandle::newStream(&huge.qpdf(), std::string());
        image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray "
                                                  "/BitsPerComponent 8 /Width 100000 /Height 100000 >>"));
        auto page = huge.page(0);
        auto resources = page.getKey("/Resources");
        auto xObjects = QPDFObjectHandle::newDictionary();
        xObjects.replaceKey("/Huge", image);
        resources.replaceKey("/XObject", xObjects);
        std::string content;
        for (int i = 0; i < 20; ++i) {
            content += "q 612 0 0 792 0 0 cm /Huge Do Q\n";
        }
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&huge.qpdf(), content));
        huge.write(folder / "huge.pdf");

        TestPDF bomb;
        bomb.addPage(TestPage().size(612, 792));
        bomb.page(0).replaceKey("/Contents",
                                QPDFObjectHandle::newStream(&bomb.qpdf(), std::string(48 << 20, ' ')));
        bomb.write(folder / "bomb.pdf"); // written Flate-compressed: about 48 KB
    }
    ASSERT_LT(std::filesystem::file_size(folder / "bomb.pdf"), 1U << 20);
    auto options =
        fakeGhostscript(writeFakeGhostscript(folder / "gs", "touch '" + (folder / "ran").string() + "'"));
    options.workLimits.decodedBytesFloor = 8 << 20;
    // Both open fine: the message says which limit they went over.
    const std::pair<std::string, SizeExcess> cases[] = {
        {"huge.pdf", {SizeLimit::pdfPicture, 100000, 100000}},
        {"bomb.pdf", {SizeLimit::pdfContent, 8 << 20, 0}},
    };
    for (const auto& [name, excess] : cases) {
        try {
            (void)compress(folder / name, CompressionPreset::pdfEmail96DPI, workFolder, options);
            ADD_FAILURE() << name << " was accepted";
        } catch (const QuilloryError& error) {
            EXPECT_EQ(error, QuilloryError::fileTooLarge(name, excess));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "ran")) << "ghostscript was started";
    EXPECT_TRUE(std::filesystem::is_empty(workFolder));
}

TEST(PDFCompressor, RecoverableFilesAndPDFsWithOtherExtensionsAreValidInputs) {
    TemporaryFolder folder;
    const auto workFolder = folder / "work";
    std::filesystem::create_directory(workFolder);
    const auto options = fakeGhostscript(writeFakeGhostscript(folder / "gs", "exit 1"));
    TestPDF document;
    document.addPage(
        TestPage().image(300)); // the re-save of a repaired copy is smaller than the damaged file
    document.write(folder / "report.txt");
    document.write(folder / "plain.pdf", nullptr, false);
    // A cross-reference table pointing nowhere: qpdf rebuilds it from the objects.
    std::string broken = readBytes(folder / "plain.pdf");
    const auto at = broken.rfind("startxref\n");
    ASSERT_NE(at, std::string::npos);
    broken = broken.substr(0, at) + "startxref\n999999\n%%EOF\n";
    writeBytes(folder / "broken-xref.pdf", broken);
    // A cross-reference stream that no longer fits: a tool added a line near the top (every offset is off),
    // or the end of the file with the stream is gone. Most objects sit in object streams.
    const std::string streamed = readBytes(folder / "report.txt");
    const auto lineEnd = streamed.find('\n') + 1;
    writeBytes(folder / "shifted-xref-stream.pdf",
               streamed.substr(0, lineEnd) + "% touched by a tool\n" + streamed.substr(lineEnd));
    const auto streamAt = streamed.rfind("/XRef");
    ASSERT_NE(streamAt, std::string::npos);
    writeBytes(folder / "cut-xref-stream.pdf", streamed.substr(0, streamAt));
    // A page tree that leads back to itself: its two pages are what a viewer shows.
    writeBytes(folder / "looping-pages.pdf", loopingPageTreeDocument());

    const std::pair<const char*, int> cases[] = {{"report.txt", 1},
                                                 {"broken-xref.pdf", 1},
                                                 {"shifted-xref-stream.pdf", 1},
                                                 {"cut-xref-stream.pdf", 1},
                                                 {"looping-pages.pdf", 2}};
    for (const auto& [name, pages] : cases) {
        SCOPED_TRACE(name);
        const std::string before = readBytes(folder / name);
        const auto run = compress(folder / name, CompressionPreset::pdfScreen144DPI, workFolder, options);
        EXPECT_EQ(run.output.fileExtension, "pdf");
        EXPECT_EQ(run.output.fileURL.parent_path(), workFolder);
        EXPECT_EQ(pdfPageCount(run.output.fileURL), pages);
        EXPECT_EQ(readBytes(folder / name), before);
    }
}

// One real ghostscript run on an image-heavy document.
TEST(PDFCompressor, ImageDocumentShrinksWithAllPagesAndRisingProgress) {
    TemporaryFolder folder;
    const auto workFolder = folder / "work";
    std::filesystem::create_directory(workFolder);
    const auto input = imageDocument(folder, "scan.pdf");
    const std::string before = readBytes(input);

    const auto run = compress(input, CompressionPreset::pdfEmail96DPI, workFolder, unhurriedGhostscript());
    EXPECT_TRUE(run.output.metadata.empty());
    EXPECT_LT(std::filesystem::file_size(run.output.fileURL), before.size() / 2);
    EXPECT_EQ(pdfPageCount(run.output.fileURL), 2);
    expectRisingProgress(run.progress);
    EXPECT_EQ(readBytes(input), before);
}

// A scanned report with a table of contents: the redraw makes it far smaller and keeps the bookmarks.
TEST(PDFCompressor, ScannedDocumentWithBookmarksShrinksAndKeepsThem) {
    TemporaryFolder folder;
    const auto workFolder = folder / "work";
    std::filesystem::create_directory(workFolder);
    TestPDF document;
    for (int i = 0; i < 3; ++i) {
        document.addPage(TestPage().size(300, 300).scanned(1200).withoutText()); // 288 dpi
    }
    document.addOutline();
    document.write(folder / "report.pdf");
    const std::string before = readBytes(folder / "report.pdf");

    const auto run = compress(folder / "report.pdf", CompressionPreset::pdfScreen144DPI, workFolder,
                              unhurriedGhostscript());
    EXPECT_TRUE(run.output.metadata.empty());
    EXPECT_LT(std::filesystem::file_size(run.output.fileURL), before.size() / 2);
    auto output = loadPDF(run.output.fileURL, "out.pdf");
    EXPECT_EQ(QPDFPageDocumentHelper(*output).getAllPages().size(), 3u);
    const auto outline = readOutline(*output);
    ASSERT_TRUE(outline.has_value());
    ASSERT_EQ(outline->size(), 1u);
    auto chapter = outline->front().item;
    EXPECT_EQ(chapter.getKey("/Title").getUTF8Value(), "Chapter");
    EXPECT_EQ(readBytes(folder / "report.pdf"), before);
}

// Which passes run is decided by the saving so far, the preset and what the document carries. A fake
// ghostscript leaves a mark when called; the raster pass shows in its progress values between 0.6 and 1.
TEST(PDFCompressor, SavingPresetAndProtectedContentDecideWhichPassesRun) {
    struct Case {
        const char* name;
        void (*decorate)(TestPDF&);
        int imagePixels; // 48: the re-save saves little; 300: it saves far more than 15 %
        CompressionPreset preset;
        bool redraws;
        bool rasterizes;
    };
    const auto screen = CompressionPreset::pdfScreen144DPI;
    const auto email = CompressionPreset::pdfEmail96DPI;
    const Case cases[] = {
        {"plain", [](TestPDF&) {}, 48, screen, true, true},
        {"re-save saves enough", [](TestPDF&) {}, 300, screen, false, false},
        {"re-save saves enough, email redraws anyway", [](TestPDF&) {}, 300, email, true, false},
        {"highlight",
         [](TestPDF& d) { d.addAnnotation(0, "<< /Type /Annot /Subtype /Highlight /Rect [1 1 9 9] >>"); }, 48,
         screen, true, false},
        {"form", [](TestPDF& d) { d.addFormField(0); }, 48, email, false, false},
        // The outline is carried across the redraw, not through the raster pass; one that loops can't be.
        {"outline", [](TestPDF& d) { d.addOutline(); }, 48, email, true, false},
        {"looping outline",
         [](TestPDF& d) {
             d.addOutline();
             auto item = d.qpdf().getRoot().getKey("/Outlines").getKey("/First");
             item.replaceKey("/Next", item);
         },
         48, email, false, false},
        {"attachment", [](TestPDF& d) { d.addFileAttachment(0); }, 48, email, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const auto workFolder = folder / "work";
        std::filesystem::create_directory(workFolder);
        const auto mark = folder / "gs-called";
        const auto options =
            fakeGhostscript(writeFakeGhostscript(folder / "gs", "touch '" + mark.string() + "'\nexit 1"));
        TestPDF document;
        document.addPage(TestPage().size(300, 300).image(c.imagePixels));
        c.decorate(document);
        document.write(folder / "in.pdf");

        const auto run = compress(folder / "in.pdf", c.preset, workFolder, options);
        EXPECT_EQ(std::filesystem::exists(mark), c.redraws);
        EXPECT_EQ(rasterPassRan(run.progress), c.rasterizes);
        expectRisingProgress(run.progress);

        // Whatever was chosen still carries what protected the document.
        auto output = loadPDF(run.output.fileURL, "out.pdf");
        EXPECT_EQ(pdfHasAttachmentsOrOutline(*output),
                  std::string(c.name).find("outline") != std::string::npos ||
                      std::string(c.name) == "attachment");
        EXPECT_EQ(pdfAnnotationFlags(*output).hasFormWidgets, std::string(c.name) == "form");
    }
}

TEST(PDFCompressor, GhostscriptCrashHangOrAbsenceCostsOnlyItsPass) {
    const auto writeOutput = [](const std::string& command) {
        return "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) " + command +
               " \"${a#-sOutputFile=}\";; esac; done";
    };
    struct Case {
        const char* name;
        std::string script; // empty: no such program
        std::chrono::milliseconds limit;
    };
    const Case cases[] = {
        {"missing", "", 10min},
        {"crash", "kill -SEGV $$", 10min},
        {"hang", "exec sleep 30", 500ms},
        {"garbage output", writeOutput("echo junk >"), 10min},
        // A small, valid document that lost a page must not win.
        {"drops a page", writeOutput("cp \"$ONE_PAGE\""), 10min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const auto workFolder = folder / "work";
        std::filesystem::create_directory(workFolder);
        const auto input = imageDocument(folder, "in.pdf", 2);
        TestPDF onePage;
        onePage.addPage({});
        onePage.write(folder / "one.pdf");
        const auto program =
            c.script.empty()
                ? folder / "no-such-gs"
                : writeFakeGhostscript(folder / "gs",
                                       "ONE_PAGE='" + (folder / "one.pdf").string() + "'\n" + c.script);
        const auto run =
            compress(input, CompressionPreset::pdfEmail96DPI, workFolder, fakeGhostscript(program, c.limit));
        EXPECT_TRUE(run.output.metadata.empty()); // pass 1 or the raster pass still made it smaller
        EXPECT_EQ(pdfPageCount(run.output.fileURL), 2);
        EXPECT_LT(std::filesystem::file_size(run.output.fileURL), std::filesystem::file_size(input));
    }
}

TEST(PDFCompressor, CancellingKillsARunningGhostscript) {
    TemporaryFolder folder;
    const auto workFolder = folder / "work";
    std::filesystem::create_directory(workFolder);
    const auto input = imageDocument(folder, "in.pdf", 1);
    // A ghostscript that says it started and then takes its time; killed, it never marks its end.
    const auto started = folder / "started";
    const auto ended = folder / "ended";
    const auto options = fakeGhostscript(
        writeFakeGhostscript(folder / "gs", "touch '" + started.string() + "'\nsleep 20\ntouch '" +
                                                ended.string() + "'"),
        std::chrono::minutes(10));
    std::stop_source stop;
    std::jthread canceller([&] {
        test::awaitTrue([&] { return std::filesystem::exists(started); }, "the fake ghostscript to start");
        stop.request_stop();
    });
    EXPECT_THROW(
        (void)compress(input, CompressionPreset::pdfEmail96DPI, workFolder, options, stop.get_token()),
        CancellationError);
    canceller.join();
    // Had it not been killed, the run would have waited for it and found its mark.
    EXPECT_FALSE(std::filesystem::exists(ended));
}

TEST(PDFCompressor, NothingSmallerStagesAnUnchangedCopyMarkedAlreadyOptimal) {
    TemporaryFolder folder;
    const auto workFolder = folder / "work";
    std::filesystem::create_directory(workFolder);
    const auto options = fakeGhostscript(writeFakeGhostscript(folder / "gs", "exit 1"));
    // A form document runs the re-save only; once re-saved, re-saving again gains nothing.
    TestPDF document;
    document.addPage({});
    document.addFormField(0);
    document.write(folder / "form.pdf");
    auto first = compress(folder / "form.pdf", CompressionPreset::pdfScreen144DPI, workFolder, options);
    std::filesystem::copy_file(first.output.fileURL, folder / "resaved.pdf");

    const auto run =
        compress(folder / "resaved.pdf", CompressionPreset::pdfScreen144DPI, workFolder, options);
    EXPECT_EQ(run.output.metadata.at("alreadyOptimal"), "true");
    EXPECT_NE(run.output.fileURL, folder / "resaved.pdf");
    EXPECT_EQ(run.output.fileURL.parent_path(), workFolder);
    EXPECT_EQ(readBytes(run.output.fileURL), readBytes(folder / "resaved.pdf"));
    expectRisingProgress(run.progress);
}

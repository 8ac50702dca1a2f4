// SPDX-License-Identifier: GPL-3.0-or-later
// Recognition on pictures and PDFs rendered at test time. Kept to a handful of small images: each
// recognition costs a fraction of a second.
#include "BoundedWait.h"
#include "CancellableWork.h"
#include "Cancellation.h"
#include "FileBuilders.h"
#include "RecognitionImage.h"
#include "TestFolder.h"
#include "TextFixtures.h"
#include "TextRecognitionService.h"
#include "TextRecognizer.h"

#include "CaughtError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sys/resource.h>

using namespace quillory;
using namespace quillory::testing;
using quillory::test::TestFolder;

using quillory::test::caughtError;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::uint32_t pngCRC(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A PNG that declares an enormous picture and holds no pixel data.
void writeHugeDeclaredPNG(const std::filesystem::path& path) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    std::string chunk("IHDR", 4);
    for (std::uint32_t side : {100000u, 100000u}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            chunk.push_back(static_cast<char>((side >> shift) & 0xff));
        }
    }
    chunk += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey
    bytes += std::string("\x00\x00\x00\x0d", 4) + chunk;
    const std::uint32_t crc = pngCRC(chunk);
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<char>((crc >> shift) & 0xff));
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// A letter-size page of about a kilobyte that draws an image declared 100,000 pixels square twenty times:
// rendering it would take hours.
void writeHugeImagePDF(const std::filesystem::path& path) {
    std::string content;
    for (int i = 0; i < 20; ++i) {
        content += "q 612 0 0 792 0 0 cm /Im0 Do Q\n";
    }
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length 0 >>\nstream\n\nendstream",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string file = "%PDF-1.4\n";
    std::string xref = "xref\n0 6\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", file.size());
        xref += entry;
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t start = file.size();
    file += xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << file;
}

} // namespace

TEST(TextRecognition, PagesLitFromOneSideKeepTheirFirstWords) {
    // Dark at the left edge, bright at the right: the first word of every line sits in the shade.
    TestFolder folder;
    const auto path = folder.path() / "shaded.png";
    writeTextImage(path, "Quarterly budget review\nMarket research summary\nCustomer support report",
                   {.font = "DejaVu Serif 30", .padding = 40, .leftLight = 0.3});
    RecognitionSettings patient; // a busy machine must not turn this into a time-out
    patient.pageTimeLimit = std::chrono::minutes(10);
    const std::string text = TextRecognitionService(patient).extractTextSynchronously(path, {});
    for (const char* word : {"Quarterly", "Market", "Customer", "review", "summary", "report"}) {
        EXPECT_TRUE(contains(text, word)) << word << " in:\n" << text;
    }
}

TEST(TextRecognition, ReadsEnglishAndChineseLinesWithBoxesInReadingOrder) {
    TestFolder folder;
    const auto image = folder / "invoice.png";
    writeTextImage(image, "Invoice Total\n订单号 发票金额", {"Noto Sans CJK SC 36", 40});
    const auto lines = TextRecognitionService(unhurriedRecognition()).recognizeLinesSynchronously(image, {});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(contains(lines.front().text, "Invoice")) << lines.front().text;
    EXPECT_TRUE(contains(lines.back().text, "发票金额")) << lines.back().text;
    EXPECT_GT(lines.front().boundingBox.maxY(), lines.back().boundingBox.maxY());
    for (const auto& line : lines) {
        EXPECT_GE(line.boundingBox.x, 0);
        EXPECT_LE(line.boundingBox.maxX(), 1);
        EXPECT_GT(line.boundingBox.height, 0.1); // two lines fill most of the picture's height
        EXPECT_GE(line.confidence, 0);
        EXPECT_LE(line.confidence, 1);
        EXPECT_DOUBLE_EQ(line.prominence, OCRTextLine::prominenceOf(line.boundingBox));
    }
    // The first line starts at the padding: 40 px into the picture.
    int width = 0;
    {
        const RecognitionImage decoded = makeRecognitionImage(image);
        width = decoded.width;
    }
    EXPECT_NEAR(lines.front().boundingBox.x, 40.0 / width, 0.03);
}

TEST(TextRecognition, DarkModeAndOrientationTagAreReadUpright) {
    TestFolder folder;
    const auto image = folder / "dark.jpg";
    writeTextImage(image, "Settings Privacy", {"Noto Sans 40", 30, true, 6, "jpg"});
    const RecognitionImage decoded = makeRecognitionImage(image);
    EXPECT_GT(decoded.width, decoded.height); // turned upright
    const std::string text = TextRecognitionService(unhurriedRecognition()).extractTextSynchronously(image, {});
    EXPECT_TRUE(contains(text, "Settings")) << text;
}

TEST(TextRecognition, PDFFirstPageIsRenderedUprightAtItsScale) {
    TestFolder folder;
    writePDF(folder / "letter.pdf", {612, 792, 0, ""});
    const RecognitionImage letter = makeRecognitionImage(folder / "letter.pdf");
    EXPECT_EQ(letter.width, 1224);
    EXPECT_EQ(letter.height, 1584);

    writePDF(folder / "turned.pdf", {400, 300, -90, "Invoice 2024"});
    const RecognitionImage turned = makeRecognitionImage(folder / "turned.pdf");
    EXPECT_EQ(turned.width, 600);
    EXPECT_EQ(turned.height, 800);
    const std::string text = TextRecognitionService(unhurriedRecognition()).extractTextSynchronously(folder / "turned.pdf", {});
    EXPECT_TRUE(contains(text, "Invoice 2024")) << text;
}

// Damage that compression repairs, made to a healthy document: the text is read after the same repair, and
// the file itself is left as it was.
TEST(TextRecognition, DamagedPDFsAreReadAfterTheRepairCompressionMakes) {
    TestFolder folder;
    const std::string classic = pdfBytes({612, 792, 0, "Invoice 2024"});
    const std::string streamed = objectStreamPDFBytes("Invoice 2024");
    const std::size_t startxref = classic.rfind("startxref");
    const std::size_t trailer = classic.rfind("trailer");
    const std::size_t lineEnd = streamed.find('\n') + 1;
    const std::size_t xrefStream = streamed.rfind("/XRef");
    ASSERT_NE(startxref, std::string::npos);
    ASSERT_NE(trailer, std::string::npos);
    ASSERT_NE(xrefStream, std::string::npos);
    const std::pair<const char*, std::string> cases[] = {
        // Read as it is, also by the renderer alone.
        {"object-streams.pdf", streamed},
        // The table's offset points past the end: qpdf's own recovery rebuilds the table.
        {"wrong-startxref.pdf", classic.substr(0, startxref) + "startxref\n999999\n%%EOF\n"},
        // Table and trailer cut off: the catalogue is found among the objects.
        {"no-trailer.pdf", classic.substr(0, trailer)},
        // A line inserted near the top moves every object away from where the stream says it is.
        {"shifted-xref-stream.pdf",
         streamed.substr(0, lineEnd) + "% touched by a tool\n" + streamed.substr(lineEnd)},
        // The end of the file, with the cross-reference stream, is gone; the objects sit in an object stream.
        {"cut-xref-stream.pdf", streamed.substr(0, xrefStream)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto file = folder.write(name, bytes);
        const RecognitionImage page = makeRecognitionImage(file);
        EXPECT_EQ(page.width, 1224);
        EXPECT_EQ(page.height, 1584);
        const std::string text = TextRecognitionService(unhurriedRecognition()).extractTextSynchronously(file, {});
        EXPECT_TRUE(contains(text, "Invoice 2024")) << text;
        EXPECT_EQ(quillory::test::readFile(file), bytes);
    }
}

TEST(TextRecognition, NothingToReadIsAnEmptyListOrNoTextRecognized) {
    TestFolder folder;
    writePlainImage(folder / "blank.png", 400, 300);
    writePDF(folder / "blank.pdf", {300, 200, 0, ""});
    const TextRecognitionService service(unhurriedRecognition());
    for (const char* name : {"blank.png", "blank.pdf"}) {
        SCOPED_TRACE(name);
        const auto lines = test::boundedOutcome<std::vector<OCRTextLine>>(
            [&](auto done) { service.recognizeLines(folder / name, {}, done); });
        ASSERT_TRUE(succeeded(lines));
        EXPECT_TRUE(std::get<0>(lines).empty());
        const auto text = test::boundedOutcome<std::string>([&](auto done) { service.extractText(folder / name, {}, done); });
        ASSERT_FALSE(succeeded(text));
        ASSERT_TRUE(std::get<1>(text).error.has_value());
        EXPECT_EQ(std::get<1>(text).error->errorCase(), QuilloryError::Case::noTextRecognized);
    }
}

TEST(TextRecognition, LargePicturesAreBoundedBeforeRecognition) {
    TestFolder folder;
    struct Case {
        int width;
        int height;
        int expectedWidth;
        int expectedHeight;
    };
    for (const Case c : {Case{8000, 2000, 6144, 1536}, Case{1000, 20000, 307, 6144}}) {
        const auto path = folder / ("large-" + std::to_string(c.height) + ".png");
        writePlainImage(path, c.width, c.height);
        const RecognitionImage decoded = makeRecognitionImage(path);
        EXPECT_EQ(decoded.width, c.expectedWidth);
        EXPECT_EQ(decoded.height, c.expectedHeight);
    }
    // The tall screenshot is read, not rejected.
    EXPECT_TRUE(TextRecognitionService(unhurriedRecognition()).recognizeLinesSynchronously(folder / "large-20000.png", {}).empty());
}

TEST(TextRecognition, FilesThatCannotBeReadFailWithTheirName) {
    TestFolder folder;
    folder.write("notes.txt", "plain text, not a picture");
    folder.write("broken.png", "not really a PNG");
    writeHugeDeclaredPNG(folder / "bomb.png");
    folder.write("declared.png", test::declaredHugePNG(100000, 100000));
    writePDF(folder / "locked.pdf", {612, 792, 0, "Secret", true});
    folder.write("broken.pdf", "%PDF-1.4\nnothing else");
    // Only regular files are read: a FIFO or a device would block the open or never end the read.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.pdf");
    writeHugeImagePDF(folder / "huge-image.pdf");
    struct Case {
        const char* name;
        QuilloryError::Case error;
    };
    const Case cases[] = {
        {"missing.txt", QuilloryError::Case::fileNotReadable}, // unreadable wins over the kind
        {"notes.txt", QuilloryError::Case::unsupportedFileType},
        {"broken.png", QuilloryError::Case::imageDecodingFailed},
        {"bomb.png", QuilloryError::Case::imageDecodingFailed}, // a header and nothing after it
        {"declared.png", QuilloryError::Case::fileTooLarge},    // refused by its declared size
        {"locked.pdf", QuilloryError::Case::pdfLoadFailed},
        {"broken.pdf", QuilloryError::Case::pdfLoadFailed},
        {"pipe.png", QuilloryError::Case::unsupportedFileType},
        {"zero.pdf", QuilloryError::Case::unsupportedFileType},
        {"huge-image.pdf", QuilloryError::Case::fileTooLarge}, // refused before rendering
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuilloryError error =
            caughtError([&] { (void)TextRecognitionService(unhurriedRecognition()).recognizeLinesSynchronously(folder / c.name, {}); });
        EXPECT_EQ(error.errorCase(), c.error);
        EXPECT_EQ(error.text(), c.name);
    }
}

// The recogniser's parallel regions must run on the thread that asked: its helper threads spin while they
// wait and, next to other work, made one small page take minutes. Compared in CPU time, not wall time: the
// process may spend only a little more than the calling thread did.
TEST(TextRecognition, RecognitionKeepsItsWorkOnTheCallingThread) {
    TestFolder folder;
    const auto image = folder / "lines.png";
    writeTextImage(image, "Quarterly report\nRevenue grew by eight percent\nCosts fell in every region",
                   {"Noto Sans 28", 30});
    const RecognitionImage prepared = makeRecognitionImage(image);
    const auto cpuSeconds = [](int who) {
        rusage usage{};
        getrusage(who, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double processBefore = cpuSeconds(RUSAGE_SELF);
    const double threadBefore = cpuSeconds(RUSAGE_THREAD);
    const auto lines = performTextRecognition(prepared, {}, unhurriedRecognition());
    const double thread = cpuSeconds(RUSAGE_THREAD) - threadBefore;
    const double process = cpuSeconds(RUSAGE_SELF) - processBefore;
    EXPECT_FALSE(lines.empty());
    EXPECT_LT(process, thread * 1.2 + 0.05) << "thread " << thread << " s, process " << process << " s";
}

TEST(TextRecognition, RecogniserFailureTimeLimitAndCancellation) {
    TestFolder folder;
    const auto image = folder / "words.png";
    writeTextImage(image, "Quarterly report\nRevenue grew by eight percent", {"Noto Sans 28", 30});

    RecognitionSettings missingData = unhurriedRecognition();
    missingData.languages = "zzz_missing";
    const QuilloryError engine =
        caughtError([&] { (void)TextRecognitionService(missingData).recognizeLinesSynchronously(image, {}); });
    EXPECT_EQ(engine.errorCase(), QuilloryError::Case::renderPipelineFailed);
    EXPECT_EQ(engine.text(), "ocr-engine");

    RecognitionSettings hurried;
    hurried.pageTimeLimit = std::chrono::milliseconds(1);
    const QuilloryError timeout =
        caughtError([&] { (void)TextRecognitionService(hurried).recognizeLinesSynchronously(image, {}); });
    EXPECT_EQ(timeout.errorCase(), QuilloryError::Case::renderPipelineFailed);
    EXPECT_EQ(timeout.text(), "ocr-timeout");

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW((void)TextRecognitionService(unhurriedRecognition()).recognizeLinesSynchronously(image, stopped.get_token()), CancellationError);
    const auto outcome = test::boundedOutcome<std::string>([&](auto done) {
        TextRecognitionService(unhurriedRecognition()).extractText(image, stopped.get_token(), done);
    });
    ASSERT_FALSE(succeeded(outcome));
    EXPECT_TRUE(std::get<1>(outcome).isCancellation());
}

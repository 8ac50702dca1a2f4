// SPDX-License-Identifier: GPL-3.0-or-later
// What a renderer is given to draw one page: the file itself when it reads as it is, else the repaired
// document cut down to that page, and nothing at all when the page costs too much to draw, damaged or not.
#include "PDFLoading.h"

#include "QuilloryError.h"
#include "TestImages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <gtest/gtest.h>

#include <fstream>

namespace quillory {
namespace {

using testing::TempFolder;

// A classic PDF whose pages draw "(Page 1)", "(Page 2)", ... or, with `hugeImage`, an image declared
// 100,000 pixels square twenty times.
std::string threePages(bool hugeImage = false) {
    // Objects are numbered by position from 1: catalogue 1, page tree 2, pages 3, 5 and 7, their
    // contents 4, 6 and 8, and the image 9. The fixed references rely on this order.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>"};
    for (int page = 1; page <= 3; ++page) {
        std::string content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(page) + ") Tj ET\n";
        // The image object is in the file either way; without these draws it costs a page no
        // pixels.
        if (hugeImage) {
            for (int i = 0; i < 20; ++i) {
                content += "q 612 0 0 792 0 0 cm /Im0 Do Q\n";
            }
        }
        // The page is pushed next and its content after it: with two objects present, the page
        // becomes 3 and the content 4.
        const std::size_t contentObject = objects.size() + 2;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(contentObject) +
                          " 0 R /Resources << /XObject << /Im0 9 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
    }
    objects.push_back(
        "<< /Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length 0 >>\nstream\n\nendstream");
    std::string file = "%PDF-1.4\n";
    // One more entry than there are objects, because the table starts with the free entry for
    // object 0.
    std::string table = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        char entry[32];
        // The offset is taken before the object is appended, so it points at its "N 0 obj". Each
        // entry must be exactly 20 bytes, which is why a space stands before the newline.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", file.size());
        table += entry;
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t start = file.size();
    return file + table + "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
}

// Cuts the table, the trailer and the startxref line, leaving only the objects. The "0 " in the
// pattern keeps the search from stopping at "startxref", which is followed by the table's offset.
std::string withoutTrailer(const std::string& file) {
    return file.substr(0, file.rfind("xref\n0 "));
}

std::filesystem::path write(const TempFolder& folder, const std::string& name, const std::string& bytes) {
    const auto path = folder.path() / name;
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The page contents of a document read from memory.
std::vector<std::string> pageContents(const std::string& bytes) {
    QPDF document;
    document.setSuppressWarnings(true);
    // qpdf reads from this buffer without copying it, so bytes has to outlive the document.
    document.processMemoryFile("repaired", bytes.data(), bytes.size());
    std::vector<std::string> contents;
    for (auto& page : QPDFPageDocumentHelper(document).getAllPages()) {
        const auto data = page.getObjectHandle().getKey("/Contents").getStreamData();
        contents.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    return contents;
}

TEST(PDFLoading, ARendererReadsTheFileOrTheRepairedPage) {
    TempFolder folder;
    // An empty result means the renderer can use the file itself.
    EXPECT_FALSE(pdfPageForRendering(write(folder, "whole.pdf", threePages()), 1, "whole.pdf"));

    const std::string file = threePages();
    const std::pair<const char*, std::string> damaged[] = {
        {"no-trailer.pdf", withoutTrailer(file)},
        {"wrong-startxref.pdf", file.substr(0, file.rfind("startxref")) + "startxref\n99999\n%%EOF\n"},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        // Index 1 is the second page, hence "(Page 2)" below. Asking for a middle page shows that
        // the right one is kept, not merely the first.
        const auto page = pdfPageForRendering(write(folder, name, bytes), 1, name);
        ASSERT_TRUE(page);
        const auto contents = pageContents(*page);
        // The repaired document must hold the requested page alone.
        ASSERT_EQ(contents.size(), 1u);
        EXPECT_NE(contents.front().find("(Page 2)"), std::string::npos) << contents.front();
    }
}

TEST(PDFLoading, PagesThatCannotBeDrawnAreRefusedDamagedOrNot) {
    TempFolder folder;
    // The second case matters most: its damage must not let the oversized page past the limit. The
    // last has a header but no objects to rebuild from.
    const std::tuple<const char*, std::string, QuilloryError::Case> cases[] = {
        {"huge.pdf", threePages(true), QuilloryError::Case::fileTooLarge},
        {"huge-no-trailer.pdf", withoutTrailer(threePages(true)), QuilloryError::Case::fileTooLarge},
        {"not-a-pdf.pdf", "%PDF-1.4\nnothing else", QuilloryError::Case::pdfLoadFailed},
    };
    for (const auto& [name, bytes, expected] : cases) {
        SCOPED_TRACE(name);
        try {
            (void)pdfPageForRendering(write(folder, name, bytes), 0, name);
            // Reached only if nothing was thrown. It records the failure without ending the test,
            // so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const QuilloryError& error) {
            EXPECT_EQ(error.errorCase(), expected);
            EXPECT_EQ(error.text(), name);
        }
    }
    // Indexes count from 0, so 3 is just past the last page; the file itself is undamaged.
    try {
        (void)pdfPageForRendering(write(folder, "three.pdf", threePages()), 3, "three.pdf");
        ADD_FAILURE() << "a fourth page of three";
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::pdfLoadFailed);
    }
}

} // namespace
} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile PDFs of a few kilobytes: images that declare huge sizes (drawn directly, many times, through a
// form, inline) and a content stream that inflates far beyond its file. Each must be refused by the check
// that runs before any renderer; ordinary pages pass.
#include "FileBuilders.h"
#include "PDFWorkBounds.h"

#include "QuilloryError.h"
#include "TestImages.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace quillory {
namespace {

using testing::TempFolder;

// A one-page letter-size PDF written as text: `content` is the page's content stream (Flate-compressed when
// `deflated`), `images` the image XObjects /Im0, /Im1, ... by declared size (no pixel data), `form` a form
// XObject /Fm0 whose content it is.
struct PageSpec {
    std::string content;
    std::vector<std::pair<int, int>> images;
    std::string form;
    bool deflated = false;
};

std::string deflate(const std::string& data) {
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    std::unique_ptr<Buffer> result(buffer.getBuffer());
    return std::string(reinterpret_cast<const char*>(result->getBuffer()), result->getSize());
}

void writePDF(const std::filesystem::path& path, const PageSpec& spec) {
    std::vector<std::string> objects;
    std::string xObjects;
    const auto add = [&](const std::string& body) {
        objects.push_back(body);
        return std::to_string(objects.size()) + " 0 R";
    };
    objects.resize(3); // catalog, pages, page come first
    for (std::size_t i = 0; i < spec.images.size(); ++i) {
        xObjects += " /Im" + std::to_string(i) + " " +
                    add("<< /Type /XObject /Subtype /Image /Width " + std::to_string(spec.images[i].first) +
                        " /Height " + std::to_string(spec.images[i].second) +
                        " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 0 >>\nstream\n\nendstream");
    }
    if (!spec.form.empty()) {
        xObjects +=
            " /Fm0 " + add("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject <<" +
                           xObjects + " >> >> /Length " + std::to_string(spec.form.size()) + " >>\nstream\n" +
                           spec.form + "\nendstream");
    }
    const std::string data = spec.deflated ? deflate(spec.content) : spec.content;
    const std::string content =
        add("<< /Length " + std::to_string(data.size()) + (spec.deflated ? " /Filter /FlateDecode" : "") +
            " >>\nstream\n" + data + "\nendstream");
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject <<" + xObjects +
                 " >> >> /Contents " + content + " >>";
    std::ofstream(path, std::ios::binary) << test::pdfFromObjects(objects);
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

// The error both checks give (they must agree), or none when the file passes.
std::optional<QuilloryError> refusal(const std::filesystem::path& path,
                                     const PDFWorkBounds::Limits& limits = {}) {
    std::optional<QuilloryError> page;
    std::optional<QuilloryError> document;
    try {
        PDFWorkBounds::checkPage(path, 0, path.filename().string(), limits);
    } catch (const QuilloryError& error) {
        page = error;
    }
    try {
        PDFWorkBounds::checkDocument(path, path.filename().string(), limits);
    } catch (const QuilloryError& error) {
        document = error;
    }
    EXPECT_EQ(page, document) << "the page and the document check disagree on " << path;
    return page;
}

} // namespace

TEST(PDFWorkBounds, WhatAPageDrawsIsBoundedBeforeRendering) {
    const TempFolder folder;
    const std::string draw = "q 612 0 0 792 0 0 cm /Im0 Do Q\n";
    struct Case {
        const char* name;
        PageSpec spec;
        std::optional<SizeExcess> refusedFor;
    };
    const SizeExcess hugePicture{SizeLimit::pdfPicture, 100000, 100000};
    const SizeExcess pagePictures{SizeLimit::pdfPagePictures, PDFWorkBounds::Limits{}.pagePixels, 0};
    const Case cases[] = {
        {"ordinary.pdf", {repeated(draw, 2), {{64, 64}}, "", false}, std::nullopt},
        {"unused-huge.pdf", {"0 0 10 10 re f\n", {{100000, 100000}}, "", false}, std::nullopt},
        {"huge-image.pdf", {repeated(draw, 20), {{100000, 100000}}, "", false}, hugePicture},
        // Within the decode budget one by one, far beyond it drawn twenty times.
        {"drawn-often.pdf", {repeated(draw, 20), {{10000, 10000}}, "", false}, pagePictures},
        {"drawn-once.pdf", {draw, {{10000, 10000}}, "", false}, std::nullopt},
        {"through-a-form.pdf", {repeated("/Fm0 Do\n", 20), {{10000, 10000}}, draw, false}, pagePictures},
        {"inline.pdf",
         {"q 612 0 0 792 0 0 cm BI /W 100000 /H 100000 /CS /G /BPC 8 ID \x01 EI Q\n", {}, "", false},
         hugePicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePDF(folder / c.name, c.spec);
        const auto error = refusal(folder / c.name);
        if (!c.refusedFor) {
            EXPECT_FALSE(error);
        } else {
            // A readable file over a limit says which limit, not that it could not be opened.
            EXPECT_EQ(error, QuilloryError::fileTooLarge(c.name, *c.refusedFor));
        }
    }
    EXPECT_EQ(QuilloryError::fileTooLarge("a.pdf", pagePictures).localizedDescription(),
              "a.pdf is too large to process (a page draws more than 1000 megapixels of pictures).");
    EXPECT_EQ(QuilloryError::fileTooLarge("a.pdf", hugePicture).localizedDescription(),
              "a.pdf is too large to process (it holds a picture of 100000 x 100000 pixels; at most 250 "
              "megapixels).");
}

TEST(PDFWorkBounds, ContentThatInflatesFarBeyondItsFileIsRefused) {
    const TempFolder folder;
    // 64 MB of blanks in a content stream of about 64 KB; the limit is scaled down so the test stays small.
    const PageSpec bomb{std::string(64 << 20, ' ') + "0 0 10 10 re f\n", {}, "", true};
    writePDF(folder / "bomb.pdf", bomb);
    ASSERT_LT(std::filesystem::file_size(folder / "bomb.pdf"), 1U << 20);
    PDFWorkBounds::Limits limits;
    limits.decodedBytesFloor = 8 << 20;
    const auto error = refusal(folder / "bomb.pdf", limits);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, QuilloryError::fileTooLarge("bomb.pdf", {SizeLimit::pdfContent, 8 << 20, 0}));
    EXPECT_EQ(error->localizedDescription(),
              "bomb.pdf is too large to process (its content unpacks to more than 8.0 MB).");
    EXPECT_FALSE(refusal(folder / "bomb.pdf")) << "64 MB is within the real limit";
    // A modest page with the same small limit passes.
    writePDF(folder / "modest.pdf", PageSpec{repeated("0 0 10 10 re f\n", 1000), {}, "", true});
    EXPECT_FALSE(refusal(folder / "modest.pdf", limits));
}

TEST(PDFWorkBounds, AFileThatIsNoPDFFailsToLoad) {
    const TempFolder folder;
    std::ofstream(folder / "notes.pdf") << "not a PDF at all";
    EXPECT_EQ(refusal(folder / "notes.pdf"), QuilloryError::pdfLoadFailed("notes.pdf"));
}

} // namespace quillory

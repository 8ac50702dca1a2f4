// SPDX-License-Identifier: GPL-3.0-or-later
// Small PDFs built with qpdf at test time: pages of given size, crop box and rotation, optional photo-like
// image or text, annotations, form fields, outlines, encryption and broken files. Everything goes into a
// temporary folder that the fixture removes.
#pragma once

#include "TestFolder.h"

#include "PDF/PDFCompressor.h"
#include "PDF/PDFDocumentSupport.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quillory::testing {

// Builds small PDFs in memory from chained page descriptions and writes them to disk for the tests
// to load. A description holds plain settings, and adding it to a document turns them into a
// content stream, resources and page boxes. Annotations, links, form fields and outlines look up
// pages by index, so the pages they mention have to be added first. Documents and scripts that
// qpdf can't produce are written as raw bytes instead. Further helpers read results back as plain
// numbers or bytes.
struct TestPage {
    double width = 200;
    double height = 200;
    std::optional<PDFBox> cropBox;
    int rotate = 0;
    int imagePixels = 0; // a photo-like RGB image of this many pixels square, Flate-stored, filling the page
    int scanPixels = 0;  // the same stored as a JPEG, as a scanner writes it
    bool text = true;
    std::string fill; // an RGB fill of the whole page ("1 0 0"), drawn first

    // Like the other setters, this returns the object itself so that calls can be chained on a
    // temporary within one expression. To keep a description for longer, store a copy and not the
    // returned reference.
    TestPage& size(double w, double h) {
        width = w;
        height = h;
        return *this;
    }
    TestPage& crop(PDFBox box) {
        cropBox = box;
        return *this;
    }
    // The angle goes into /Rotate as given, and PDF expects a multiple of 90. With 0 the entry is
    // left out.
    TestPage& rotated(int degrees) {
        rotate = degrees;
        return *this;
    }
    TestPage& image(int pixels) {
        imagePixels = pixels;
        return *this;
    }
    TestPage& scanned(int pixels) {
        scanPixels = pixels;
        return *this;
    }
    TestPage& withoutText() {
        text = false;
        return *this;
    }
    // The text is placed directly in front of the "rg" operator, so it has to be three numbers
    // from 0 to 1 separated by spaces.
    TestPage& filled(std::string rgb) {
        fill = std::move(rgb);
        return *this;
    }
};

// A file that can't be opened gives an empty string, the same as an empty file.
inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An existing file is replaced. The stream closes when the function returns, so the file is
// complete by then.
inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Smooth gradients with a little deterministic noise: compresses poorly with Flate, well with JPEG,
// like a photo or a scan.
inline std::string photoLikePixels(int size) {
    std::string pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3, '\0');
    // The fixed seed makes every run produce the same pixels. The multiplication below wraps
    // around, which is well defined for unsigned integers.
    std::uint32_t seed = 12345;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The noise runs from 0 to 23. It is taken from the upper bits because the low bits of
            // such a generator repeat after a short period.
            const int noise = static_cast<int>((seed >> 16) % 24);
            const std::size_t at =
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) *
                3;
            // The sums stay within a byte: red reaches at most 199 + 23 = 222 and green 179 + 23 =
            // 202. Blue lies between 28 and 228 before up to 11 is added.
            pixels[at] = static_cast<char>((x * 200 / size + noise) & 0xff);
            pixels[at + 1] = static_cast<char>((y * 180 / size + noise) & 0xff);
            pixels[at + 2] =
                static_cast<char>((128 + 100 * std::sin(x / 17.0) * std::cos(y / 23.0)) + noise / 2);
        }
    }
    return pixels;
}

// RGB pixels of a square picture as a JPEG at quality 90.
inline std::string jpegOf(const std::string& rgb, int side) {
    // TurboJPEG allocates the output buffer itself because the pointer starts as null, and such a
    // buffer has to be released with tjFree. The bytes are copied into a string before that. If
    // encoding fails the string is empty and the expectation reports it.
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(encoder, reinterpret_cast<const unsigned char*>(rgb.data()), side, side * 3,
                               side, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    std::string bytes = rc == 0 ? std::string(reinterpret_cast<const char*>(jpeg), size) : std::string();
    tjFree(jpeg);
    tjDestroy(encoder);
    EXPECT_FALSE(bytes.empty());
    return bytes;
}

class TestPDF {
public:
    // An empty document already has a catalogue and a page tree, which the page helper and the
    // root lookups below need.
    TestPDF() { pdf_.emptyPDF(); }

    // Gives tests the document itself, for structures that the helpers here don't build.
    QPDF& qpdf() { return pdf_; }

    // Appends one page and returns its handle. The content is drawn in the order fill, image,
    // text, so each later layer covers the earlier ones.
    QPDFObjectHandle addPage(const TestPage& layout) {
        std::ostringstream content;
        // PDF needs a dot as the decimal separator, whatever the global locale is.
        content.imbue(std::locale::classic());
        auto resources = QPDFObjectHandle::parse(
            "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
        if (!layout.fill.empty()) {
            content << layout.fill << " rg 0 0 " << layout.width << " " << layout.height << " re f\n";
        }
        if (layout.imagePixels > 0 || layout.scanPixels > 0) {
            // If both image kinds are set, the scanned one is used and the other ignored.
            const int side = layout.scanPixels > 0 ? layout.scanPixels : layout.imagePixels;
            auto image = QPDFObjectHandle::newStream(&pdf_);
            if (layout.scanPixels > 0) {
                // The bytes are already a JPEG, so the filter name is passed along to say how they
                // are encoded. The other branch stores bare pixels without a filter.
                image.replaceStreamData(jpegOf(photoLikePixels(side), side),
                                        QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
            } else {
                image.replaceStreamData(photoLikePixels(side), QPDFObjectHandle::newNull(),
                                        QPDFObjectHandle::newNull());
            }
            auto dict = QPDFObjectHandle::parse(
                "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /BitsPerComponent 8 /Width " +
                std::to_string(side) + " /Height " + std::to_string(side) + " >>");
            if (layout.scanPixels > 0) {
                // The dictionary swap below drops the filter entry set together with the data, so
                // it has to be repeated here. Otherwise the JPEG bytes would be read as pixels.
                dict.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
            }
            image.replaceDict(dict);
            auto xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey("/Im1", image);
            resources.replaceKey("/XObject", xobjects);
            // An image is drawn into a square of one unit, and the matrix stretches that square to
            // the page size. The q and Q pair keeps the scaling from affecting the text that
            // follows.
            content << "q " << layout.width << " 0 0 " << layout.height << " 0 0 cm /Im1 Do Q\n";
        }
        if (layout.text) {
            content << "BT /F1 12 Tf 20 40 Td (Quarterly report page) Tj ET\n";
        }
        auto page = QPDFObjectHandle::parse("<< /Type /Page >>");
        page.replaceKey("/MediaBox", numbers({0, 0, layout.width, layout.height}));
        if (layout.cropBox) {
            page.replaceKey("/CropBox", numbers({layout.cropBox->x0, layout.cropBox->y0, layout.cropBox->x1,
                                                 layout.cropBox->y1}));
        }
        if (layout.rotate != 0) {
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(layout.rotate));
        }
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf_, content.str()));
        // The false argument adds the page at the end, which is why the new page is then found at
        // the last index.
        QPDFPageDocumentHelper(pdf_).addPage(QPDFPageObjectHelper(pdf_.makeIndirectObject(page)), false);
        return this->page(pageCount() - 1);
    }

    [[nodiscard]] int pageCount() {
        return static_cast<int>(QPDFPageDocumentHelper(pdf_).getAllPages().size());
    }
    // The index starts at 0, and at() throws for a page that doesn't exist.
    QPDFObjectHandle page(int index) {
        return QPDFPageDocumentHelper(pdf_)
            .getAllPages()
            .at(static_cast<std::size_t>(index))
            .getObjectHandle();
    }

    // Adds an annotation dictionary (given as PDF text) to page `index` and returns it.
    QPDFObjectHandle addAnnotation(int index, const std::string& dictionary) {
        auto annotation = pdf_.makeIndirectObject(QPDFObjectHandle::parse(dictionary));
        auto owner = page(index);
        // The page reference is set here, so the dictionary text passed in doesn't need one.
        annotation.replaceKey("/P", owner);
        if (!owner.getKey("/Annots").isArray()) {
            owner.replaceKey("/Annots", QPDFObjectHandle::newArray());
        }
        // The handle returned by getKey shares the page's array, so appending to it changes the
        // page.
        owner.getKey("/Annots").appendItem(annotation);
        return annotation;
    }

    // The last argument is the rest of the destination array: "/XYZ 5 6 0" gives [page /XYZ 5 6
    // 0]. The null is replaced by the target page once the array exists.
    QPDFObjectHandle addLink(int from, int to, const std::string& fit) {
        auto link =
            addAnnotation(from, "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /Border [0 0 0] >>");
        auto destination = QPDFObjectHandle::parse("[null " + fit + "]");
        destination.setArrayItem(0, page(to));
        link.replaceKey("/Dest", destination);
        return link;
    }

    // Field and widget are one dictionary, listed both in the page's annotations and in the form's
    // fields. The form is created anew on each call, so it lists the field added last.
    void addFormField(int index) {
        auto field = addAnnotation(index, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) "
                                          "/Rect [20 100 180 120] /F 4 >>");
        auto form = QPDFObjectHandle::parse("<< /Fields [] >>");
        form.getKey("/Fields").appendItem(field);
        pdf_.getRoot().replaceKey("/AcroForm", form);
    }

    // A single entry that leads to the first page, so at least one page has to exist.
    void addOutline() {
        auto outlines = pdf_.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
        auto item =
            pdf_.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Chapter) /Dest [null /Fit] >>"));
        item.getKey("/Dest").setArrayItem(0, page(0));
        item.replaceKey("/Parent", outlines);
        outlines.replaceKey("/First", item);
        outlines.replaceKey("/Last", item);
        pdf_.getRoot().replaceKey("/Outlines", outlines);
    }

    void addFileAttachment(int index) {
        auto file = QPDFObjectHandle::newStream(&pdf_, std::string("attached data"));
        file.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
        auto annotation = addAnnotation(index, "<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] "
                                               "/FS << /Type /Filespec /F (notes.txt) /EF << >> >> >>");
        // Streams have to be indirect objects and can't be part of the parsed text. The empty /EF
        // dictionary is there to receive the reference.
        annotation.getKey("/FS").getKey("/EF").replaceKey("/F", file);
    }

    // Without a password the file is not encrypted. With one, opening it takes that password or
    // the fixed owner password.
    void write(const std::filesystem::path& path, const char* userPassword = nullptr,
               bool objectStreams = true) {
        QPDFWriter writer(pdf_, path.c_str());
        // Generated object streams pack many objects together in compressed form. With them
        // disabled each object is written separately, so its dictionary can be found in the file's
        // bytes.
        writer.setObjectStreamMode(objectStreams ? qpdf_o_generate : qpdf_o_disable);
        if (userPassword != nullptr) {
            writer.setR6EncryptionParameters(userPassword, "owner", true, true, true, true, true, true,
                                             qpdf_r3p_full, true);
        }
        writer.write();
    }

    // Builds an array of reals rounded to four decimals, used for the page boxes.
    static QPDFObjectHandle numbers(std::initializer_list<double> values) {
        auto array = QPDFObjectHandle::newArray();
        for (double value : values) {
            array.appendItem(QPDFObjectHandle::newReal(value, 4));
        }
        return array;
    }

private:
    // The handles given out by the methods refer to objects in this document, so it has to outlive
    // their use.
    QPDF pdf_;
};

// Temporary folders come from the shared test support.
using TemporaryFolder = quillory::test::TestFolder;

// An executable shell script standing in for ghostscript.
inline std::filesystem::path writeFakeGhostscript(const std::filesystem::path& path,
                                                  const std::string& body) {
    writeBytes(path, "#!/bin/sh\n" + body + "\n");
    // A newly written file isn't executable, and the script has to be started like a program. This
    // gives its owner read, write and execute rights and nobody else any.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// A document whose page tree leads back to itself: the root's second child lists the root again. Viewers show
// its two pages; qpdf refuses to list them. Written by hand, since qpdf will not write such a tree.
inline std::string loopingPageTreeDocument() {
    const std::string font = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    const std::string content = "BT /F1 24 Tf 20 100 Td (Looping pages) Tj ET";
    // An object's number is its position in this list plus one, and references such as "5 0 R"
    // depend on it. Inserting an entry in the middle would shift all later ones.
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 200] /Resources " + font + " >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 2 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 5 0 R /Contents 4 0 R >>",
    };
    std::string file = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it marks where the object begins.
        // The first is 9, the length of the header line.
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t table = file.size();
    // The table has one entry more than there are objects, because entry 0 heads the list of free
    // ones. Six objects therefore give "0 7".
    file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        const std::string digits = std::to_string(offset);
        // Each entry has to be exactly 20 bytes long, since readers find entries by
        // multiplication. The offset is padded to ten digits, so 9 becomes "0000000009", and a
        // space before the line feed fills the last byte.
        file += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    // The number after startxref is the position of the word "xref", where a reader begins.
    file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(table) + "\n%%EOF\n";
    return file;
}

// The real ghostscript with a time limit far beyond what these small documents take on a loaded machine, so
// that no test depends on the product's own limit being met.
inline PDFCompressionOptions unhurriedGhostscript() {
    // The other options keep their defaults.
    PDFCompressionOptions options;
    options.ghostscriptBaseTimeLimit = std::chrono::minutes(10);
    return options;
}

inline std::vector<double> numbersOf(QPDFObjectHandle array) {
    std::vector<double> values;
    for (int i = 0; i < array.getArrayNItems(); ++i) {
        auto item = array.getArrayItem(i);
        // An entry that isn't a number becomes NAN, so the remaining values keep their positions
        // and the size still matches the array. NAN is unequal to everything, so comparing whole
        // vectors fails if an unexpected entry turns up.
        values.push_back(item.isNumber() ? item.getNumericValue() : NAN);
    }
    return values;
}

} // namespace quillory::testing

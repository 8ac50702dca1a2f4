// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextFixtures.h"

#include "VipsRuntime.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>
#include <vips/vips.h>

namespace quillory::testing {
namespace {

// Builds inputs for recognition tests: PNG or JPEG pictures made by a chain of libvips operations,
// and one-page PDFs assembled as byte strings. Each libvips step puts a new image reference into a
// reused out pointer, and checked() turns it into an owning Image or an exception before the next
// step runs. The PDF builders note byte positions while they append objects, because the
// cross-reference data written last must point at exactly those positions.
struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// Takes over the reference in out, or throws with libvips's message. out is passed by reference
// because C++ doesn't fix the order in which arguments are evaluated: a pointer passed by value
// could be read before the libvips call has filled it in. The error buffer is copied, then
// cleared, so that its text doesn't run into a later message.
Image checked(int status, VipsImage*& out) {
    if (status != 0 || out == nullptr) {
        const std::string message = vips_error_buffer();
        vips_error_clear();
        throw std::runtime_error("libvips: " + message);
    }
    return Image(out);
}

// The format string alone picks the encoder, not the path's extension: "jpg" gives JPEG, anything
// else PNG.
void save(VipsImage* image, const std::filesystem::path& path, const std::string& format) {
    const int status = format == "jpg" ? vips_jpegsave(image, path.c_str(), "Q", 95, nullptr)
                                       : vips_pngsave(image, path.c_str(), nullptr);
    if (status != 0) {
        vips_error_clear();
        throw std::runtime_error("cannot save " + path.string());
    }
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // Flushing here brings out a failed write of buffered bytes, which the stream's destructor
    // would swallow.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

void writeTextImage(const std::filesystem::path& path, const std::string& markup,
                    const TextImageStyle& style) {
    ensureVipsStarted();
    VipsImage* out = nullptr;
    Image mask = checked(
        vips_text(&out, markup.c_str(), "font", style.font.c_str(), "dpi", 72, "spacing", 12, nullptr), out);
    // mask: 255 where ink is. Dark text on white, or light text on a dark grey.
    const double scale = style.dark ? 200.0 / 255.0 : -1.0;
    // On a dark ground full ink becomes 255 * 200 / 255 + 30 = 230, on white 255 * -1 + 255 = 0.
    // Empty mask pixels are 0 and become the offset itself, so the margin colour below must equal
    // it.
    const double offset = style.dark ? 30.0 : 255.0;
    Image ink = checked(vips_linear1(mask.get(), &out, scale, offset, "uchar", TRUE, nullptr), out);
    VipsArrayDouble* ground = vips_array_double_newv(1, style.dark ? 30.0 : 255.0);
    const int status = vips_embed(ink.get(), &out, style.padding, style.padding,
                                  vips_image_get_width(ink.get()) + 2 * style.padding,
                                  vips_image_get_height(ink.get()) + 2 * style.padding, "extend",
                                  VIPS_EXTEND_BACKGROUND, "background", ground, nullptr);
    // Released before checked() runs, so that a throw doesn't leak the array.
    vips_area_unref(VIPS_AREA(ground));
    Image page = checked(status, out);
    if (style.leftLight < 1) {
        const int width = vips_image_get_width(page.get());
        Image ramp = checked(vips_xyz(&out, width, vips_image_get_height(page.get()), nullptr), out);
        Image x = checked(vips_extract_band(ramp.get(), &out, 0, nullptr), out);
        // Band 0 of vips_xyz holds each pixel's x. With leftLight 0.5 and width 400 the factor is
        // 0.5 at x = 0, 0.75 at x = 200 and just under 1 in the last column.
        Image light = checked(
            vips_linear1(x.get(), &out, (1.0 - style.leftLight) / width, style.leftLight, nullptr), out);
        Image lit = checked(vips_multiply(page.get(), light.get(), &out, nullptr), out);
        // Multiplying by the float ramp gives float pixels, so they go back to 8 bits before
        // saving.
        page = checked(vips_cast_uchar(lit.get(), &out, nullptr), out);
    }
    if (style.orientation == 6) {
        // Stored turned a quarter to the left; orientation 6 tells viewers to turn it back to the right.
        page = checked(vips_rot(page.get(), &out, VIPS_ANGLE_D270, nullptr), out);
        // libvips may share an operation's result through its cache, so metadata is set on a
        // private copy.
        page = checked(vips_copy(page.get(), &out, nullptr), out);
        vips_image_set_int(page.get(), "orientation", 6);
    }
    save(page.get(), path, style.format);
}

// Black pixels are 0, so 0 * 1 + grey gives each pixel the wanted level.
void writePlainImage(const std::filesystem::path& path, int width, int height, int grey) {
    ensureVipsStarted();
    VipsImage* out = nullptr;
    Image black = checked(vips_black(&out, width, height, nullptr), out);
    Image plain = checked(vips_linear1(black.get(), &out, 1.0, grey, "uchar", TRUE, nullptr), out);
    save(plain.get(), path, "png");
}

std::string pdfBytes(const PDFPage& page) {
    std::string content;
    if (!page.text.empty()) {
        // Text 40 pt right and 80 pt down from the top left corner as the page is shown, drawn turned against
        // the page's rotation so that it reads upright once the viewer applies it.
        const int rotation = ((page.rotate % 360) + 360) % 360;
        const double w = page.width;
        const double h = page.height;
        // The operands of the PDF Tm operator: a to d turn the text, x and y place its start,
        // measured from the unrotated page's bottom left corner.
        struct Placement {
            int a, b, c, d;
            double x, y;
        };
        // At 90 the viewer turns the page clockwise: up on the page becomes right, and right
        // becomes down. A start at (80, 40) is then shown 40 from the left and 80 down, and the
        // direction (0, 1) reads left to right. A rotate of -90 arrives here as 270.
        const Placement placement = rotation == 90    ? Placement{0, 1, -1, 0, 80, 40}
                                    : rotation == 180 ? Placement{-1, 0, 0, -1, w - 40, 80}
                                    : rotation == 270 ? Placement{0, -1, 1, 0, w - 80, h - 40}
                                                      : Placement{1, 0, 0, 1, 40, h - 80};
        std::ostringstream stream;
        stream << "BT /F1 40 Tf " << placement.a << " " << placement.b << " " << placement.c << " "
               << placement.d << " " << placement.x << " " << placement.y << " Tm (" << page.text
               << ") Tj ET";
        content = stream.str();
    }
    // The order of the pushes fixes the object numbers: index i is written as object i + 1.
    // References such as "4 0 R" and "6 0 R" are literals, so an object inserted earlier would
    // make them point at the wrong one.
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    std::ostringstream pageObject;
    pageObject << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << page.width << " " << page.height
               << "] /Rotate " << page.rotate << " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>";
    objects.push_back(pageObject.str());
    // Length covers the content alone, not the line break before endstream. A blank page keeps its
    // stream, with length 0.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    if (page.encrypted) {
        // Standard security handler, revision 2, with owner and user hashes that the empty password can't
        // match.
        objects.push_back("<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + std::string(64, 'A') +
                          "> /U <" + std::string(64, 'B') + "> >>");
    }
    std::ostringstream file;
    file << "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object's header is written. The first offset is 9, the length of
        // "%PDF-1.4" and its line break.
        offsets.push_back(static_cast<std::size_t>(file.tellp()));
        file << i + 1 << " 0 obj\n" << objects[i] << "\nendobj\n";
    }
    const auto xref = static_cast<std::size_t>(file.tellp());
    file << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        // A classic cross-reference entry must be exactly 20 bytes: 10 digits, space, 5 digits,
        // space, n and a two-byte line end, here space and newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        file << line;
    }
    file << "trailer\n<< /Size " << objects.size() + 1 << " /Root 1 0 R";
    if (page.encrypted) {
        // The standard security handler mixes the first ID string into its key, so an encrypted
        // file needs an ID.
        file << " /Encrypt 6 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";
    }
    file << " >>\nstartxref\n" << xref << "\n%%EOF\n";
    return file.str();
}

void writePDF(const std::filesystem::path& path, const PDFPage& page) {
    writeBytes(path, pdfBytes(page));
}

std::string objectStreamPDFBytes(const std::string& text) {
    const std::string content = "BT /F1 40 Tf 40 712 Td (" + text + ") Tj ET";
    const std::vector<std::string> packed = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 4 0 R >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // Objects 1 to 4 in object stream 6: a table of "number offset" pairs, then the objects.
    std::string table;
    std::string body;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        // Offsets count from the start of body, which /First locates by the table's size. The
        // catalog takes 33 bytes and a line break, so the table begins "1 0 2 34".
        table += std::to_string(i + 1) + " " + std::to_string(body.size()) + " ";
        body += packed[i] + "\n";
    }
    table += "\n";
    std::string file = "%PDF-1.5\n";
    const std::size_t contentAt = file.size();
    file += "5 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
            "\nendstream\nendobj\n";
    const std::size_t streamAt = file.size();
    file += "6 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
            std::to_string(table.size()) + " /Length " + std::to_string(table.size() + body.size()) +
            " >>\nstream\n" + table + body + "\nendstream\nendobj\n";
    // Needed both in object 7's own row and after startxref, so it is taken before that object is
    // appended.
    const std::size_t xrefAt = file.size();
    // Cross-reference rows of 1 + 4 + 2 bytes: type, offset or object stream, generation or index.
    std::string rows;
    // Appends one 7-byte row, high byte first as the format requires: an offset of 300 is stored
    // as 0, 0, 1, 44.
    const auto row = [&rows](int type, std::size_t field2, unsigned field3) {
        rows.push_back(static_cast<char>(type));
        for (int shift = 24; shift >= 0; shift -= 8) {
            rows.push_back(static_cast<char>((field2 >> shift) & 0xff));
        }
        rows.push_back(static_cast<char>((field3 >> 8) & 0xff));
        rows.push_back(static_cast<char>(field3 & 0xff));
    };
    // Rows go in object number order from 0 to 7 and must match /Size 8. Object 0 is the free
    // entry, objects 1 to 4 sit in stream 6 at index 0 to 3, and 5 to 7 have plain file offsets.
    row(0, 0, 65535);
    for (unsigned i = 0; i < packed.size(); ++i) {
        row(2, 6, i);
    }
    row(1, contentAt, 0);
    row(1, streamAt, 0);
    row(1, xrefAt, 0);
    file += "7 0 obj\n<< /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
            " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xrefAt) +
            "\n%%EOF\n";
    return file;
}

RecognitionSettings unhurriedRecognition() {
    RecognitionSettings settings;
    settings.pageTimeLimit = std::chrono::minutes(10);
    return settings;
}

} // namespace quillory::testing

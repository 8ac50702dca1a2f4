// SPDX-License-Identifier: GPL-3.0-or-later
// Files built byte by byte for tests: pictures a decoder must refuse or read with care, and a one-page PDF.
// Plain bytes only (no media library), so every test target may use them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quillory::test {

inline std::string littleEndian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return out;
}

// An uncompressed 24-bit BMP of `width` x `height` in one colour.
inline std::string bmp(int width, int height) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(rowBytes * height);
    std::string file = "BM" + littleEndian(54 + pixelBytes, 4) + littleEndian(0, 4) + littleEndian(54, 4);
    file += littleEndian(40, 4) + littleEndian(static_cast<std::uint32_t>(width), 4) +
            littleEndian(static_cast<std::uint32_t>(height), 4) + littleEndian(1, 2) + littleEndian(24, 2) +
            littleEndian(0, 4) + littleEndian(pixelBytes, 4) + littleEndian(2835, 4) + littleEndian(2835, 4) +
            littleEndian(0, 4) + littleEndian(0, 4);
    std::string row(static_cast<std::size_t>(rowBytes), '\0');
    for (int x = 0; x < width; ++x) {
        row[static_cast<std::size_t>(x) * 3] = '\x20';     // blue
        row[static_cast<std::size_t>(x) * 3 + 1] = '\x80'; // green
        row[static_cast<std::size_t>(x) * 3 + 2] = '\xe0'; // red
    }
    for (int y = 0; y < height; ++y) {
        file += row;
    }
    return file;
}

inline std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline std::string bigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A PNG that declares `width` x `height` pixels but carries almost no data: a decoder that trusts the
// header would allocate the whole picture.
inline std::string declaredHugePNG(std::uint32_t width, std::uint32_t height) {
    const auto chunk = [](const std::string& type, const std::string& data) {
        return bigEndian32(static_cast<std::uint32_t>(data.size())) + type + data +
               bigEndian32(crc32(type + data));
    };
    const std::string header =
        bigEndian32(width) + bigEndian32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9); // a tiny zlib stream
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", idat) +
           chunk("IEND", "");
}

// `jpeg` with the size its frame header declares replaced by `width` x `height`: a few hundred bytes that
// claim 65000 x 65000 pixels. Returns the bytes unchanged when no frame header is found.
inline std::string declaringJPEGSize(std::string jpeg, std::uint16_t width, std::uint16_t height) {
    for (std::size_t at = 2; at + 9 < jpeg.size();) {
        if (static_cast<unsigned char>(jpeg[at]) != 0xff) {
            break;
        }
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8) |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            jpeg[at + 5] = static_cast<char>(height >> 8);
            jpeg[at + 6] = static_cast<char>(height & 0xff);
            jpeg[at + 7] = static_cast<char>(width >> 8);
            jpeg[at + 8] = static_cast<char>(width & 0xff);
            break;
        }
        at += 2 + length;
    }
    return jpeg;
}

// A PDF of `objects` (numbered from 1, the first the catalog) with its cross-reference table.
inline std::string pdfFromObjects(const std::vector<std::string>& objects, const char* version = "1.5") {
    std::string pdf = std::string("%PDF-") + version + "\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A one-page PDF of `width` x `height` points with a red rectangle, cross-reference offsets computed.
inline std::string simplePDF(int width, int height) {
    const std::string content =
        "1 0 0 rg 10 10 " + std::to_string(width - 20) + " " + std::to_string(height - 20) + " re f\n";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
            std::to_string(height) + "] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    return pdfFromObjects(objects, "1.4");
}

} // namespace quillory::test

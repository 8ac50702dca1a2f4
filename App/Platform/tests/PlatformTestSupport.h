// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the platform tests: the GUI application they need, bounded waiting, and fixture files made at
// test time (pictures through libvips, a hand-written BMP and PDF, a crafted "decompression bomb" PNG
// header).
#pragma once

#include "Executor.h"
#include "TestFolder.h"
#include "VipsRuntime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quillory::test {

// Makes the QApplication once for the whole test program (the platform is whatever QT_QPA_PLATFORM says).
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "quillory-platform-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv); // lives until exit, like a real program's
    return *app;
}

// Processes events and runs `main` until `done` holds or `limit` passes; true when it held. The limit only
// guards against a hang: passing tests never come near it.
inline bool waitUntil(const std::function<bool()>& done, ManualExecutor* main = nullptr,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (main != nullptr) {
            main->runAll();
        }
    }
    return true;
}

// A picture of `width` x `height` in one colour (RGB), written by libvips in the format its suffix names.
inline std::filesystem::path writePicture(const std::filesystem::path& path, int width, int height,
                                          std::array<std::uint8_t, 3> rgb = {220, 30, 30},
                                          const std::string& options = "") {
    ensureVipsStarted();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = rgb[0];
        pixels[i + 1] = rgb[1];
        pixels[i + 2] = rgb[2];
    }
    VipsImageHandle image(
        vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR));
    if (!image) {
        ADD_FAILURE() << "vips_image_new_from_memory failed";
        return path;
    }
    image->Type = VIPS_INTERPRETATION_sRGB;
    const std::string target = path.string() + options;
    if (vips_image_write_to_file(image.get(), target.c_str(), nullptr) != 0) {
        ADD_FAILURE() << "writing " << target << ": " << vips_error_buffer();
        vips_error_clear();
    }
    return path;
}

// The width and height libvips reads from encoded bytes, or {0, 0}.
inline std::pair<int, int> pictureSize(const QByteArray& bytes) {
    ensureVipsStarted();
    VipsImageHandle image(
        vips_image_new_from_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), "", nullptr));
    if (!image) {
        vips_error_clear();
        return {0, 0};
    }
    return {vips_image_get_width(image.get()), vips_image_get_height(image.get())};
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

inline std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + type + data +
           bigEndian32(crc32(type + data));
}

// A PNG that declares `width` x `height` pixels but carries almost no data: a decoder that trusts the
// header would allocate the whole picture.
inline std::string declaredHugePNG(std::uint32_t width, std::uint32_t height) {
    const std::string header =
        bigEndian32(width) + bigEndian32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9); // a tiny zlib stream
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", idat) +
           pngChunk("IEND", "");
}

// An uncompressed 24-bit BMP of `width` x `height` in one colour.
inline std::string bmp(int width, int height) {
    const auto little = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xff);
        }
        return out;
    };
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const auto pixelBytes = static_cast<std::uint32_t>(rowBytes * height);
    std::string file = "BM" + little(54 + pixelBytes, 4) + little(0, 4) + little(54, 4) + little(40, 4) +
                       little(static_cast<std::uint32_t>(width), 4) +
                       little(static_cast<std::uint32_t>(height), 4) + little(1, 2) + little(24, 2) +
                       little(0, 4) + little(pixelBytes, 4) + little(2835, 4) + little(2835, 4) +
                       little(0, 4) + little(0, 4);
    const std::string row(static_cast<std::size_t>(rowBytes), '\x60');
    for (int y = 0; y < height; ++y) {
        file += row;
    }
    return file;
}

// A one-page PDF of `width` x `height` points with a filled rectangle, cross-reference offsets computed.
inline std::string simplePDF(int width, int height) {
    const std::string content =
        "1 0 0 rg 10 10 " + std::to_string(width - 20) + " " + std::to_string(height - 20) + " re f\n";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
            std::to_string(height) + "] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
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

// Runs a program to completion within `limit`; false when it is missing, fails or runs over.
inline bool runProgram(const QString& program, const QStringList& arguments,
                       std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(static_cast<int>(limit.count()))) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace quillory::test

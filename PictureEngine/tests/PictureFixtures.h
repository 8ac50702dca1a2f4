// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures of the picture engine's tests, made at test time: one-colour pictures in any format libvips
// writes, a hand-written BMP and PDF, a "decompression bomb" PNG header, and videos through the ffmpeg tool.
#pragma once

#include "VipsRuntime.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quillory::test {

// A picture of `width` x `height` in one colour (RGB), written by libvips in the format its suffix names;
// `orientation` (EXIF) is written when not 0.
inline std::filesystem::path writePicture(const std::filesystem::path& path, int width, int height,
                                          std::array<std::uint8_t, 3> rgb = {220, 30, 30},
                                          int orientation = 0) {
    ensureVipsStarted();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = rgb[0];
        pixels[i + 1] = rgb[1];
        pixels[i + 2] = rgb[2];
    }
    VipsImageHandle image(
        vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR));
    image->Type = VIPS_INTERPRETATION_sRGB;
    if (orientation != 0) {
        vips_image_set_int(image.get(), VIPS_META_ORIENTATION, orientation);
    }
    if (vips_image_write_to_file(image.get(), path.c_str(), nullptr) != 0) {
        ADD_FAILURE() << "writing " << path << ": " << vips_error_buffer();
        vips_error_clear();
    }
    return path;
}

// The width and height libvips reads from encoded bytes, or {0, 0}.
inline std::pair<int, int> pictureSize(const std::vector<std::uint8_t>& bytes) {
    ensureVipsStarted();
    VipsImageHandle image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
    if (!image) {
        vips_error_clear();
        return {0, 0};
    }
    return {vips_image_get_width(image.get()), vips_image_get_height(image.get())};
}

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

// Runs ffmpeg quietly with `arguments` (no shell); false when it is missing or fails.
inline bool ffmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

inline std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

} // namespace quillory::test

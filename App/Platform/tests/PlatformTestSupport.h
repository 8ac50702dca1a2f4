// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the platform tests: the GUI application they need, bounded waiting, and fixture files made at
// test time (pictures through libvips, a hand-written BMP and PDF, a crafted "decompression bomb" PNG
// header).
#pragma once

#include "EventLoopWait.h"
#include "Executor.h"
#include "FileBuilders.h"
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

} // namespace quillory::test

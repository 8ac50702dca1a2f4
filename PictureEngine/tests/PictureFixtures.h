// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures of the picture engine's tests, made at test time: one-colour pictures in any format libvips
// writes, a hand-written BMP and PDF, a "decompression bomb" PNG header, and videos through the ffmpeg tool.
#pragma once

#include "FileBuilders.h"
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

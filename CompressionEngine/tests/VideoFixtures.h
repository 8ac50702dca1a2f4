// SPDX-License-Identifier: GPL-3.0-or-later
// Short clips made at test time with the ffmpeg command-line tool's generated sources, in a temporary folder
// that is removed afterwards. Clips are kept tiny: the encoder is slow under the sanitizers.
#pragma once

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace quillory::videotest {

// Temporary folders come from the shared test support.
using TemporaryFolder = quillory::test::TestFolder;

// Runs `ffmpeg -y -loglevel error ARGUMENTS...` without a shell; true on exit status 0.
inline bool runFFmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct ClipSpec {
    int width = 64;
    int height = 48;
    double frameRate = 30;
    double seconds = 1;
    int audioRate = 0; // 0: no sound
    int audioChannels = 1;
    std::string pixelFormat = "yuv420p";
    std::string source = "testsrc2"; // a lavfi video source
    std::vector<std::string> extra;  // further output options
};

inline std::vector<std::string> clipArguments(const ClipSpec& spec) {
    const std::string seconds = std::to_string(spec.seconds);
    std::vector<std::string> arguments{
        "-f", "lavfi", "-i",
        spec.source + "=size=" + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
            ":rate=" + std::to_string(spec.frameRate) + ":duration=" + seconds};
    if (spec.audioRate > 0) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i",
                                           "sine=frequency=440:sample_rate=" + std::to_string(spec.audioRate) +
                                               ":duration=" + seconds,
                                           "-ac", std::to_string(spec.audioChannels), "-c:a", "aac"});
    }
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", spec.pixelFormat});
    arguments.insert(arguments.end(), spec.extra.begin(), spec.extra.end());
    return arguments;
}

inline std::filesystem::path makeClip(const std::filesystem::path& path, const ClipSpec& spec = {}) {
    auto arguments = clipArguments(spec);
    arguments.push_back(path.string());
    EXPECT_TRUE(runFFmpeg(arguments)) << "could not generate " << path;
    return path;
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Makes the first track of an MP4 display a quarter turn clockwise, as a phone filming upright stores it:
// the matrix {0, 1, -1, 0, storedHeight, 0} goes into the track header.
inline void setQuarterTurn(const std::filesystem::path& path, int storedHeight) {
    auto bytes = readBytes(path);
    const std::string tag = "tkhd";
    auto found = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    ASSERT_NE(found, bytes.end());
    const std::size_t payload = static_cast<std::size_t>(found - bytes.begin()) + 4;
    const std::size_t matrix = payload + (bytes[payload] == 1 ? 52 : 40);
    const std::int32_t values[9] = {0, 0x10000, 0, -0x10000, 0, 0, storedHeight * 0x10000, 0, 0x40000000};
    for (int i = 0; i < 9; ++i) {
        const auto value = static_cast<std::uint32_t>(values[i]);
        for (int k = 0; k < 4; ++k) {
            bytes[matrix + static_cast<std::size_t>(i * 4 + k)] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
        }
    }
    // The header's display width and height follow the rotation.
    for (int k = 0; k < 4; ++k) {
        std::swap(bytes[matrix + 36 + static_cast<std::size_t>(k)], bytes[matrix + 40 + static_cast<std::size_t>(k)]);
    }
    writeBytes(path, bytes);
}

} // namespace quillory::videotest

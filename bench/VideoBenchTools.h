// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the video and GIF benchmarks: generated fixtures, running the ffmpeg command-line tool (without a
// shell), timing, and its SSIM figure.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// Builds MP4 clips with the ffmpeg tool and supplies what a benchmark needs to run, time and score
// that tool. makeFixtures encodes through ffmpeg(), then has setQuarterTurn patch the header of a
// clip marked as rotated. The text ffmpeg() returns is where the ssim filter reports, so it can go
// straight to ssimFrom. Failed runs and missing figures throw std::runtime_error instead of giving
// a placeholder value. Calls to ffmpeg() with the same scratch folder must not overlap, because
// they share one log file there.
extern char** environ;

namespace quillory::bench {

// Runs ffmpeg with the arguments; returns its standard error. Throws when it fails.
inline std::string ffmpeg(const std::vector<std::string>& arguments, const std::filesystem::path& scratch) {
    // -nostdin keeps ffmpeg from reading the benchmark's terminal, and -y lets it replace a
    // leftover output without asking.
    std::vector<std::string> all{"ffmpeg", "-nostdin", "-y", "-hide_banner"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `all`, so `all` must be complete before this point
    // and stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const auto log = scratch / "ffmpeg-stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 2 is redirected; standard output stays the parent's. O_TRUNC empties the
    // log, so the text read back belongs to this run alone.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: after a failed spawn there is no child, and the short circuit skips
    // waitpid. A child ended by a signal fails WIFEXITED and counts as a failure too.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream stream(log);
        const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        // Keeps the end of the log, where ffmpeg states the error: of 5000 characters, the last
        // 2000.
        throw std::runtime_error("ffmpeg failed: " + text.substr(text.size() > 2000 ? text.size() - 2000 : 0));
    }
    std::ifstream stream(log);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Uses the steady clock, so a change of the system time cannot distort the figure. An exception
// from `body` passes through and no time is returned.
inline double secondsOf(const std::function<void()>& body) {
    const auto started = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The "All:" figure of ffmpeg's ssim filter ("SSIM Y:0.98 U:0.99 V:0.99 All:0.985 (18.4)"). Searched by hand:
// <regex> trips GCC 12's -Wmaybe-uninitialized under the sanitizers.
inline double ssimFrom(const std::string& log) {
    const auto line = log.find("SSIM Y:");
    const auto all = line == std::string::npos ? std::string::npos : log.find(" All:", line);
    // " All:" is five characters long, so this is the index of the figure's first digit.
    const auto digits = all == std::string::npos ? std::string::npos : all + 5;
    // A line break before `all` means that the match belongs to a later line. With no line break
    // at all, find gives npos, the largest value, and the test still passes. The digit test turns
    // away "inf" and "nan".
    if (digits == std::string::npos || digits >= log.size() || log.find('\n', line) < all ||
        !std::isdigit(static_cast<unsigned char>(log[digits]))) {
        throw std::runtime_error("no SSIM in ffmpeg output");
    }
    // stod stops at the first character that is not part of the number, so "0.985 (18.4)" gives
    // 0.985.
    return std::stod(log.substr(digits));
}

// A finished clip. The file stays in the folder given to makeFixtures, and nothing here deletes
// it.
struct Fixture {
    std::string name;
    std::filesystem::path path;
};

// Makes the first track of an MP4 display a quarter turn clockwise, as phones store upright video.
inline void setQuarterTurn(const std::filesystem::path& path, int storedHeight) {
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream stream(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    const std::string tag = "tkhd";
    const auto found = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    if (found == bytes.end()) {
        throw std::runtime_error("no track header");
    }
    // The payload starts after the four tag bytes, with the version byte. Version 1 stores two
    // times and the duration in 8 bytes instead of 4, which moves the matrix 12 bytes on, from 40
    // to 52.
    const std::size_t payload = static_cast<std::size_t>(found - bytes.begin()) + 4;
    const std::size_t matrix = payload + (bytes[payload] == 1 ? 52 : 40);
    // 16.16 fixed point, except the last value, which is 1.0 in 2.30. A point (x, y) maps to
    // (storedHeight - y, x): with a height of 720, the stored corner (0, 0) lands at (720, 0), the
    // top right. Without the shift by storedHeight the picture would lie at negative x.
    const std::int32_t values[9] = {0, 0x10000, 0, -0x10000, 0, 0, storedHeight * 0x10000, 0, 0x40000000};
    for (int i = 0; i < 9; ++i) {
        const auto value = static_cast<std::uint32_t>(values[i]);
        for (int k = 0; k < 4; ++k) {
            // MP4 numbers are big-endian, so the high byte goes first: -0x10000 becomes FF FF 00
            // 00.
            bytes[matrix + static_cast<std::size_t>(i * 4 + k)] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
        }
    }
    for (std::size_t k = 0; k < 4; ++k) {
        std::swap(bytes[matrix + 36 + k], bytes[matrix + 40 + k]);
    }
    // The file keeps its length, so the offsets stored inside it remain valid.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The benchmark clips: lavfi test pictures with moving grain, so that they do not compress to nothing.
inline std::vector<Fixture> makeFixtures(const std::filesystem::path& folder) {
    struct Spec {
        std::string name;
        int width;
        int height;
        int rate;
        int seconds;
        bool audio;
        bool rotated;
    };
    const Spec specs[] = {{"1080p60-20s-audio", 1920, 1080, 60, 20, true, false},
                          {"4k30-10s", 3840, 2160, 30, 10, true, false},
                          {"720p-rotated90", 1280, 720, 30, 10, true, true}};
    std::vector<Fixture> fixtures;
    for (const auto& spec : specs) {
        const auto path = folder / (spec.name + ".mp4");
        std::vector<std::string> arguments{"-f", "lavfi", "-i",
                                           "testsrc2=size=" + std::to_string(spec.width) + "x" +
                                               std::to_string(spec.height) + ":rate=" + std::to_string(spec.rate) +
                                               ":duration=" + std::to_string(spec.seconds)};
        if (spec.audio) {
            // ffmpeg applies options to the next file named, so the audio codec settings must
            // follow the last input to count for the output. The tone lasts as long as the
            // picture.
            arguments.insert(arguments.end(), {"-f", "lavfi", "-i",
                                               "sine=frequency=440:sample_rate=48000:duration=" +
                                                   std::to_string(spec.seconds),
                                               "-c:a", "aac", "-b:a", "160k"});
        }
        arguments.insert(arguments.end(), {"-vf", "noise=alls=10:allf=t", "-c:v", "libx264", "-preset", "ultrafast",
                                           "-crf", "18", "-pix_fmt", "yuv420p", path.string()});
        ffmpeg(arguments, folder);
        if (spec.rotated) {
            // Runs after encoding and changes only the header: the 1280x720 frames stay as stored
            // and are displayed as 720x1280.
            setQuarterTurn(path, spec.height);
        }
        fixtures.push_back({spec.name, path});
    }
    return fixtures;
}

} // namespace quillory::bench

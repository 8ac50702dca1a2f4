// SPDX-License-Identifier: GPL-3.0-or-later
// Video to GIF against the ffmpeg command-line tool's palettegen/paletteuse at 12 fps and the same size, on
// generated clips, in one run: bytes ratio, time ratio and SSIM ratio (each GIF against the source sampled at
// 12 fps in the way that matches it, through ffmpeg's ssim filter).
// Usage: gif [SCRATCH_DIR]
#include "VideoBenchTools.h"

#include "FileSizing.h"
#include "Video/VideoGIFMaker.h"
#include "Video/VideoSourceInfo.h"

#include <cstdio>
#include <iostream>

using namespace quillory;
using namespace quillory::bench;

namespace {

std::string number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path scratch =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "quillory-bench-gif";
    std::filesystem::create_directories(scratch);
    std::cout << std::unitbuf; // figures appear as they are measured
    try {
        const auto fixtures = makeFixtures(scratch);
        for (const auto& fixture : fixtures) {
            const auto info = loadVideoSourceInfo(fixture.path, fixture.path.filename().string());
            const bool quarterTurn = info.preferredTransform.isQuarterTurn();
            const auto [width, height] = gifPixelSize(quarterTurn ? info.naturalSize.height : info.naturalSize.width,
                                                      quarterTurn ? info.naturalSize.width : info.naturalSize.height);
            const auto workFolder = scratch / "work";
            std::filesystem::remove_all(workFolder);
            std::filesystem::create_directories(workFolder);
            StagedOutput ours;
            const double ourSeconds = secondsOf([&] { ours = makeGIF(fixture.path, workFolder, {}, {}); });

            const auto reference = scratch / "reference.gif";
            const std::string size = std::to_string(width) + ":" + std::to_string(height);
            const double referenceSeconds = secondsOf([&] {
                ffmpeg({"-t", "15", "-i", fixture.path.string(), "-vf",
                        "fps=12,scale=" + size + ":flags=bicubic,split[a][b];[a]palettegen[p];[b][p]paletteuse",
                        "-loop", "0", reference.string()},
                       scratch);
            });
            // The two GIFs sample the source at 12 fps by different conventions (ours: the frame shown at i/12 s;
            // the fps filter: its own rounding), so each is compared with the sampling that matches it best.
            const auto ssimOf = [&](const std::filesystem::path& gif) {
                double best = 0;
                for (const char* rounding : {"near", "down", "up"}) {
                    const std::string graph = "[0:v]setpts=N/(12*TB)[a];[1:v]fps=12:round=" + std::string(rounding) +
                                              ",scale=" + size + ":flags=bicubic,setpts=N/(12*TB)[b];[a][b]ssim=shortest=1";
                    best = std::max(best, ssimFrom(ffmpeg({"-i", gif.string(), "-t", "15", "-i", fixture.path.string(),
                                                           "-lavfi", graph, "-f", "null", "-"},
                                                          scratch)));
                }
                return best;
            };
            const double ourSSIM = ssimOf(ours.fileURL);
            const double referenceSSIM = ssimOf(reference);
            const auto ourBytes = static_cast<double>(FileSizing::byteCount(ours.fileURL));
            const auto referenceBytes = static_cast<double>(FileSizing::byteCount(reference));
            std::cout << fixture.name << " -> " << width << "x" << height << "\n";
            std::cout << "  bytes ratio (ours/ffmpeg): " << number(ourBytes / referenceBytes) << " ("
                      << static_cast<long long>(ourBytes) << " / " << static_cast<long long>(referenceBytes) << ")\n";
            std::cout << "  time ratio (ours/ffmpeg): " << number(ourSeconds / referenceSeconds) << " ("
                      << number(ourSeconds) << " s / " << number(referenceSeconds) << " s)\n";
            std::cout << "  SSIM ratio (ours/ffmpeg): " << number(ourSSIM / referenceSSIM) << " (" << number(ourSSIM)
                      << " / " << number(referenceSSIM) << ")\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "bench failed: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

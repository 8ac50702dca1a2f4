// SPDX-License-Identifier: GPL-3.0-or-later
// Video presets against the ffmpeg command-line tool with libx264 at the same plan (bit rate, size, frame rate,
// peak-rate cap, key interval, preset speed), on generated clips, in one run. Figures per fixture and preset:
//   time ratio     our compressor's wall time (all its passes) / ffmpeg's
//   target use     our final bytes / the preset's byte target (size-limited presets)
//   bytes ratio    our bytes / ffmpeg's
//   SSIM ratio     SSIM of ours to the source / SSIM of ffmpeg's to the source (ffmpeg's ssim filter)
// Usage: video [SCRATCH_DIR]
#include "VideoBenchTools.h"

#include "CompressionPreset.h"
#include "EnumText.h"
#include "FileSizing.h"
#include "Video/VideoEncodingPass.h"
#include "Video/VideoSourceInfo.h"
#include "Video/VideoTranscoder.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>

using namespace quillory;
using namespace quillory::bench;

namespace {

// Result of one compressor run on one fixture and preset. The file lies in the work folder, which
// the next runOurs call on that folder wipes, so measure it before starting another run.
struct Ours {
    double seconds = 0;
    std::int64_t bytes = 0;
    bool alreadyOptimal = false;
    // Counts calls to the pass runner, so passes whose output was not kept are included.
    int passes = 0;
    VideoEncodingPlan plan; // of the kept pass
    std::filesystem::path file;
};

// Runs compressVideo with a pass runner that notes each plan before handing over to transcode. The
// plan of the kept pass is found afterwards by matching output paths, since several passes may
// have run with different plans.
Ours runOurs(const std::filesystem::path& source, CompressionPreset preset,
             const std::filesystem::path& workFolder) {
    // Starting from an empty folder keeps files of the previous preset or fixture out of this run.
    // Everything below workFolder is deleted, so it must be a directory used for nothing else.
    std::filesystem::remove_all(workFolder);
    std::filesystem::create_directories(workFolder);
    Ours ours;
    std::vector<std::pair<std::filesystem::path, VideoEncodingPlan>> plans;
    const EncodingPassRunner recording = [&](const std::filesystem::path& input, const VideoSourceInfo& info,
                                             const VideoEncodingPlan& plan, bool strictRate,
                                             const std::filesystem::path& output, const PassProgress& progress,
                                             std::stop_token stop) {
        // Recorded before the encode starts, so a pass that throws inside transcode is still
        // listed and counted.
        plans.emplace_back(output, plan);
        transcode(input, info, plan, strictRate, output, progress, std::move(stop));
    };
    StagedOutput staged;
    // The clock covers the whole compressVideo call, including any work between passes, while
    // clearing the folder and reading the file size stay outside it.
    ours.seconds = secondsOf([&] {
        staged = compressVideo(source, workFolder, preset, VideoCompressionConfiguration::standard(), {}, {},
                               recording);
    });
    ours.passes = static_cast<int>(plans.size());
    ours.bytes = FileSizing::byteCount(staged.fileURL);
    ours.alreadyOptimal = staged.metadata.contains("alreadyOptimal");
    ours.file = staged.fileURL;
    // The comparison is on the exact path, so the staged file must carry the same path its pass
    // was given as output. If two passes wrote to the same path, the later plan wins, which fits
    // the file left on disk.
    for (const auto& [output, plan] : plans) {
        if (output == staged.fileURL) {
            ours.plan = plan;
        }
    }
    // When the input itself was staged, the plan reported is that of the last attempt. With no
    // attempts at all it stays default-constructed.
    if (ours.alreadyOptimal && !plans.empty()) {
        ours.plan = plans.back().second;
    }
    return ours;
}

// Fixed three decimals, for the printed figures and also for the fps filter: a rate of 30000/1001
// becomes "29.970".
std::string number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path scratch =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "quillory-bench-video";
    std::filesystem::create_directories(scratch);
    std::cout << std::unitbuf; // figures appear as they are measured
    try {
        std::cout << "generating fixtures in " << scratch << "\n";
        const auto fixtures = makeFixtures(scratch);
        bool allTargetsMet = true;
        for (const auto& fixture : fixtures) {
            const auto info = loadVideoSourceInfo(fixture.path, fixture.path.filename().string());
            const auto sourceBytes = FileSizing::byteCount(fixture.path);
            for (const auto preset : {CompressionPreset::videoDiscord10MB, CompressionPreset::videoEmail25MB,
                                      CompressionPreset::videoWeChatHD}) {
                const std::string label = fixture.name + " " + std::string(rawValue(preset));
                const Ours ours = runOurs(fixture.path, preset, scratch / "work");
                // There is no encode of ours to compare here, so the reference encode and the
                // ratios are skipped.
                if (ours.alreadyOptimal) {
                    std::cout << label << ": already optimal (input staged), passes " << ours.passes << "\n";
                    continue;
                }
                const VideoEncodingPlan& plan = ours.plan;
                // Decides whether the reference gets a peak-rate cap. Any preset added to the loop
                // above counts as strict unless it is excluded here.
                const bool strict = preset != CompressionPreset::videoWeChatHD;
                const auto reference = scratch / "reference.mp4";
                std::string filters = "scale=" + std::to_string(plan.width) + ":" + std::to_string(plan.height);
                // The half-frame margin ignores small rounding differences: 30 against 29.97
                // leaves the frames alone, while 60 against 30 drops to the plan's rate.
                const bool thinned = info.sourceFrameRate > plan.frameRate + 0.5;
                if (thinned) {
                    // fps goes in front so that scale stays the last filter; ssimOf appends a
                    // scale option to the end of this string.
                    filters = "fps=" + number(plan.frameRate) + "," + filters;
                }
                // Key interval is four seconds of frames: 30 fps gives 120, and 29.97 gives
                // 119.88, rounded to 120.
                std::vector<std::string> arguments{"-noautorotate", "-i", fixture.path.string(), "-vf", filters,
                                                   "-c:v", "libx264", "-preset", "medium", "-profile:v", "high",
                                                   "-pix_fmt", "yuv420p", "-b:v", std::to_string(plan.videoBitrate),
                                                   "-g", std::to_string(std::lround(4 * plan.frameRate))};
                if (strict) {
                    // The peak is 1.25 times the average, so 2,000,000 bit/s gives 2,500,000.
                    // Using the same number for bufsize makes the rate buffer hold one second at
                    // peak rate.
                    const auto peak = std::to_string(static_cast<std::int64_t>(plan.videoBitrate * 1.25));
                    arguments.insert(arguments.end(), {"-maxrate", peak, "-bufsize", peak});
                }
                if (plan.audioBitrate > 0 && info.hasAudio) {
                    arguments.insert(arguments.end(), {"-c:a", "aac", "-b:a", std::to_string(plan.audioBitrate), "-ac",
                                                       std::to_string(plan.audioChannels), "-ar",
                                                       std::to_string(aacSampleRate(info))});
                } else {
                    arguments.push_back("-an");
                }
                arguments.insert(arguments.end(), {"-movflags", "+faststart", reference.string()});
                const double referenceSeconds = secondsOf([&] { ffmpeg(arguments, scratch); });
                const auto referenceBytes = FileSizing::byteCount(reference);

                // Input 0 is the encoded file and input 1 the source. The source goes through the
                // same filters as the reference encode, because ssim needs both pictures at one
                // size and compares them frame by frame. The appended flags attach to scale,
                // giving for example "scale=1280:720:flags=bicubic". -noautorotate is an input
                // option and has to be repeated before each -i.
                const auto ssimOf = [&](const std::filesystem::path& encoded) {
                    const std::string graph = "[1:v]" + filters + ":flags=bicubic[ref];[0:v][ref]ssim";
                    return ssimFrom(ffmpeg({"-noautorotate", "-i", encoded.string(), "-noautorotate", "-i",
                                            fixture.path.string(), "-lavfi", graph, "-f", "null", "-"},
                                           scratch));
                };
                const double ourSSIM = ssimOf(ours.file);
                const double referenceSSIM = ssimOf(reference);

                std::cout << label << ": passes " << ours.passes << ", " << plan.width << "x" << plan.height << "@"
                          << number(plan.frameRate) << " " << plan.videoBitrate << " bit/s\n";
                std::cout << "  time ratio (ours/ffmpeg): " << number(ours.seconds / referenceSeconds) << " ("
                          << number(ours.seconds) << " s / " << number(referenceSeconds) << " s)\n";
                std::cout << "  bytes ratio (ours/ffmpeg): "
                          << number(static_cast<double>(ours.bytes) / static_cast<double>(referenceBytes)) << "\n";
                std::cout << "  SSIM ratio (ours/ffmpeg): " << number(ourSSIM / referenceSSIM) << " ("
                          << number(ourSSIM) << " / " << number(referenceSSIM) << ")\n";
                // Presets without a strict target print no target use and leave allTargetsMet
                // untouched.
                if (const auto target = presetFacts(preset).strictTargetBytes) {
                    const double use = static_cast<double>(ours.bytes) / static_cast<double>(*target);
                    const bool sourceLarger = sourceBytes > *target;
                    // Going over the target is a miss for any source. Using less than 85% of it is
                    // a miss only if the source was larger than the target, as a smaller source
                    // has no need to fill it. With a target of 1000 bytes and a source of 5000,
                    // 900 passes, while 800 and 1001 miss.
                    const bool met = ours.bytes <= *target && (!sourceLarger || use >= 0.85);
                    allTargetsMet = allTargetsMet && met;
                    std::cout << "  target use (bytes/target): " << number(use) << (met ? "" : "  MISSED") << "\n";
                }
            }
        }
        // A missed target changes this text but not the exit status, which is 1 only when an
        // exception ends the run early.
        std::cout << (allTargetsMet ? "size targets met on every fixture\n" : "SOME SIZE TARGETS MISSED\n");
    } catch (const std::exception& error) {
        std::cerr << "bench failed: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

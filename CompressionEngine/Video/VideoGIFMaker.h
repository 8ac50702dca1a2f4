// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the beginning of a video into an endlessly looping GIF: 12 frames per second, at most the first 15
// seconds, at most 640 pixels on the long side, turned upright. Frame delays alternate between 8 and 9
// hundredths so that every 12 frames last exactly one second and the GIF keeps the video's pace.
// Each frame gets its own palette from libimagequant, written with cgif, which stores only what changed.
#pragma once

#include "EngineProtocols.h"
#include "StagedOutput.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <utility>

namespace quillory {

inline constexpr int kGIFFrameRate = 12;
inline constexpr double kGIFLongestSeconds = 15;
inline constexpr double kGIFLongSide = 640;

// Display width and height (doubles) to GIF pixels: fitted into 640 on the long side, never enlarged, each at
// least 1, rounded half away from zero.
[[nodiscard]] std::pair<std::int64_t, std::int64_t> gifPixelSize(double width, double height);

// Frames for a source of `duration` seconds: 12 per second of the first 15 seconds, at least 1.
[[nodiscard]] std::int64_t gifFrameCount(double duration);

// Delay of frame `index` (from 0) in hundredths of a second: 8 or 9, summing to 100 over every 12 frames.
[[nodiscard]] int gifFrameDelayCentiseconds(std::int64_t index);

// Writes one GIF into `workFolder`. Metadata holds "truncatedSeconds" (the source's duration in whole
// seconds) when the source is longer than 15 seconds. Throws the source loader's errors,
// QuilloryError::encodingFailed ("gif: ..."), or CancellationError; a failed call leaves no GIF behind.
[[nodiscard]] StagedOutput makeGIF(const std::filesystem::path& input, const std::filesystem::path& workFolder,
                                   const ProgressHandler& progress, std::stop_token stop);

} // namespace quillory

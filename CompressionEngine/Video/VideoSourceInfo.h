// SPDX-License-Identifier: GPL-3.0-or-later
// The facts about a source video that planning, encoding and GIF making need, gathered once per job, and the
// error the user sees when a file is not a usable video.
#pragma once

#include "Video/VideoGeometry.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

extern "C" {
struct AVStream;
}

namespace quillory {

struct VideoSourceInfo {
    double durationSeconds = 0;
    VideoSize naturalSize;              // stored frame size of the first video track
    AffineTransform preferredTransform; // how the stored frames are displayed
    double sourceFrameRate = 0;         // nominal; 0 when unknown
    double sourceVideoBitrate = 0;      // bits per second; 0 when unknown
    bool hasAudio = false;
    double audioSampleRate = 44100;     // 48000 only for 48 kHz sources: AAC is written at one of the two
};

// The longest duration a file may declare. Anything beyond it (years) is a damaged header, and rejecting it
// keeps every later conversion of the duration to an integer defined.
inline constexpr double kMaximumVideoDurationSeconds = 10'000'000;
// The largest frame side accepted; real codecs stop far below.
inline constexpr int kMaximumVideoEdge = 32768;
// The largest frame accepted is the area of kMaxVideoFrameWidth x kMaxVideoFrameHeight (PixelBudget.h).

// Throws QuilloryError::fileNotReadable(fileName) when the file cannot be opened or probed, or declares a
// duration or frame size that is not usable; QuilloryError::fileTooLarge when the frame is larger than the
// largest accepted; QuilloryError::videoHasNoVideoTrack when it has no video.
[[nodiscard]] VideoSourceInfo loadVideoSourceInfo(const std::filesystem::path& input, const std::string& fileName,
                                                  std::stop_token stop = {});

// A stream's display matrix as a transform; the identity when the stream carries none.
[[nodiscard]] AffineTransform displayTransform(const AVStream* stream);

} // namespace quillory

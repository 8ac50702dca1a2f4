// SPDX-License-Identifier: GPL-3.0-or-later
// One encoding pass: the source's first video track (and its first audio track when the plan carries sound)
// re-encoded to a new MP4 exactly as a plan prescribes, with H.264 (libx264) and AAC (FFmpeg's own encoder).
// The movie header goes to the front so the file plays while it downloads; the display rotation is carried
// over, so frames are encoded as stored. Faster sources are thinned to the plan's frame rate.
//
// When the pass fails or is cancelled, its output file is removed; when it returns, the file is complete.
#pragma once

#include "Video/VideoEncodingPlan.h"
#include "Video/VideoSourceInfo.h"

#include <filesystem>
#include <functional>
#include <stop_token>

namespace quillory {

// A raw fraction of the pass, from written frames' times; 1.0 once the file is complete.
using PassProgress = std::function<void(double)>;

// strictRate adds a peak-rate ceiling of 1.25 x the average over any one second, so that a size-limited file
// cannot blow its budget on a burst of detail. Throws QuilloryError::encodingFailed with a stage text, or
// CancellationError.
void transcode(const std::filesystem::path& input, const VideoSourceInfo& source, const VideoEncodingPlan& plan,
               bool strictRate, const std::filesystem::path& output, const PassProgress& progress,
               std::stop_token stop);

// The AAC sample rate for a source: 48000 for 48 kHz sound, 44100 for everything else.
[[nodiscard]] int aacSampleRate(const VideoSourceInfo& source);

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The compressor behind the video presets. A preset with a byte target must end at or under it: a first pass at
// the planned rate, then at most one more, either a smaller retry after an oversized result or a larger
// upgrade after a strong undershoot. A preset without one (HD) makes one pass at a fixed quality. A
// result that is not smaller than the input is never handed back; the input is staged unchanged instead.
#pragma once

#include "CompressionPreset.h"
#include "EngineProtocols.h"
#include "StagedOutput.h"
#include "Video/VideoEncodingPass.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

namespace quillory {

struct VideoCompressionConfiguration {
    // Replaces the preset's byte target; ignored by a preset without one (HD).
    std::optional<std::int64_t> targetBytesOverride;
    // Measures each pass's output for the comparisons with the target; safe to call from any thread.
    std::function<std::int64_t(const std::filesystem::path&)> measureBytes;
    // Allows the upgrade pass after a strong undershoot.
    bool upgradesUndershoot = true;

    // No override, the file's real size, upgrades on: what the compressor uses.
    [[nodiscard]] static VideoCompressionConfiguration standard();
};

// Maps each pass's raw fraction onto one rising overall value and forwards rises of at least 0.01.
class PassProgressReporter {
public:
    explicit PassProgressReporter(ProgressHandler callback) : callback_(std::move(callback)) {}

    void report(double value);
    [[nodiscard]] PassProgress firstPass();  // 0 ... 0.85
    [[nodiscard]] PassProgress secondPass(); // 0.85 ... 0.99
    [[nodiscard]] PassProgress onlyPass();   // 0 ... 0.99

private:
    ProgressHandler callback_;
    double last_ = -1.0;
};

// One encoding pass, as transcode() runs it; replaceable so that tests can make a pass fail on purpose.
using EncodingPassRunner = std::function<void(const std::filesystem::path& input, const VideoSourceInfo& source,
                                              const VideoEncodingPlan& plan, bool strictRate,
                                              const std::filesystem::path& output, const PassProgress& progress,
                                              std::stop_token stop)>;

// Writes only inside `workFolder`. Throws the source loader's errors, QuilloryError::videoTooLongForTarget
// before anything is encoded, targetSizeUnreachable, a pass's encodingFailed, outputWriteFailed when the
// input cannot be staged, or CancellationError.
[[nodiscard]] StagedOutput compressVideo(const std::filesystem::path& input, const std::filesystem::path& workFolder,
                                         CompressionPreset preset, const VideoCompressionConfiguration& configuration,
                                         const ProgressHandler& progress, std::stop_token stop,
                                         const EncodingPassRunner& runPass = transcode);

} // namespace quillory

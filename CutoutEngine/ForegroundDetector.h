// SPDX-License-Identifier: GPL-3.0-or-later
// The seam between the cut-out pipeline and whatever finds the subjects of a picture. The pipeline relies
// only on this contract: one coverage mask (0 background ... 1 subject) over the union of all subjects, at
// any resolution with the picture's aspect, and the number of subjects.
#pragma once

#include "ImageRoutines.h"

#include <cstdint>
#include <stop_token>
#include <vector>

namespace quillory {

struct ForegroundMask {
    int width = 0;
    int height = 0;
    std::vector<float> coverage; // width * height values in 0...1, top row first
    int instanceCount = 0;       // at least 1
};

class ForegroundDetector {
public:
    virtual ~ForegroundDetector() = default;
    // Throws QuilloryError::noForegroundSubjectDetected when the picture has no subject, and
    // renderPipelineFailed("foreground-request: …") when detection itself fails.
    [[nodiscard]] virtual ForegroundMask detect(const DecodedImage& image, const std::stop_token& stop) const = 0;
    // The memory one detection on a picture of `pixels` pixels takes at its peak, its result included,
    // beyond the decoded picture itself: the pipeline reserves it from the shared pool before decoding.
    [[nodiscard]] virtual std::int64_t peakBytes(std::int64_t pixels) const { return pixels * 4; }
};

} // namespace quillory

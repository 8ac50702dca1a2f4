// SPDX-License-Identifier: GPL-3.0-or-later
// The seam between the cut-out pipeline and whatever finds the subjects of a picture. The pipeline relies
// only on this contract: one coverage mask (0 background ... 1 subject) over the union of all subjects, at
// any resolution with the picture's aspect (or computed row by row at the picture's own size), and the
// number of subjects.
#pragma once

#include "ImageRoutines.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

namespace quillory {

struct ForegroundMask {
    int width = 0;
    int height = 0;
    std::vector<float> coverage; // width * height values in 0...1, top row first; empty when `rows` is set
    int instanceCount = 0;       // at least 1
    // From detectRows only, instead of `coverage`: fills rows first ... first + count - 1 of the coverage
    // (count * width values). The mask of a large picture then never exists whole; the rows are made where
    // they are used, on any number of threads at once. Valid while the picture given to detectRows lives.
    std::function<void(int first, int count, float* out)> rows;

    // Rows of the coverage, from `rows` or from `coverage`.
    void coverageRows(int first, int count, float* out) const {
        if (rows) {
            rows(first, count, out);
        } else {
            std::copy_n(coverage.data() + static_cast<size_t>(first) * width,
                        static_cast<size_t>(count) * width, out);
        }
    }
};

class ForegroundDetector {
public:
    virtual ~ForegroundDetector() = default;
    // Throws QuilloryError::noForegroundSubjectDetected when the picture has no subject, and
    // renderPipelineFailed("foreground-request: …") when detection itself fails.
    [[nodiscard]] virtual ForegroundMask detect(const RGBAImage& image,
                                                const std::stop_token& stop) const = 0;
    // The same mask; a detector may answer at the picture's own size with `rows` instead of `coverage`. The
    // pipeline asks this when it keeps the picture until the mask has been used.
    [[nodiscard]] virtual ForegroundMask detectRows(const RGBAImage& image,
                                                    const std::stop_token& stop) const {
        return detect(image, stop);
    }
    // Gets ready for a detection that may come soon (the learned one reads the subject model), so the first
    // one does not wait for that.
    // Blocking; failures are left for the detection itself to report.
    virtual void prepare(const std::stop_token& /*stop*/) const {}
    // Whether prepare() has nothing left to do.
    [[nodiscard]] virtual bool isPrepared() const { return true; }
    // The memory one detection on a picture of `pixels` pixels takes at its peak, its result included,
    // beyond the decoded picture itself: the pipeline reserves it from the shared pool before decoding.
    [[nodiscard]] virtual std::int64_t peakBytes(std::int64_t pixels) const { return pixels * 4; }
};

} // namespace quillory

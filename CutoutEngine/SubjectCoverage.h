// SPDX-License-Identifier: GPL-3.0-or-later
// The subject model answers with a confidence per pixel, which is not yet a coverage: on dark clothing
// over a dark background it stays a little above half across the whole garment, and a fold between two
// confident parts can dip just under half. Taken as alpha, such a garment would be see-through. Firming
// turns the answer into a coverage: a gap of middling confidence that the subject encloses is subject, and
// a ramp takes confidence of kFirmHigh and more to full coverage and of kFirmLow and less to none. The ramp
// is centred on half, so the outline stays where the subject model put it. Holes the subject model is sure
// of (the inside of a ring, a mug's handle) stay holes, and a gap that reaches the frame's edge is never
// filled.
#pragma once

#include <opencv2/core.hpp>

namespace quillory {

inline constexpr float kFirmLow = 0.4f;
inline constexpr float kFirmHigh = 0.6f;
// An enclosed gap (confidence at most half) is filled when its mean confidence is at least this.
inline constexpr float kFirmGapMean = 0.25f;

// mask: CV_32FC1 in 0...1, firmed in place.
void firmSubjectCoverage(cv::Mat& mask);

} // namespace quillory

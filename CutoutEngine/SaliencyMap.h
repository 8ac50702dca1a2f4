// SPDX-License-Identifier: GPL-3.0-or-later
// Where a picture stands out from its surroundings: centre-surround colour contrast at several scales. The
// detector uses it to confirm subject seeds when the border is too busy for a background model to be trusted.
#pragma once

#include <opencv2/core.hpp>

namespace quillory {

// bgr: CV_8UC3. Returns CV_8UC1 of the same size, 0 (blends in) ... 255 (stands out most); all 0 for a
// picture without contrast.
[[nodiscard]] cv::Mat saliencyMap(const cv::Mat& bgr);

} // namespace quillory

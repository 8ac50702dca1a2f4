// SPDX-License-Identifier: GPL-3.0-or-later
// Subject segmentation without the subject model: the picture's border is taken as background and modelled
// (a smooth colour surface plus colour clusters), leaving out the stretches where a subject crosses the
// frame; pixels that stand out from it seed the subject (confirmed by saliency when the border is busy),
// GrabCut refines the split, enclosed holes that do not look like background are filled, connected parts are
// the subjects, and a guided filter softens the edges. A result whose outline is mostly unclear is refused as
// "no subject". Good on products, portraits, logos, screenshots and plain or defocused backgrounds; weak on
// cluttered scenes and subjects that share the background's colours.
#pragma once

#include "ForegroundDetector.h"

namespace quillory {

class ClassicalForegroundDetector final : public ForegroundDetector {
public:
    [[nodiscard]] ForegroundMask detect(const RGBAImage& image, const std::stop_token& stop) const override;
};

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "OCRTextLine.h"

#include <algorithm>

namespace quillory {

// Builds a line from its recognised parts, deriving the prominence from the box unless the caller
// gives one.
OCRTextLine::OCRTextLine(std::string lineText, float lineConfidence, NormalizedRect box,
                         std::optional<double> lineProminence)
    : text(std::move(lineText)), confidence(lineConfidence), boundingBox(box),
      prominence(lineProminence ? *lineProminence : prominenceOf(box)) {}

double OCRTextLine::prominenceOf(const NormalizedRect& box) {
    const double top = box.maxY();
    const double height = box.height;
    // Written as a negation so that a NaN height gives 0 too.
    if (!(height > 0)) {
        return 0;
    }
    const double factor = top <= 0 ? 0.6 : 0.6 + 0.4 * std::min(1.0, top);
    return factor * height;
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "PixelBudget.h"

#include "QuilloryError.h"

namespace quillory {

// Throws with the declared sides attached when fitsPixelBudget refuses them, which includes a zero
// or negative side.
void requirePixelBudget(std::int64_t width, std::int64_t height, const std::string& fileName) {
    if (!fitsPixelBudget(width, height)) {
        throw QuilloryError::fileTooLarge(fileName, {SizeLimit::picturePixels, width, height});
    }
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// Recognised lines for tests: a line's top edge and height place it on the page (larger top = higher).
#pragma once

#include "Date.h"
#include "OCRTextLine.h"

#include <chrono>
#include <optional>
#include <string>

namespace quillory::test {

inline OCRTextLine textLine(std::string text, double top = 0.5, std::optional<double> prominence = 0.5,
                            float confidence = 0.9F, double height = 0.03) {
    return OCRTextLine(std::move(text), confidence, NormalizedRect{0.1, top - height, 0.8, height}, prominence);
}

// 15 March 2026, noon UTC: March in every time zone.
inline Date midMarch2026() {
    return Date(std::chrono::seconds(1773576000));
}

} // namespace quillory::test

// SPDX-License-Identifier: GPL-3.0-or-later
// A picture file as the two in-memory formats that carry transparency, for handing to other programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quillory {

struct TransparentImageRepresentations {
    std::vector<std::uint8_t> png;
    std::vector<std::uint8_t> tiff;
    bool operator==(const TransparentImageRepresentations&) const = default;
};

namespace TransparentImageExporter {

// The full-size upright picture as PNG and TIFF. Blocking. Throws QuilloryError: imageDecodingFailed (file
// name; also beyond the pixel budget), encodingFailed ("png-…" / "tiff-…").
[[nodiscard]] TransparentImageRepresentations representations(const std::filesystem::path& url);

} // namespace TransparentImageExporter
} // namespace quillory

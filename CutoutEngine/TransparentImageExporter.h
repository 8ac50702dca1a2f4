// SPDX-License-Identifier: GPL-3.0-or-later
// A picture file as the two in-memory formats that carry transparency, for handing to other programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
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

template <>
struct std::hash<quillory::TransparentImageRepresentations> {
    // The PNG bytes first, then the TIFF bytes.
    size_t operator()(const quillory::TransparentImageRepresentations& value) const noexcept {
        const auto bytes = [](const std::vector<std::uint8_t>& data) {
            return std::hash<std::string_view>{}(
                std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        };
        const size_t png = bytes(value.png);
        return png ^ (bytes(value.tiff) + 0x9e3779b97f4a7c15ull + (png << 6) + (png >> 2));
    }
};

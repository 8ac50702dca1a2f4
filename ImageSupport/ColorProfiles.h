// SPDX-License-Identifier: GPL-3.0-or-later
// The two colour spaces our outputs are written in, as ICC profile bytes, and the reading of a profile's
// description. Display P3 is made here with lcms2 so that nothing depends on a profile file being installed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillory {

enum class OutputColorSpace { sRGB, displayP3 };

namespace ColorProfiles {

inline constexpr const char* kDisplayP3Name = "Display P3";

// The profile's English description, absent when the bytes are no readable ICC profile.
[[nodiscard]] std::optional<std::string> description(std::span<const std::uint8_t> iccProfile);

// True when the description contains "Display P3" in any letter case.
[[nodiscard]] bool mentionsDisplayP3(std::span<const std::uint8_t> iccProfile);

// The serialized profile of a space (made once per process).
[[nodiscard]] const std::vector<std::uint8_t>& profileBytes(OutputColorSpace space);

} // namespace ColorProfiles
} // namespace quillory

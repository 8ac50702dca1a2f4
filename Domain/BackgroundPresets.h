// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed catalogue of twelve backgrounds shown as swatches on a beautify card, in display order.
#pragma once

#include "BackgroundPreset.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quillory::BackgroundPresets {

inline constexpr std::string_view defaultID = "aurora_indigo";

// Built once on first use (thread-safe) and never changed.
[[nodiscard]] const std::vector<BackgroundPreset>& all();

// The preset with exactly this id (case-sensitive); the default preset for anything else.
[[nodiscard]] const BackgroundPreset& preset(std::string_view id);

// 0xRRGGBB words to colours, each component byte / 255.
[[nodiscard]] std::vector<PresetColor> presetColors(std::span<const std::uint32_t> words);

} // namespace quillory::BackgroundPresets

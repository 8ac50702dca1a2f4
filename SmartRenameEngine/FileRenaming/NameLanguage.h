// SPDX-License-Identifier: GPL-3.0-or-later
// The two languages a proposed name can be written in. The raw value is what a rename proposal stores.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillory {

enum class NameLanguage { en, zh };

[[nodiscard]] std::string_view rawValue(NameLanguage language);

// A language code such as "zh-Hans" or " EN_us" to a name language: trimmed of blanks and lowered, "zh..." is
// Chinese and "en..." is English; anything else (or nothing) leaves the choice to the recognised text.
[[nodiscard]] std::optional<NameLanguage> resolveNameLanguage(std::optional<std::string_view> code);

} // namespace quillory

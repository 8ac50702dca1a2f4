// SPDX-License-Identifier: GPL-3.0-or-later
// What a recognised page is. The order of the cases is the tie-break order of category detection: of two
// categories with equal scores the earlier one wins.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quillory {

enum class RenameCategory {
    error,
    invoice,
    receipt,
    bill,
    statement,
    contract,
    itinerary,
    order,
    code,
    chat,
    webPage,
    screenshot, // fallback for images
    document,   // fallback for PDFs
};

inline constexpr std::array<RenameCategory, 13> kAllRenameCategories{
    RenameCategory::error,    RenameCategory::invoice,   RenameCategory::receipt, RenameCategory::bill,
    RenameCategory::statement, RenameCategory::contract, RenameCategory::itinerary, RenameCategory::order,
    RenameCategory::code,     RenameCategory::chat,      RenameCategory::webPage, RenameCategory::screenshot,
    RenameCategory::document};

// The case name, e.g. "webPage".
[[nodiscard]] std::string_view rawValue(RenameCategory category);

} // namespace quillory

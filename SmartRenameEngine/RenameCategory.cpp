// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenameCategory.h"

#include <cstddef>

namespace quillory {

namespace {
// Gives each category its name by using the enum value as an index, so this table must keep the
// order and number of RenameCategory's cases.
constexpr std::array<std::string_view, 13> kRawValues{"error",    "invoice",  "receipt",   "bill",   "statement",
                                                      "contract", "itinerary", "order",    "code",   "chat",
                                                      "webPage",  "screenshot", "document"};
} // namespace

std::string_view rawValue(RenameCategory category) { return kRawValues[static_cast<std::size_t>(category)]; }

} // namespace quillory

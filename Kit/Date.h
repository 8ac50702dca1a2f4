// SPDX-License-Identifier: GPL-3.0-or-later
// Wall-clock dates, and their stored form: seconds (with fraction) since 2001-01-01 00:00:00 UTC.
#pragma once

#include <chrono>
#include <optional>

namespace quillory {

using Date = std::chrono::system_clock::time_point;

inline constexpr double kReferenceDateUnixSeconds = 978'307'200.0;

[[nodiscard]] double secondsSinceReferenceDate(Date date);

// Absent for a non-finite value or one further than about 3,000 years from the reference date.
[[nodiscard]] std::optional<Date> dateFromReferenceSeconds(double seconds);

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// How long one engine call may go without progress before it is stopped, one rule for every program that
// runs the engines: the application's engine worker client ends the worker that holds such a call, and the
// engine runner ends itself. A hostile file (a picture of 225 megapixels, a page whose content inflates to
// hundreds of megabytes, twenty thousand pages) then costs at most this long, however the engines are run.
#pragma once

#include <chrono>
#include <string_view>

namespace quillory {

inline constexpr std::chrono::seconds kDefaultCallTimeLimit{45};

// Seconds from the environment variable `name` (a positive number, fractions allowed, at most a year);
// `fallback` when it is not set or not such a number.
[[nodiscard]] std::chrono::milliseconds secondsFromEnvironment(const char* name,
                                                               std::chrono::milliseconds fallback);

// QUILLORY_CALL_TIME_LIMIT seconds when set, kDefaultCallTimeLimit otherwise.
[[nodiscard]] std::chrono::milliseconds callTimeLimit();

} // namespace quillory

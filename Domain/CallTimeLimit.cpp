// SPDX-License-Identifier: GPL-3.0-or-later
#include "CallTimeLimit.h"

#include <cstdint>
#include <cstdlib>

namespace quillory {

// Reads a time limit in seconds from the environment and returns it in milliseconds, or the
// fallback for text it does not accept.
std::chrono::milliseconds secondsFromEnvironment(const char* name, std::chrono::milliseconds fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // Written as !(seconds > 0) so that NaN is refused too; the upper bound keeps the cast below
    // in range.
    if (end == text || *end != '\0' || !(seconds > 0) || seconds > 86400.0 * 365) {
        return fallback;
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

std::chrono::milliseconds callTimeLimit() {
    return secondsFromEnvironment("QUILLORY_CALL_TIME_LIMIT", kDefaultCallTimeLimit);
}

} // namespace quillory

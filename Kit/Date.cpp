// SPDX-License-Identifier: GPL-3.0-or-later
#include "Date.h"

#include <cmath>

namespace quillory {

// Converts between clock time and reference seconds by shifting with the Unix offset, so Unix time
// 978,307,200 becomes 0 and earlier dates are negative.
double secondsSinceReferenceDate(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count() - kReferenceDateUnixSeconds;
}

std::optional<Date> dateFromReferenceSeconds(double seconds) {
    // NaN needs its own test, because comparing it with the limit is false.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) {
        return std::nullopt;
    }
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::duration<double>(seconds + kReferenceDateUnixSeconds)));
}

} // namespace quillory

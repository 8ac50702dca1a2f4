// SPDX-License-Identifier: GPL-3.0-or-later
// An alarm at a date of the wall clock. Timers of the event loop run on the monotonic clock, which stands
// still while the computer sleeps: a one-hour timer started before a night's sleep fires an hour after
// waking. Whatever must happen at a date (the end of a pause of the drag triggers) waits on this alarm,
// which fires when the wall clock reaches the date, also when the computer slept through it (on waking) or
// the clock is set past it.
#pragma once

#include "Date.h"

#include <functional>
#include <memory>

namespace quillory {

class WallClockAlarm {
public:
    virtual ~WallClockAlarm() = default;
    // Replaces any armed date. `fired` runs once, on the main thread; at once (on the next turn of the event
    // loop) for a date already past.
    virtual void arm(Date when, std::function<void()> fired) = 0;
    virtual void disarm() = 0;
};

// The alarm on a timerfd of the real-time clock, watched by the event loop. Main thread.
[[nodiscard]] std::unique_ptr<WallClockAlarm> makeWallClockAlarm();

} // namespace quillory

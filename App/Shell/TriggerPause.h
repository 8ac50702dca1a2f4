// SPDX-License-Identifier: GPL-3.0-or-later
// Pausing the drag triggers for an hour, as the tray menu and the settings offer it, and ending the pause
// when the hour is over.
//
// A pause is a date in the preferences; the triggers count as paused while it lies ahead. When it passes,
// nothing in the preferences changes by itself, so nothing would tell the island to bring its hot zones
// back. PauseExpiryWatcher therefore clears the date when it passes: that is a real change of the
// preferences, which the island, the tray menu and an open settings window already follow. The moment is
// taken from the wall clock with an alarm that also fires after the computer slept through it.
#pragma once

#include "Date.h"
#include "WallClockAlarm.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace quillory {
class AppState;
}

namespace quillory::shell {

inline constexpr std::chrono::seconds kTriggerPauseLength{3600};

// Pauses the triggers for an hour from `now`, or ends a pause: one change of the preferences.
void setTriggersPaused(AppState& state, bool paused, Date now);

class PauseExpiryWatcher final : public QObject {
    Q_OBJECT
public:
    PauseExpiryWatcher(AppState& state, std::unique_ptr<WallClockAlarm> alarm, std::function<Date()> clock,
                       QObject* parent = nullptr);

private:
    void rearm();

    AppState& state_;
    std::unique_ptr<WallClockAlarm> alarm_;
    std::function<Date()> clock_;
};

} // namespace quillory::shell

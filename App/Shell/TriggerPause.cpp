// SPDX-License-Identifier: GPL-3.0-or-later
#include "TriggerPause.h"

#include "AppState.h"

namespace quillory::shell {

// Pausing while already paused starts the hour again from `now`: a pause set at 14:20 and again at
// 14:50 ends at 15:50.
void setTriggersPaused(AppState& state, bool paused, Date now) {
    state.updatePreferences([&](QuilloryPreferences& preferences) {
        if (paused) {
            preferences.triggersPausedUntil =
                now + std::chrono::duration_cast<std::chrono::system_clock::duration>(kTriggerPauseLength);
        } else {
            preferences.triggersPausedUntil.reset();
        }
    });
}

PauseExpiryWatcher::PauseExpiryWatcher(AppState& state, std::unique_ptr<WallClockAlarm> alarm,
                                       std::function<Date()> clock, QObject* parent)
    : QObject(parent), state_(state), alarm_(std::move(alarm)), clock_(std::move(clock)) {
    connect(&state_, &AppState::preferencesChanged, this, [this] { rearm(); });
    // A pause already in the preferences at start announces no change, so the alarm is set once
    // here.
    rearm();
}

void PauseExpiryWatcher::rearm() {
    const std::optional<Date> until = state_.preferences().triggersPausedUntil;
    if (!until) {
        alarm_->disarm();
        return;
    }
    // A date already past (a pause that ran out while the application was not running) ends at once.
    alarm_->arm(*until, [this] {
        // Read again, because the preferences may have changed since the alarm was set.
        const std::optional<Date> current = state_.preferences().triggersPausedUntil;
        if (!current) {
            return;
        }
        // Also true when the wall clock was set back. A date equal to the current time counts as
        // over.
        if (*current > clock_()) {
            rearm(); // moved further out meanwhile
            return;
        }
        // Changing the preferences leads back to rearm(), which finds no date and disarms the
        // alarm.
        state_.updatePreferences(
            [](QuilloryPreferences& preferences) { preferences.triggersPausedUntil.reset(); });
    });
}

} // namespace quillory::shell

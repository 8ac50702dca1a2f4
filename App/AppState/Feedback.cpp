// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback.h"

namespace quillory {

// A null player is replaced by a silent one, so play() can use sounds_ without testing it.
Feedback::Feedback(std::shared_ptr<SoundPlayer> sounds)
    : sounds_(sounds ? std::move(sounds) : std::make_shared<NullSoundPlayer>()) {}

void Feedback::pop() {
    play(kPopSound, kPopVolume);
}

void Feedback::success() {
    play(kSuccessSound, kSuccessVolume);
}

void Feedback::failure() {
    play(kFailureSound, kFailureVolume);
}

void Feedback::play(std::string_view sound, float volume) {
    // The switch is read at each call, so turning it off silences the next cue.
    if (soundEffectsEnabled) {
        sounds_->play(sound, volume);
    }
}

} // namespace quillory

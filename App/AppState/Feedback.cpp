// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback.h"

namespace quillory {

Feedback::Feedback(std::shared_ptr<HapticPerformer> haptics, std::shared_ptr<SoundPlayer> sounds)
    : haptics_(haptics ? std::move(haptics) : std::make_shared<NullHapticPerformer>()),
      sounds_(sounds ? std::move(sounds) : std::make_shared<NullSoundPlayer>()) {}

void Feedback::pop() {
    play(HapticPattern::alignment, kPopSound, kPopVolume);
}

void Feedback::success() {
    play(HapticPattern::levelChange, kSuccessSound, kSuccessVolume);
}

void Feedback::failure() {
    play(HapticPattern::generic, kFailureSound, kFailureVolume);
}

void Feedback::play(HapticPattern pattern, std::string_view sound, float volume) {
    if (hapticsEnabled) {
        haptics_->perform(pattern);
    }
    if (soundEffectsEnabled) {
        sounds_->play(sound, volume);
    }
}

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
// The island's cues: a sound when a card starts or files reach the shelf (pop), when a run ends done
// (success) and when a drop is refused or a run fails (failure). A switch, copied from the preferences by the
// app state, turns them off. Main thread only.
//
// The sounds are events of the freedesktop sound theme.
#pragma once

#include <memory>
#include <string_view>

namespace quillory {

// Plays a named sound event at a volume between 0 and 1. A name without a sound, or no sound device, plays
// nothing.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(std::string_view soundName, float volume) = 0;
};

class NullSoundPlayer final : public SoundPlayer {
public:
    void play(std::string_view, float) override {}
};

class Feedback {
public:
    static constexpr std::string_view kPopSound = "message-new-instant";
    static constexpr float kPopVolume = 0.25f;
    static constexpr std::string_view kSuccessSound = "complete";
    static constexpr float kSuccessVolume = 0.3f;
    static constexpr std::string_view kFailureSound = "dialog-error";
    static constexpr float kFailureVolume = 0.2f;

    explicit Feedback(std::shared_ptr<SoundPlayer> sounds);

    // On until the app state copies the preferences in.
    bool soundEffectsEnabled = true;

    void pop();
    void success();
    void failure();
    void play(std::string_view sound, float volume);

private:
    std::shared_ptr<SoundPlayer> sounds_;
};

} // namespace quillory

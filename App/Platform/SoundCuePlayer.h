// SPDX-License-Identifier: GPL-3.0-or-later
// The island's cues as sounds of the freedesktop sound theme, played through libcanberra (which follows the
// desktop's theme and its "event sounds" switch). Without a sound server or device, nothing plays. Main
// thread only.
#pragma once

#include "Feedback.h"
#include "PlatformChoice.h"

#include <memory>
#include <string>
#include <string_view>

struct ca_context;

namespace quillory {

class SoundCuePlayer final : public SoundPlayer {
public:
    SoundCuePlayer();
    ~SoundCuePlayer() override;
    SoundCuePlayer(const SoundCuePlayer&) = delete;
    SoundCuePlayer& operator=(const SoundCuePlayer&) = delete;

    // `eventID` is a sound theme event ("complete"); `volume` a linear gain between 0 and 1.
    void play(std::string_view eventID, float volume) override;

    // The gain as libcanberra takes it: decibels, 20·log10(volume), as text; silence for 0 or less.
    [[nodiscard]] static std::string decibelsText(float volume);

private:
    ca_context* context_ = nullptr;
};

// The sound player of this session: silent on the null platform.
[[nodiscard]] std::shared_ptr<SoundPlayer> makeSoundPlayer(PlatformChoice platform);

} // namespace quillory

// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundCuePlayer.h"

#include <QProcessEnvironment>

#include <canberra.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillory {
namespace {

// libcanberra's lower end of the volume range: anything quieter is not heard anyway.
constexpr double kSilenceDecibels = -100.0;

} // namespace

SoundCuePlayer::SoundCuePlayer() {
    if (ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        return;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Quillory", CA_PROP_APPLICATION_ID,
                            "org.quillory.Quillory", nullptr);
}

SoundCuePlayer::~SoundCuePlayer() {
    if (context_ != nullptr) {
        ca_context_destroy(context_);
    }
}

void SoundCuePlayer::play(std::string_view eventID, float volume) {
    if (context_ == nullptr) {
        return;
    }
    const std::string event(eventID);
    const std::string decibels = decibelsText(volume);
    // Returns at once; a missing sound, server or device is an error code we have nothing to do with.
    (void)ca_context_play(context_, 0, CA_PROP_EVENT_ID, event.c_str(), CA_PROP_CANBERRA_VOLUME,
                          decibels.c_str(), CA_PROP_EVENT_DESCRIPTION, "Quillory", nullptr);
}

std::string SoundCuePlayer::decibelsText(float volume) {
    const double decibels = volume > 0 && std::isfinite(volume)
                                ? std::max(20.0 * std::log10(static_cast<double>(volume)), kSilenceDecibels)
                                : kSilenceDecibels;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::min(decibels, 0.0) + 0.0);
    return text;
}

std::shared_ptr<SoundPlayer> makeSoundPlayer() {
    if (QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUILLORY_PLATFORM")) ==
        QStringLiteral("null")) {
        return std::make_shared<NullSoundPlayer>();
    }
    return std::make_shared<SoundCuePlayer>();
}

} // namespace quillory

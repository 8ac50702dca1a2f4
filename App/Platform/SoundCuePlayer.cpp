// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundCuePlayer.h"

#include "DebugLog.h"

#include <canberra.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace quillory {
namespace {

// libcanberra's lower end of the volume range: anything quieter is not heard anyway.
constexpr double kSilenceDecibels = -100.0;

// ALSA reports its errors (no sound card, a missing configuration) by printing them to standard error through
// one handler for the whole process, and libcanberra's ALSA backend opens the device anew for every cue: a
// machine without sound would fill the terminal with hundreds of lines a session. Those lines belong in the
// debug log. The handler is set in the library that the backend itself loads, found at run time, so there is
// no build dependency on ALSA and nothing to do where it is not installed.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);

void alsaErrorToDebugLog(const char* file, int line, const char* function, int error, const char* format,
                         ...) {
    if (!DebugLog::enabled()) {
        return;
    }
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format != nullptr ? format : "", arguments);
    va_end(arguments);
    std::string text = std::string(file != nullptr ? file : "?") + ":" + std::to_string(line) + " (" +
                        (function != nullptr ? function : "?") + ") " + message;
    if (error != 0) {
        text += " [error " + std::to_string(error) + "]";
    }
    DebugLog::write("alsa", text);
}

void routeAlsaErrorsToDebugLog() {
    static const bool routed = [] {
        // Never closed: the handler must stay valid for as long as ALSA may call it.
        void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (alsa == nullptr) {
            return false;
        }
        using SetHandler = int (*)(AlsaErrorHandler);
        auto* set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        return set != nullptr && set(&alsaErrorToDebugLog) == 0;
    }();
    (void)routed;
}

} // namespace

SoundCuePlayer::SoundCuePlayer() {
    routeAlsaErrorsToDebugLog();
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

std::shared_ptr<SoundPlayer> makeSoundPlayer(PlatformChoice platform) {
    if (platform == PlatformChoice::null) {
        return std::make_shared<NullSoundPlayer>();
    }
    return std::make_shared<SoundCuePlayer>();
}

} // namespace quillory

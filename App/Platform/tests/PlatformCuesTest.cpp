// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardText.h"
#include "SoundCuePlayer.h"
#include "StandardErrorCapture.h"
#include "TestMain.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace quillory;

namespace quillory::test {

// The clipboard needs the GUI application (offscreen in tests).
std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv) {
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace quillory::test

namespace {

// With PipeWire's ALSA plugin (as desktops install it), libpipewire keeps process-wide state that only its
// own globals point at. ALSA unloads the plugin, and libpipewire with it, when the player's device is closed
// at exit; LeakSanitizer then finds that state unreferenced, in a module it can no longer name, and reports
// it as ours. Kept loaded (nothing else changes), the state stays referenced and the report shows our own
// leaks only. Without the library this does nothing.
void keepTheSoundServersLibraryLoaded() {
    (void)dlopen("libpipewire-0.3.so.0", RTLD_LAZY | RTLD_NODELETE);
}

} // namespace

TEST(SoundCuePlayer, VolumesBecomeDecibels) {
    struct Case {
        float volume;
        std::string decibels;
    };
    const std::vector<Case> cases = {
        {0.25f, "-12.04"}, {0.3f, "-10.46"},   {0.2f, "-13.98"}, {1.0f, "0.00"},
        {0.0f, "-100.00"}, {-1.0f, "-100.00"}, {2.0f, "0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SoundCuePlayer::decibelsText(c.volume), c.decibels) << c.volume;
    }
}

TEST(SoundCuePlayer, WithoutASoundDevicePlayingIsSilentAndReturns) {
    keepTheSoundServersLibraryLoaded();
    // Where a device exists these are inaudible (-100 dB) or unknown to the theme.
    SoundCuePlayer player;
    player.play(Feedback::kSuccessSound, 0.0f);
    player.play("no-such-event", 0.5f);
}

// Without a sound card ALSA complains on every cue; the complaints go to the debug log, not the terminal.
TEST(SoundCuePlayer, SoundSystemComplaintsReachOnlyTheDebugLog) {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr) {
        GTEST_SKIP() << "no ALSA library here";
    }
    using PcmOpen = int (*)(void** pcm, const char* name, int stream, int mode);
    auto* pcmOpen = reinterpret_cast<PcmOpen>(dlsym(alsa, "snd_pcm_open"));
    ASSERT_NE(pcmOpen, nullptr);
    keepTheSoundServersLibraryLoaded();
    const SoundCuePlayer player;
    // A device no configuration names: ALSA reports it through its error handler.
    const auto openMissingDevice = [&] {
        void* pcm = nullptr;
        EXPECT_LT(pcmOpen(&pcm, "quillory_no_such_device", 0, 0), 0);
    };
    const QByteArray debug = qgetenv("QUILLORY_DEBUG");
    qunsetenv("QUILLORY_DEBUG");
    EXPECT_EQ(test::standardErrorOf(openMissingDevice), "");
    qputenv("QUILLORY_DEBUG", "1");
    const std::string logged = test::standardErrorOf(openMissingDevice);
    qputenv("QUILLORY_DEBUG", debug);
    EXPECT_NE(logged.find("quillory [alsa] "), std::string::npos) << logged;
    EXPECT_NE(logged.find("quillory_no_such_device"), std::string::npos) << logged;
}

TEST(ClipboardText, ReplacesTheClipboardWithThePlainText) {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ClipboardText clipboard;
    clipboard.setText("Rechnung 2024\n\n发票");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Rechnung 2024\n\n发票");
}

TEST(PlatformServices, TheNullPlatformPlaysAndCopiesNothing) {
    EXPECT_NE(dynamic_cast<NullSoundPlayer*>(makeSoundPlayer(PlatformChoice::null).get()), nullptr);
    EXPECT_NE(dynamic_cast<NullTextClipboard*>(makeTextClipboard(PlatformChoice::null).get()), nullptr);
    EXPECT_NE(dynamic_cast<SoundCuePlayer*>(makeSoundPlayer(PlatformChoice::desktop).get()), nullptr);
    EXPECT_NE(dynamic_cast<ClipboardText*>(makeTextClipboard(PlatformChoice::desktop).get()), nullptr);
}

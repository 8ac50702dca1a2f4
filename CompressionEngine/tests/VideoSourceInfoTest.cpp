// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cancellation.h"
#include "QuilloryError.h"
#include "Video/VideoSourceInfo.h"
#include "VideoFixtures.h"

#include <gtest/gtest.h>

using namespace quillory;
using namespace quillory::videotest;

namespace {

// Checks what loadVideoSourceInfo reports for real files made by ffmpeg, and which error it raises
// for files it can't use. Each test builds its files in its own temporary folder and loads them
// from there. loadFailure turns the thrown error into its case, and can hand out the error's text
// as well. If the load succeeds, it records a failure and returns encodingFailed, a case that no
// test here expects, so the caller's comparison fails too.
QuilloryError::Case loadFailure(const std::filesystem::path& path, std::string* text = nullptr) {
    try {
        (void)loadVideoSourceInfo(path, path.filename().string());
    } catch (const QuilloryError& error) {
        if (text != nullptr) {
            *text = error.text();
        }
        return error.errorCase();
    }
    ADD_FAILURE() << path << " loaded";
    return QuilloryError::Case::encodingFailed;
}

} // namespace

TEST(VideoSourceInfo, ReadsTheFactsOfAClip) {
    TemporaryFolder folder;
    ClipSpec spec;
    spec.width = 96;
    spec.height = 54;
    spec.frameRate = 25;
    spec.seconds = 2;
    spec.audioRate = 48000;
    const auto clip = makeClip(folder / "clip.mp4", spec);
    const auto info = loadVideoSourceInfo(clip, "clip.mp4");
    // The tolerance leaves room for the sound track: AAC is coded in blocks of 1024 samples, about
    // 21 ms at 48 kHz, so the file need not last exactly 2 s.
    EXPECT_NEAR(info.durationSeconds, 2.0, 0.1);
    EXPECT_EQ(info.naturalSize, (VideoSize{96, 54}));
    EXPECT_EQ(info.preferredTransform, AffineTransform{});
    EXPECT_DOUBLE_EQ(info.sourceFrameRate, 25);
    EXPECT_GT(info.sourceVideoBitrate, 0);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_EQ(info.audioSampleRate, 48000);
}

TEST(VideoSourceInfo, SoundIsEncodedAt48kOnlyFor48kSources) {
    TemporaryFolder folder;
    const struct {
        int sourceRate;
        bool hasAudio;
        double expected;
    } cases[] = {{44100, true, 44100}, {32000, true, 44100}, {96000, true, 44100}, {0, false, 44100}};
    for (const auto& c : cases) {
        ClipSpec spec;
        spec.seconds = 0.5;
        spec.audioRate = c.sourceRate;
        const auto clip = makeClip(folder / ("audio" + std::to_string(c.sourceRate) + ".mp4"), spec);
        const auto info = loadVideoSourceInfo(clip, clip.filename().string());
        EXPECT_EQ(info.hasAudio, c.hasAudio) << c.sourceRate;
        EXPECT_EQ(info.audioSampleRate, c.expected) << c.sourceRate;
    }
}

TEST(VideoSourceInfo, ReadsAPhoneRotationAndIgnoresALyingExtension) {
    TemporaryFolder folder;
    ClipSpec spec;
    spec.width = 64;
    spec.height = 36;
    const auto clip = makeClip(folder / "phone.mp4", spec);
    // The height must match the stored one. The matrix maps a stored point (x, y) to (36 - y, x),
    // so the shift by 36 brings the turned picture back to coordinates from 0 up.
    setQuarterTurn(clip, 36);
    const auto named = folder / "phone.jpg";
    std::filesystem::rename(clip, named);
    const auto info = loadVideoSourceInfo(named, "phone.jpg");
    EXPECT_EQ(info.preferredTransform, (AffineTransform{0, 1, -1, 0, 36, 0}));
    EXPECT_TRUE(info.preferredTransform.isQuarterTurn());
    // The size stays as stored, 64 x 36; the turn is reported only through the transform, so a
    // caller that wants the upright 36 x 64 must combine the two.
    EXPECT_EQ(info.naturalSize, (VideoSize{64, 36}));
}

TEST(VideoSourceInfo, UnusableFilesFailWithTheUsersError) {
    TemporaryFolder folder;

    // Sound only: the file is a valid MP4, so the failure must come from the search for a video
    // track and not from opening it.
    ASSERT_TRUE(runFFmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "aac", (folder / "song.m4a").string()}));
    EXPECT_EQ(loadFailure(folder / "song.m4a"), QuilloryError::Case::videoHasNoVideoTrack);

    // Without faststart the index sits at the end: cutting the file loses it.
    const auto whole = makeClip(folder / "whole.mp4");
    auto bytes = readBytes(whole);
    bytes.resize(bytes.size() / 2);
    writeBytes(folder / "truncated.mp4", bytes);
    std::string text;
    EXPECT_EQ(loadFailure(folder / "truncated.mp4", &text), QuilloryError::Case::fileNotReadable);
    // The error carries the display name given to the loader, not the full path in the temporary
    // folder.
    EXPECT_EQ(text, "truncated.mp4");

    ASSERT_TRUE(runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "0", "-c:v", "libx264",
                           (folder / "empty.mp4").string()}));
    // A recording stopped before its first frame: the muxer writes no video track at all.
    EXPECT_EQ(loadFailure(folder / "empty.mp4"), QuilloryError::Case::videoHasNoVideoTrack);

    // A raw H.264 stream declares no duration at all.
    ASSERT_TRUE(runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:duration=0.5", "-c:v", "libx264", "-f", "h264",
                           (folder / "raw.h264").string()}));
    EXPECT_EQ(loadFailure(folder / "raw.h264", &text), QuilloryError::Case::fileNotReadable);
    EXPECT_EQ(text, "raw.h264");

    // A frame larger than 8K costs gigabytes to decode: refused before any decoding. A flat colour keeps the
    // fixture small and quick to make.
    ASSERT_TRUE(runFFmpeg({"-f", "lavfi", "-i", "color=size=8200x4400:rate=5:duration=0.4", "-c:v", "mjpeg",
                           "-pix_fmt", "yuvj420p", (folder / "huge.mkv").string()}));
    // loadFailure would return only the case. Here the whole error is compared, with its numbers
    // and its message. Both sides are over the limit: 8200 against 8192 and 4400 against 4352.
    try {
        (void)loadVideoSourceInfo(folder / "huge.mkv", "huge.mkv");
        ADD_FAILURE() << "an 8200 x 4400 video was accepted";
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error, QuilloryError::fileTooLarge("huge.mkv", {SizeLimit::videoFrame, 8200, 4400}));
        EXPECT_EQ(
            error.localizedDescription(),
            "huge.mkv is too large to process (8200 x 4400 pixels; videos of at most 8192 x 4352 pixels).");
    }

    // Six bytes of plain text under a video extension: the content decides, and it fails with the
    // same case as the file below, which was never created.
    writeBytes(folder / "notes.mp4", {'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_EQ(loadFailure(folder / "notes.mp4"), QuilloryError::Case::fileNotReadable);
    EXPECT_EQ(loadFailure(folder / "missing.mp4"), QuilloryError::Case::fileNotReadable);
}

TEST(VideoSourceInfo, ALongDeclaredDurationIsReadWithoutDecoding) {
    TemporaryFolder folder;
    // Two frames four hours apart.
    ASSERT_TRUE(runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1:duration=2", "-vf", "setpts=PTS*14400",
                           "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "ultrafast",
                           (folder / "long.mp4").string()}));
    const auto info = loadVideoSourceInfo(folder / "long.mp4", "long.mp4");
    // The filter moves the second frame from 1 s to 14400 s, exactly four hours. The duration is
    // strictly greater because that frame also lasts for some time. Passthrough keeps ffmpeg from
    // filling the gap with repeated frames.
    EXPECT_GT(info.durationSeconds, 4 * 3600);
}

TEST(VideoSourceInfo, CancelledBeforeOpening) {
    TemporaryFolder folder;
    const auto clip = makeClip(folder / "clip.mp4");
    std::stop_source stop;
    // The clip itself is valid and the stop is requested before the call, so cancellation is the
    // only reason to throw.
    stop.request_stop();
    EXPECT_THROW((void)loadVideoSourceInfo(clip, "clip.mp4", stop.get_token()), CancellationError);
}

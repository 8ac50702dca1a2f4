// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cancellation.h"
#include "QuilloryError.h"
#include "Video/FrameThinner.h"
#include "Video/VideoEncodingPass.h"
#include "Video/VideoEncodingPlanner.h"
#include "Video/VideoFrameFilter.h"
#include "VideoFixtures.h"
#include "VideoProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

using namespace quillory;
using namespace quillory::videotest;

namespace {

// Runs the encoding pass on small generated clips and probes the files it writes, after checking
// frame thinning alone on lists of times. The transcoding tests share one path: make a clip in a
// temporary folder, load its source info, derive a plan with planFor, transcode, then examine the
// output or its absence. Each clip or callback carries the one condition under test, such as a
// late sound track, a rotation, a stop request or missing data. The helper pictureAndSoundStart
// decodes a file instead of trusting its header, and is applied to source and output alike so that
// the two can be compared.
std::vector<int> writtenFrames(double sourceRate, double planRate, const std::vector<double>& times) {
    FrameThinner thinner(sourceRate, planRate);
    std::vector<int> written;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (thinner.shouldWrite(times[i])) {
            written.push_back(static_cast<int>(i));
        }
    }
    return written;
}

// Each time is computed from its index instead of by adding up intervals, so rounding errors do
// not build up along the list.
std::vector<double> evenTimes(double rate, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        times.push_back(i / rate);
    }
    return times;
}

// Builds a plan by hand, with a fixed bit rate and a 960 by 540 box, so the tests do not depend on
// the planner's bit rate choices. The frame rate is 24 or the source's own if that is lower: 60
// becomes 24, while 20 would stay 20. The default sound is mono, which makes a stereo source show
// whether channels are mixed down.
VideoEncodingPlan planFor(const VideoSourceInfo& info, std::int64_t audioBitrate = 64000, std::int64_t channels = 1) {
    auto [width, height] = VideoEncodingPlanner::outputDimensions(info.naturalSize, info.preferredTransform, 960, 540);
    return VideoEncodingPlan{300000, width, height, std::min(24.0, info.sourceFrameRate), audioBitrate, channels,
                             VideoLadderStep::sd540};
}

} // namespace

TEST(VideoEncodingPass, ThinningKeepsFramesOnThePlansSchedule) {
    // At 30 fps a frame is due every 33.3 ms, while the source delivers one every 16.7 ms, so the
    // odd frames come too early and are dropped.
    EXPECT_EQ(writtenFrames(60, 30, evenTimes(60, 8)), (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(writtenFrames(59.94, 30, evenTimes(59.94, 8)), (std::vector<int>{0, 2, 4, 6}));
    // Frame 1 comes at 32.9 ms, slightly before the 33.3 ms of a 30 fps schedule, yet it is kept:
    // a source this close to the plan's rate must not lose frames.
    EXPECT_EQ(writtenFrames(30.4, 30, evenTimes(30.4, 5)), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(writtenFrames(24, 24, evenTimes(24, 4)), (std::vector<int>{0, 1, 2, 3}));
    // A gap: the frame at 1.0 is past the next due time plus an interval, so the schedule restarts from it.
    EXPECT_EQ(writtenFrames(60, 30, {0, 1.0 / 60, 2.0 / 60, 1.0, 1.0 + 1.0 / 60, 1.0 + 2.0 / 60}),
              (std::vector<int>{0, 2, 3, 5}));
    // A frame without a usable time is written and leaves the schedule alone.
    EXPECT_EQ(writtenFrames(60, 30, {0, std::nan(""), 1.0 / 60, 2.0 / 60}), (std::vector<int>{0, 1, 3}));
}

TEST(VideoEncodingPass, WritesTheFileThePlanDescribes) {
    TemporaryFolder folder;
    ClipSpec spec;
    spec.width = 99; // odd sizes come out even
    spec.height = 57;
    spec.frameRate = 60;
    spec.audioRate = 48000;
    spec.audioChannels = 2;
    const auto clip = makeClip(folder / "clip.mov", spec);
    const auto info = loadVideoSourceInfo(clip, "clip.mov");
    const auto plan = planFor(info);
    std::vector<double> reports;
    const auto output = folder / "out.mp4";
    transcode(clip, info, plan, true, output, [&](double p) { reports.push_back(p); }, {});

    const auto probe = probeVideo(output);
    EXPECT_EQ(probe.videoCodec, "h264");
    // The clip already fits the box, so nothing is scaled: 99 and 57 are only rounded down to even
    // numbers, as 4:2:0 chroma halves both dimensions.
    EXPECT_EQ(probe.width, 98);
    EXPECT_EQ(probe.height, 56);
    EXPECT_EQ(probe.pixelFormat, "yuv420p");
    EXPECT_EQ(probe.transfer, AVCOL_TRC_UNSPECIFIED); // an SDR source's description is kept
    EXPECT_NEAR(probe.videoFrames, 24, 1); // thinned from 60 to 24 fps
    EXPECT_EQ(probe.audioCodec, "aac");
    EXPECT_EQ(probe.audioRate, 48000);
    // The source is stereo and the plan asks for one channel, so the plan decides.
    EXPECT_EQ(probe.audioChannels, 1);
    EXPECT_TRUE(probe.headerFirst);
    ASSERT_FALSE(reports.empty());
    // Compared exactly: the final report has to be 1.0 itself, not a value near it. The order
    // check below allows repeated values but no step back.
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

// A source at 44100 Hz keeps its rate and one at 32000 Hz is raised to 44100. A planned audio bit
// rate of 0 drops the sound even though the source has some, so the probe finds rate 0 and 0
// channels.
TEST(VideoEncodingPass, SoundFollowsThePlanAndTheSourceRate) {
    TemporaryFolder folder;
    const struct {
        int sourceRate;
        std::int64_t planAudio;
        std::int64_t channels;
        std::string codec;
        int rate;
        int outChannels;
    } cases[] = {{44100, 96000, 2, "aac", 44100, 2}, {32000, 96000, 2, "aac", 44100, 2}, {48000, 0, 2, "", 0, 0}};
    for (const auto& c : cases) {
        ClipSpec spec;
        spec.seconds = 0.5;
        spec.audioRate = c.sourceRate;
        // The source rate differs in each case, so using it in the names keeps the clips and
        // outputs from overwriting each other.
        const auto clip = makeClip(folder / ("in" + std::to_string(c.sourceRate) + ".mp4"), spec);
        const auto info = loadVideoSourceInfo(clip, clip.filename().string());
        const auto output = folder / ("out" + std::to_string(c.sourceRate) + ".mp4");
        transcode(clip, info, planFor(info, c.planAudio, c.channels), false, output, [](double) {}, {});
        const auto probe = probeVideo(output);
        EXPECT_EQ(probe.audioCodec, c.codec) << c.sourceRate;
        EXPECT_EQ(probe.audioRate, c.rate) << c.sourceRate;
        EXPECT_EQ(probe.audioChannels, c.outChannels) << c.sourceRate;
    }
}

// When the picture starts and when the sound becomes audible, in seconds on the file's timeline as a player
// presents it (edit lists applied). The sound is found by its samples, so an encoder's silent lead-in
// (AAC priming) counts as silence in the source and in the output alike.
std::pair<double, double> pictureAndSoundStart(const std::filesystem::path& path) {
    // A default stop token can never be asked to stop, so this read runs until it finishes by
    // itself.
    const ffmpeg::InterruptToken interrupt{std::stop_token{}};
    int error = 0;
    auto context = ffmpeg::openInput(path, interrupt, error);
    if (!context) {
        // Recorded as a non-fatal failure followed by a return, since the fatal assertions of
        // GoogleTest work only in functions returning void.
        ADD_FAILURE() << path << ": " << ffmpeg::errorText(error);
        return {};
    }
    // The file must hold both a picture and a sound stream, because the two indices are used
    // directly to pick the streams to decode.
    const int videoIndex = ffmpeg::firstVideoStream(context.get());
    const int audioIndex = ffmpeg::firstAudioStream(context.get());
    auto video = ffmpeg::openDecoder(context->streams[videoIndex], "test");
    auto audio = ffmpeg::openDecoder(context->streams[audioIndex], "test");
    std::optional<double> picture;
    std::optional<double> sound;
    ffmpeg::Packet packet = ffmpeg::makePacket();
    ffmpeg::Frame frame = ffmpeg::makeFrame();
    // Reading stops once both starts are known, so normally only the beginning of the file is
    // decoded.
    while ((!picture || !sound) && av_read_frame(context.get(), packet.get()) >= 0) {
        const bool isVideo = packet->stream_index == videoIndex;
        // Packets of other streams get no decoder and are skipped, but still released at the end
        // of the loop.
        AVCodecContext* decoder = isVideo                              ? video.get()
                                  : packet->stream_index == audioIndex ? audio.get()
                                                                       : nullptr;
        const AVRational timeBase = context->streams[packet->stream_index]->time_base;
        if (decoder != nullptr && avcodec_send_packet(decoder, packet.get()) >= 0) {
            // One packet may yield no frame or several, so the decoder is drained before the next
            // packet is sent.
            while (avcodec_receive_frame(decoder, frame.get()) >= 0) {
                // Timestamps count ticks of the stream's own time base: 22050 ticks of 1/44100 s
                // are 0.5 s. Picture and sound can use different bases, so they are comparable
                // only in seconds.
                const double at = frame->best_effort_timestamp * av_q2d(timeBase);
                if (isVideo && !picture) {
                    picture = at;
                } else if (!isVideo && !sound && frame->format == AV_SAMPLE_FMT_FLTP) {
                    // In planar float the first plane is the first channel, which is the only one
                    // searched. Sound in another sample format leaves the start unset and fails
                    // the check at the end.
                    const auto* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
                    for (int i = 0; i < frame->nb_samples && !sound; ++i) {
                        // The threshold of 2 percent of full scale skips silence and faint coding
                        // noise. Adding the sample's position makes the result finer than a frame:
                        // sample 441 at 44100 Hz lies 10 ms after the frame's start.
                        if (std::fabs(samples[i]) > 0.02f) {
                            sound = at + static_cast<double>(i) / frame->sample_rate;
                        }
                    }
                }
                av_frame_unref(frame.get());
            }
        }
        // Each read fills the packet with a new reference, so the old one is released first or its
        // buffer would leak.
        av_packet_unref(packet.get());
    }
    EXPECT_TRUE(picture && sound) << path;
    return {picture.value_or(0), sound.value_or(0)};
}

// Phone and screen recordings often start the sound later than the picture (or the other way round): the
// output keeps the source's offset between the two, to within one audio frame.
TEST(VideoEncodingPass, SoundKeepsItsOffsetFromThePicture) {
    TemporaryFolder folder;
    const struct {
        const char* name;
        double audioDelay; // seconds the sound starts after the picture; negative: before it
    } cases[] = {{"sound later", 0.5}, {"together", 0}, {"picture later", -0.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clip = folder / (std::string(c.name) + ".mp4");
        // One signed delay becomes two shifts of which neither is negative: -0.3 moves the picture
        // by 0.3 s and the sound by 0.
        const std::string videoOffset = std::to_string(std::max(0.0, -c.audioDelay));
        const std::string audioOffset = std::to_string(std::max(0.0, c.audioDelay));
        // The order of arguments matters: -itsoffset applies to the input that follows it, here
        // the sine tone. The picture is shifted by a filter instead, which adds the seconds
        // converted to ticks.
        ASSERT_TRUE(runFFmpeg({"-f",         "lavfi",
                               "-i",         "testsrc2=size=64x48:rate=24:duration=1.5",
                               "-itsoffset", audioOffset,
                               "-f",         "lavfi",
                               "-i",         "sine=frequency=440:sample_rate=44100:duration=1",
                               "-vf",        "setpts=PTS+" + videoOffset + "/TB",
                               "-c:v",       "libx264",
                               "-preset",    "ultrafast",
                               "-pix_fmt",   "yuv420p",
                               "-c:a",       "aac",
                               clip.string()}));
        const auto [sourceVideo, sourceAudio] = pictureAndSoundStart(clip);
        // Measured first, because a clip without the intended offset would let the comparison
        // below pass without proving anything.
        ASSERT_NEAR(sourceAudio - sourceVideo, c.audioDelay, 0.05) << "the fixture lost its offset";

        const auto info = loadVideoSourceInfo(clip, clip.filename().string());
        const auto output = folder / (std::string(c.name) + " out.mp4");
        transcode(clip, info, planFor(info), false, output, [](double) {}, {});
        const auto [video, audio] = pictureAndSoundStart(output);
        // The output is held against the offset measured in the source, not the nominal delay, so
        // the fixture's own error does not count. One AAC frame of 1024 samples is about 23 ms.
        EXPECT_NEAR(audio - video, sourceAudio - sourceVideo, 1024.0 / 44100.0);
    }
}

TEST(VideoEncodingPass, CarriesTheRotationAndEncodesStoredFrames) {
    TemporaryFolder folder;
    ClipSpec spec;
    spec.width = 96;
    spec.height = 54;
    const auto clip = makeClip(folder / "phone.mp4", spec);
    // The 54 is the stored height: a quarter turn puts the picture at negative positions, and the
    // shift by its height brings it back into view.
    setQuarterTurn(clip, 54);
    const auto info = loadVideoSourceInfo(clip, "phone.mp4");
    const auto output = folder / "out.mp4";
    transcode(clip, info, planFor(info), true, output, [](double) {}, {});
    const auto probe = probeVideo(output);
    // The frame stays 96 by 54 as stored, although a player shows it as 54 by 96. Turning the
    // pixels as well as keeping the matrix would rotate the picture twice.
    EXPECT_EQ(probe.width, 96);
    EXPECT_EQ(probe.height, 54);
    EXPECT_EQ(probe.transform, (AffineTransform{0, 1, -1, 0, 54, 0}));
}

TEST(VideoEncodingPass, HighDynamicRangeIsToneMappedToEightBitBT709) {
    TemporaryFolder folder;
    ClipSpec spec;
    spec.seconds = 0.3;
    spec.pixelFormat = "yuv420p10le";
    // Marks the clip as wide-gamut HLG. The 10-bit format and these tags together make the source
    // HDR, whereas the SDR test above expects its unspecified transfer to stay as it was.
    spec.extra = {"-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc"};
    const auto clip = makeClip(folder / "hlg.mp4", spec);
    const auto info = loadVideoSourceInfo(clip, "hlg.mp4");
    const auto output = folder / "out.mp4";
    transcode(clip, info, planFor(info), false, output, [](double) {}, {});
    const auto probe = probeVideo(output);
    EXPECT_EQ(probe.pixelFormat, "yuv420p");
    EXPECT_EQ(probe.transfer, AVCOL_TRC_BT709);
    // PQ and HLG are both recognised as HDR, although the clip in this test covers HLG alone.
    EXPECT_TRUE(VideoFrameFilter::isHighDynamicRange(AVCOL_TRC_SMPTE2084));
    EXPECT_TRUE(VideoFrameFilter::isHighDynamicRange(AVCOL_TRC_ARIB_STD_B67));
    EXPECT_FALSE(VideoFrameFilter::isHighDynamicRange(AVCOL_TRC_BT709));
}

TEST(VideoEncodingPass, CancellationMidPassLeavesNoFile) {
    TemporaryFolder folder;
    ClipSpec spec;
    spec.seconds = 2;
    const auto clip = makeClip(folder / "clip.mp4", spec);
    const auto info = loadVideoSourceInfo(clip, "clip.mp4");
    const auto output = folder / "out.mp4";
    std::stop_source stop;
    int reports = 0;
    EXPECT_THROW(transcode(clip, info, planFor(info), true, output,
                           [&](double) {
                               // Stops from inside the third progress report, so the request
                               // arrives while encoding is under way and not before it starts.
                               if (++reports == 3) {
                                   stop.request_stop();
                               }
                           },
                           stop.get_token()),
                 CancellationError);
    // No fourth report follows, so the pass notices the request before it reports again.
    EXPECT_EQ(reports, 3);
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(VideoEncodingPass, AFileThatFailsMidwayLeavesNoOutput) {
    TemporaryFolder folder;
    ClipSpec spec;
    spec.seconds = 1;
    // Puts the index at the front of the file, so cutting the tail removes media data and leaves
    // the index whole.
    spec.extra = {"-movflags", "+faststart"};
    const auto clip = makeClip(folder / "clip.mp4", spec);
    const auto info = loadVideoSourceInfo(clip, "clip.mp4");
    // The index stays, the media data behind it is gone.
    auto bytes = readBytes(clip);
    // The source info was loaded before this cut and still describes the full clip. Two thirds
    // remain, so decoding starts normally and runs out of data later.
    bytes.resize(bytes.size() * 2 / 3);
    writeBytes(clip, bytes);
    const auto output = folder / "out.mp4";
    // Encoding what could be read would pass a shorter video off as the whole one.
    try {
        transcode(clip, info, planFor(info), true, output, [](double) {}, {});
        // Reached only if no exception was thrown. An exception of another type is not caught here
        // and fails the test as well.
        ADD_FAILURE() << "a truncated video was encoded as if whole";
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::encodingFailed);
    }
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(VideoEncodingPass, VariableFrameRateSourcesKeepRisingTimes) {
    TemporaryFolder folder;
    ClipSpec spec;
    spec.frameRate = 60;
    spec.seconds = 1;
    // Ten frames at 60 fps, then the rest three times as far apart.
    spec.extra = {"-vf", "setpts='if(lt(N,10),N,10+(N-10)*3)/60/TB'", "-fps_mode", "passthrough"};
    // With the filter, frame 10 is shown at 10/60 s, frame 11 at 13/60 s and frame 12 at 16/60 s.
    // Passthrough keeps these times, where a constant output rate would fill the gaps with
    // repeated frames.
    const auto clip = makeClip(folder / "vfr.mp4", spec);
    const auto info = loadVideoSourceInfo(clip, "vfr.mp4");
    const auto output = folder / "out.mp4";
    std::vector<double> reports;
    transcode(clip, info, planFor(info), true, output, [&](double p) { reports.push_back(p); }, {});
    const auto probe = probeVideo(output);
    // More than ten frames shows that writing went on after the spacing changed.
    EXPECT_GT(probe.videoFrames, 10);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

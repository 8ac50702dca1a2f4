// SPDX-License-Identifier: GPL-3.0-or-later
// What a test needs to know about a written video, read back with libavformat.
#pragma once

#include "Video/FFmpegHandles.h"
#include "Video/VideoSourceInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace quillory::videotest {

// Reads a finished video back so that a test can compare it with what was asked for. probeVideo
// opens the file, copies codec, size, colour and sound facts from the first video and first audio
// stream, then reads through the packets to count pictures. A last step loads the raw bytes to
// find the order of the boxes. A file that won't open records a test failure and yields the
// defaults.
struct VideoProbe {
    std::string videoCodec;
    int width = 0;
    int height = 0;
    std::string pixelFormat;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AffineTransform transform;
    int videoFrames = 0;
    std::string audioCodec; // empty: no sound
    int audioRate = 0;
    int audioChannels = 0;
    bool headerFirst = false; // the movie header precedes the media data
};

inline VideoProbe probeVideo(const std::filesystem::path& path) {
    VideoProbe probe;
    const ffmpeg::InterruptToken interrupt{std::stop_token{}};
    int error = 0;
    auto context = ffmpeg::openInput(path, interrupt, error);
    EXPECT_TRUE(context) << path << ": " << ffmpeg::errorText(error);
    if (!context) {
        return probe;
    }
    const int video = ffmpeg::firstVideoStream(context.get());
    const int audio = ffmpeg::firstAudioStream(context.get());
    if (video >= 0) {
        const AVCodecParameters* parameters = context->streams[video]->codecpar;
        probe.videoCodec = avcodec_get_name(parameters->codec_id);
        probe.width = parameters->width;
        probe.height = parameters->height;
        const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters->format));
        // The lookup returns null for a format it doesn't know, and a std::string must not be
        // assigned a null pointer.
        probe.pixelFormat = name != nullptr ? name : "";
        probe.transfer = parameters->color_trc;
        probe.transform = displayTransform(context->streams[video]);
    }
    if (audio >= 0) {
        const AVCodecParameters* parameters = context->streams[audio]->codecpar;
        probe.audioCodec = avcodec_get_name(parameters->codec_id);
        probe.audioRate = parameters->sample_rate;
        probe.audioChannels = parameters->ch_layout.nb_channels;
    }
    ffmpeg::Packet packet = ffmpeg::makePacket();
    while (av_read_frame(context.get(), packet.get()) >= 0) {
        // Counts packets without decoding them. With no video stream, `video` is negative and
        // matches no packet, so the count stays 0.
        probe.videoFrames += packet->stream_index == video ? 1 : 0;
        av_packet_unref(packet.get());
    }
    const auto bytes = readBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    // A missing tag gives npos, the largest value: without "moov" the result is false.
    probe.headerFirst = text.find("moov") < text.find("mdat");
    return probe;
}

} // namespace quillory::videotest

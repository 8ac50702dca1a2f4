// SPDX-License-Identifier: GPL-3.0-or-later
// Owning handles for the FFmpeg objects the video compressors create, so that every exit path (an error, a
// cancellation, an exception from a callback) frees them. Each handle is made where the object is created.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

namespace quillory::ffmpeg {

struct InputContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputContextDeleter {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr && !(context->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct FilterInOutDeleter {
    void operator()(AVFilterInOut* inOut) const { avfilter_inout_free(&inOut); }
};

using InputContext = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContext = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using Resampler = std::unique_ptr<SwrContext, ResamplerDeleter>;
using AudioFifo = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
using FilterInOut = std::unique_ptr<AVFilterInOut, FilterInOutDeleter>;

// FFmpeg's text for an error code.
[[nodiscard]] std::string errorText(int code);

// Throws QuilloryError::encodingFailed(stage + " " + errorText(code)) when code < 0; returns code otherwise.
int check(int code, const std::string& stage);

[[nodiscard]] Frame makeFrame();   // throws std::bad_alloc when FFmpeg is out of memory
[[nodiscard]] Packet makePacket(); // likewise

// Lets blocking FFmpeg I/O give up when a stop is requested, so that a cancelled job does not wait for a
// slow read or write to finish. The object must outlive every context it is attached to.
class InterruptToken {
public:
    explicit InterruptToken(std::stop_token token) : token_(std::move(token)) {}
    InterruptToken(const InterruptToken&) = delete;
    InterruptToken& operator=(const InterruptToken&) = delete;

    [[nodiscard]] AVIOInterruptCB callback() const { return AVIOInterruptCB{&InterruptToken::interrupted, const_cast<InterruptToken*>(this)}; }
    [[nodiscard]] const std::stop_token& token() const { return token_; }

private:
    static int interrupted(void* opaque) { return static_cast<InterruptToken*>(opaque)->token_.stop_requested() ? 1 : 0; }
    std::stop_token token_;
};

// An opened and probed input file. Returns a negative FFmpeg code in `error` and an empty context on failure.
[[nodiscard]] InputContext openInput(const std::filesystem::path& path, const InterruptToken& interrupt, int& error);

// The first video stream that is not a cover picture, or -1.
[[nodiscard]] int firstVideoStream(const AVFormatContext* context);
// The first audio stream, or -1.
[[nodiscard]] int firstAudioStream(const AVFormatContext* context);

// Decoder threads for a frame size: as many as keep the frames in flight within kDecoderThreadPixels
// (about four 4K frames), at least one, at most the cores and kMaxDecoderThreads.
inline constexpr std::int64_t kDecoderThreadPixels = 36'000'000;
inline constexpr std::int64_t kMaxDecoderThreads = 8;
[[nodiscard]] int decoderThreadCount(std::int64_t width, std::int64_t height);

// A decoder for one stream, with threads by its frame size (decoderThreadCount).
[[nodiscard]] CodecContext openDecoder(const AVStream* stream, const std::string& stage);

} // namespace quillory::ffmpeg

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Video/FFmpegHandles.h"

#include "QuilloryError.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <thread>

namespace quillory::ffmpeg {

std::string errorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buffer, sizeof buffer) < 0) {
        return "error " + std::to_string(code);
    }
    return buffer;
}

int check(int code, const std::string& stage) {
    if (code < 0) {
        throw QuilloryError::encodingFailed(stage + " " + errorText(code));
    }
    return code;
}

Frame makeFrame() {
    Frame frame(av_frame_alloc());
    if (!frame) {
        throw std::bad_alloc();
    }
    return frame;
}

Packet makePacket() {
    Packet packet(av_packet_alloc());
    if (!packet) {
        throw std::bad_alloc();
    }
    return packet;
}

InputContext openInput(const std::filesystem::path& path, const InterruptToken& interrupt, int& error) {
    // The libraries' progress chatter (encoder statistics, probe warnings) has no reader in a desktop app;
    // failures reach the user through our own errors.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    raw->interrupt_callback = interrupt.callback();
    // On failure avformat_open_input frees the context itself.
    error = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (error < 0) {
        return {};
    }
    InputContext context(raw);
    error = avformat_find_stream_info(context.get(), nullptr);
    if (error < 0) {
        return {};
    }
    return context;
}

int firstVideoStream(const AVFormatContext* context) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int firstAudioStream(const AVFormatContext* context) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int decoderThreadCount(std::int64_t width, std::int64_t height) {
    const std::int64_t pixels = std::max<std::int64_t>(1, width) * std::max<std::int64_t>(1, height);
    const auto cores = static_cast<std::int64_t>(std::max(1U, std::thread::hardware_concurrency()));
    const std::int64_t most = std::min<std::int64_t>(cores, kMaxDecoderThreads);
    return static_cast<int>(std::clamp<std::int64_t>(kDecoderThreadPixels / pixels, 1, most));
}

CodecContext openDecoder(const AVStream* stream, const std::string& stage) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        throw QuilloryError::encodingFailed(stage + " no decoder");
    }
    CodecContext context(avcodec_alloc_context3(codec));
    if (!context) {
        throw std::bad_alloc();
    }
    check(avcodec_parameters_to_context(context.get(), stream->codecpar), stage);
    context->pkt_timebase = stream->time_base;
    // Every decoder thread holds frames of its own: all cores on a huge frame size multiply the memory one
    // job takes. Threads are given by frame size, so a job's frames stay within a fixed budget.
    context->thread_count = decoderThreadCount(stream->codecpar->width, stream->codecpar->height);
    check(avcodec_open2(context.get(), codec, nullptr), stage);
    return context;
}

} // namespace quillory::ffmpeg

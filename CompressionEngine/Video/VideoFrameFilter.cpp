// SPDX-License-Identifier: GPL-3.0-or-later
#include "Video/VideoFrameFilter.h"

#include "QuilloryError.h"

#include <new>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace quillory {
namespace {

// Moves decoded frames through an FFmpeg filter graph that is built once, in the constructor, for
// one decoder's frame size and pixel format. The chain runs from the buffer source through
// optional tone mapping and an optional turn to the scaler and the buffer sink. After that, push
// feeds frames in and pull takes converted ones out, so a pull yields something only after a push.
// FFmpeg failures along the way are reported under the stage text given at construction.
std::string turnFilter(VideoFrameFilter::Turn turn) {
    switch (turn) {
    case VideoFrameFilter::Turn::clockwise: return "transpose=clock,";
    case VideoFrameFilter::Turn::counterClockwise: return "transpose=cclock,";
    case VideoFrameFilter::Turn::halfTurn: return "hflip,vflip,";
    case VideoFrameFilter::Turn::none: break;
    }
    return {};
}

} // namespace

bool VideoFrameFilter::isHighDynamicRange(AVColorTransferCharacteristic transfer) {
    return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

std::string VideoFrameFilter::toneMappingChain(const AVCodecContext& decoder) {
    // The transfer function alone decides: a 10-bit source with any other transfer gets an empty
    // chain and goes straight on to the turn and the scaler.
    if (!isHighDynamicRange(decoder.color_trc)) {
        return {};
    }
    // The input's colour description is spelled out because phone files do not always tag every frame.
    // Linear light with 100 nits as SDR white, then Mobius: linear below the knee so faces and mid-tones keep
    // their level, highlights rolled off smoothly (on a round-trip fixture it tracks the SDR original far
    // closer than Hable, which darkens everything), BT.709 out.
    const std::string transfer = decoder.color_trc == AVCOL_TRC_SMPTE2084 ? "smpte2084" : "arib-std-b67";
    // Any range not marked as full, including an unspecified one, is read as limited. The tone
    // mapper works on linear floating-point RGB, hence gbrpf32le before it and the return to 8-bit
    // yuv420p after it. The trailing comma lets the next filter's text follow directly, as in
    // turnFilter.
    return "zscale=tin=" + transfer + ":min=2020_ncl:pin=2020:rin=" +
           (decoder.color_range == AVCOL_RANGE_JPEG ? "full" : "limited") +
           ":t=linear:npl=100,format=gbrpf32le,zscale=p=709,tonemap=tonemap=mobius:desat=0,"
           "zscale=t=709:m=709:r=limited,format=yuv420p,";
}

// Width and height describe the picture after the turn, because the turn comes before the scaler:
// a stored 1920x1080 frame turned clockwise is 1080x1920 when it reaches scale, so the caller
// passes upright sizes.
VideoFrameFilter::VideoFrameFilter(const AVCodecContext& decoder, AVRational timeBase, int width, int height,
                                   AVPixelFormat format, Turn turn, const std::string& stage)
    : graph_(avfilter_graph_alloc()), stage_(stage) {
    if (!graph_) {
        throw std::bad_alloc();
    }
    graph_->nb_threads = 1; // the encoder already keeps the cores busy
    // A numerator of 0 means the aspect ratio is unknown; such pixels are taken as square.
    const AVRational aspect = decoder.sample_aspect_ratio.num > 0 ? decoder.sample_aspect_ratio : AVRational{1, 1};
    const char* pixelFormatName = av_get_pix_fmt_name(decoder.pix_fmt);
    if (pixelFormatName == nullptr) {
        throw QuilloryError::encodingFailed(stage_ + " unknown pixel format");
    }
    const std::string sourceArguments = "video_size=" + std::to_string(decoder.width) + "x" +
                                        std::to_string(decoder.height) + ":pix_fmt=" + pixelFormatName +
                                        ":time_base=" + std::to_string(timeBase.num) + "/" +
                                        std::to_string(timeBase.den) + ":pixel_aspect=" + std::to_string(aspect.num) +
                                        "/" + std::to_string(aspect.den);
    // The graph owns both filter contexts, so source_ and sink_ are plain pointers that are valid
    // as long as graph_ lives.
    ffmpeg::check(avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", sourceArguments.c_str(),
                                               nullptr, graph_.get()),
                  stage_);
    ffmpeg::check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                               graph_.get()),
                  stage_);
    // The list ends with AV_PIX_FMT_NONE and limits the sink to the one wanted format; it has to
    // be set before the graph is configured.
    const AVPixelFormat formats[] = {format, AV_PIX_FMT_NONE};
    ffmpeg::check(av_opt_set_int_list(sink_, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN), stage_);

    const char* outputFormat = av_get_pix_fmt_name(format);
    // SDR pictures keep their own colour description (the encoder copies it), so no matrix is converted here.
    const std::string chain = toneMappingChain(decoder) + turnFilter(turn) + "scale=" + std::to_string(width) + ":" +
                              std::to_string(height) + ":flags=bicubic,format=" + outputFormat;
    ffmpeg::FilterInOut outputs(avfilter_inout_alloc());
    ffmpeg::FilterInOut inputs(avfilter_inout_alloc());
    if (!outputs || !inputs) {
        throw std::bad_alloc();
    }
    // The names are seen from outside the chain: the source's open output feeds the chain's input
    // "in", and the chain's "out" feeds the sink. They are copied because avfilter_inout_free
    // frees them.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    // The parser may change both list pointers, so ownership leaves the smart pointers first. What
    // remains is freed before the result is checked, so a failed parse leaks neither list.
    AVFilterInOut* rawInputs = inputs.release();
    AVFilterInOut* rawOutputs = outputs.release();
    const int parsed = avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &rawInputs, &rawOutputs, nullptr);
    avfilter_inout_free(&rawInputs);
    avfilter_inout_free(&rawOutputs);
    ffmpeg::check(parsed, stage_);
    ffmpeg::check(avfilter_graph_config(graph_.get(), nullptr), stage_);
}

void VideoFrameFilter::push(AVFrame* frame) {
    // KEEP_REF leaves the caller's reference intact; without it the graph would take the frame
    // over and reset it.
    ffmpeg::check(av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF), stage_);
}

bool VideoFrameFilter::pull(AVFrame* frame) {
    const int result = av_buffersink_get_frame(sink_, frame);
    // Needing more input and having reached the end both give false, so the caller has to know
    // from its own pushes which one applies.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
        return false;
    }
    ffmpeg::check(result, stage_);
    return true;
}

} // namespace quillory
